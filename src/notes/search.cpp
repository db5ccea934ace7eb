/*
 * Finds the passages of the system's own notes that hold every word of a query, newest note first.
 * search_notes obtains the folder through the grant; search then lists and sorts the notes and has
 * each one read by hits_or_none, on worker threads when the folder is large and on the calling
 * thread otherwise. note_hits discards unsuitable notes, cuts the body into passages and turns
 * matching ones into hits. Workers share a counter, a stop flag and mutex-guarded slots, and the
 * calling thread collects the slots in list order, so the order of hits does not depend on which
 * worker finishes first.
 */
#include "notes/search.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/files.hpp"
#include "base/rt.hpp"
#include "base/text.hpp"
#include "base/words.hpp"
#include "config/settings.hpp"
#include "notes/lookup.hpp"
#include "notes/note_file.hpp"
#include "notes/scan.hpp"
#include "transcript/video_id.hpp"
#include "vault/grant.hpp"

namespace korvanel::notes {

void to_json(nlohmann::ordered_json& j, const Hit& h) {
  // Assigning a fresh object drops whatever j held; ordered_json then keeps the keys in the order
  // they are set.
  j = nlohmann::ordered_json::object();
  j["note"] = h.note;
  j["title"] = h.title;
  j["text"] = h.text;
  j["url"] = h.url;
}

namespace {

const std::string& watch_prefix() {
  static const std::string prefix = "https://" + std::string(transcript::kVideoWebHost) + "/watch?v=";
  return prefix;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Cuts a note body into passages: runs of lines between empty lines and
// headings; a list item opens a passage of its own.
template <class Fn>
void for_each_passage(std::string_view body, Fn&& fn) {
  // "a\nb\n\n- c\nd" gives two passages, "a\nb" and "- c\nd": a plain line after a list item
  // continues that item.
  std::string passage;
  bool open = false;
  auto close = [&] {
    if (open) {
      const std::string_view t = text::trim(passage);
      // The view points into the passage buffer, which is cleared right afterwards, so fn must
      // copy what it wants to keep.
      if (!t.empty()) fn(t);
    }
    passage.clear();
    open = false;
  };
  while (true) {
    const std::size_t nl = body.find('\n');
    std::string_view line = body.substr(0, nl);
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) line.remove_suffix(1);
    line = text::trim_start(line);
    // A heading line ends the passage before it and belongs to none itself.
    if (line.empty() || line.front() == '#') {
      close();
    } else if (starts_with(line, "- ") || starts_with(line, "* ")) {
      close();
      passage.assign(line);
      open = true;
    } else {
      if (open) passage += '\n';
      passage.append(line);
      open = true;
    }
    if (nl == std::string_view::npos) break;
    body.remove_prefix(nl + 1);
  }
  // The last passage has no separator after it and would be lost without this call.
  close();
}

// Whole tokens are compared, in any order. The loop goes on after a match, so a word listed twice
// in the query is settled by one token.
bool holds_every_word(std::string_view passage, const std::vector<std::string>& words) {
  std::vector<bool> seen(words.size(), false);
  std::size_t missing = words.size();
  words::for_each_token(passage, [&](std::string_view token) {
    if (missing == 0) return;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (!seen[i] && words[i] == token) {
        seen[i] = true;
        --missing;
      }
    }
  });
  return missing == 0;
}

// Takes the target of the first Markdown link in the passage that starts with the watch prefix,
// and otherwise the note's source if that starts with it. An empty string means neither did.
std::string hit_url(std::string_view passage, std::string_view source) {
  const std::string& prefix = watch_prefix();
  std::size_t from = 0;
  while (true) {
    const std::size_t at = passage.find("](", from);
    if (at == std::string_view::npos) break;
    if (starts_with(passage.substr(at + 2), prefix)) {
      const std::size_t close = passage.find(')', at + 2);
      if (close == std::string_view::npos) break;
      return std::string(passage.substr(at + 2, close - at - 2));
    }
    from = at + 1;
  }
  return starts_with(source, prefix) ? std::string(source) : std::string();
}

}  // namespace

// Reduces links to their labels first, then strips line markers and joins the lines with spaces:
// "- [intro](x) starts\nhere" becomes "intro starts here".
std::string plain(std::string_view passage) {
  std::string linkless;
  std::string_view rest = passage;
  while (true) {
    const std::size_t mid = rest.find("](");
    if (mid == std::string_view::npos) break;
    // The nearest '[' before "](" opens the label, so an earlier stray bracket stays in the text.
    const std::size_t open = rest.substr(0, mid).rfind('[');
    const std::size_t close = rest.find(')', mid);
    // Without both brackets the remaining text is kept as it stands.
    if (open == std::string_view::npos || close == std::string_view::npos) break;
    linkless.append(rest.substr(0, open));
    linkless.append(rest.substr(open + 1, mid - open - 1));
    rest.remove_prefix(close + 1);
  }
  linkless.append(rest);

  std::string out;
  bool first = true;
  std::string_view all = linkless;
  while (true) {
    const std::size_t nl = all.find('\n');
    std::string_view line = all.substr(0, nl);
    for (std::string_view marker : {"- ", "* ", "> "}) {
      while (starts_with(line, marker)) line.remove_prefix(marker.size());
    }
    line = text::trim(line);
    if (!first) out += ' ';
    out.append(line);
    first = false;
    if (nl == std::string_view::npos) break;
    all.remove_prefix(nl + 1);
  }
  return out;
}

namespace {

// A folder of this many notes is read by a few workers; fewer are read faster
// than threads start.
constexpr std::size_t kNotesForWorkers = 64;
// At most this many workers, whatever the number of processors.
constexpr std::size_t kMaxWorkers = 8;

// The hits of one note, at most kMaxHits; none when it is not our own note or
// cannot be read.
std::vector<Hit> note_hits(const files::Dir& dir, const NoteFile& f, const std::vector<std::string>& words,
                          const WordFilter& filter) {
  std::vector<Hit> hits;
  auto content = files::read_file_at(dir, f.name);
  if (!content) return hits;
  const auto block = frontmatter(*content);
  if (!block || !is_own_note(*block)) return hits;
  if (!valid_utf8_fast(*content)) return hits;
  const std::string_view text = *content;
  const std::string title = frontmatter_value(*block, "title:");
  const std::string source = frontmatter_value(*block, "source:");
  // frontmatter has already found a closing "\n---", so this find cannot fail; 4 is the length of
  // that mark.
  const std::size_t fm_end = text.find("\n---");
  const std::string_view body = text.substr(fm_end + 4);
  // The filter sees the whole body, so words spread over different passages get through here and
  // are turned down by holds_every_word.
  if (!filter.may_hold_all(body)) return hits;
  std::string name;
  for_each_passage(body, [&](std::string_view passage) {
    // for_each_passage cannot be stopped early, so once the note is full the remaining passages
    // are passed over cheaply.
    if (hits.size() >= kMaxHits || !holds_every_word(passage, words)) return;
    if (name.empty()) name = text::lossy_utf8(f.name);
    hits.push_back(Hit{name, title, plain(passage), hit_url(passage, source)});
  });
  return hits;
}

// The one catch policy of the search: a note that fails in any way while it is
// read gives no hit, and the search goes on.
std::vector<Hit> hits_or_none(const files::Dir& dir, const NoteFile& f, const std::vector<std::string>& words,
                             const WordFilter& filter) {
  // Catching here also lets a worker go on to mark its slot done; the collecting thread would
  // otherwise wait for that slot without end.
  try {
    return note_hits(dir, f, words, filter);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::vector<Hit> search(const vault::Folder& folder, std::string_view query) {
  std::vector<Hit> hits;
  const std::vector<std::string> words = words::norm_tokens(query);
  // With no words, holds_every_word would accept every passage.
  if (words.empty()) return hits;
  const files::Dir& dir = folder.dir;
  auto listed = list_notes(dir);
  if (!listed) return hits;
  // Notes with equal times keep their listing order, and those whose time is unknown (0) go last.
  std::stable_sort(listed->begin(), listed->end(),
                   [](const NoteFile& a, const NoteFile& b) { return a.mtime_ns > b.mtime_ns; });
  const WordFilter filter(words);
  const std::size_t n = listed->size();

  // Notes are read by a few workers, each taking the next note in order; the
  // hits are gathered newest note first, and the workers stop taking notes
  // once 60 hits are in.
  struct Slot {
    std::vector<Hit> hits;
    bool done = false;
  };
  // The slots, mutex and condition variable are declared before the workers, so they are destroyed
  // after them.
  std::vector<Slot> slots(n);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::condition_variable cv;
  auto work = [&] {
    for (;;) {
      if (stop.load()) return;
      // fetch_add gives each index to one worker only. Since stop is set after collecting ends, no
      // slot still being waited for is skipped.
      const std::size_t i = next.fetch_add(1);
      if (i >= n) return;
      std::vector<Hit> found = hits_or_none(dir, (*listed)[i], words, filter);
      {
        std::lock_guard lock(mu);
        slots[i].hits = std::move(found);
        // Set under the mutex so that the collecting thread cannot miss the change between its
        // check and its wait.
        slots[i].done = true;
      }
      cv.notify_all();
    }
  };
  // hardware_concurrency may answer 0 when the number is unknown; that counts as 1 here.
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  // 63 notes start no worker; 64 notes ask for 4 on 4 processors and for 8 on 16.
  rt::Workers workers("korvanel-search", n < kNotesForWorkers ? 0 : std::min(processors, kMaxWorkers), work);
  for (std::size_t i = 0; i < n && hits.size() < kMaxHits; ++i) {
    std::vector<Hit> found;
    if (workers.size() == 0) {
      found = hits_or_none(dir, (*listed)[i], words, filter);
    } else {
      std::unique_lock lock(mu);
      // The predicate is tested before sleeping, so a slot that is already done is taken at once.
      cv.wait(lock, [&] { return slots[i].done; });
      found = std::move(slots[i].hits);
    }
    for (auto& h : found) {
      // With two places left and five hits in the note, the first two are taken.
      if (hits.size() >= kMaxHits) break;
      hits.push_back(std::move(h));
    }
  }
  stop = true;  // the workers end after the note in hand; leaving this scope joins them
  return hits;
}

// A settings failure or a refused grant gives an empty list, which the caller cannot tell from a
// search without matches.
std::vector<Hit> search_notes(const config::SettingsFile& settings, vault::VaultGrant& grant,
                              std::string_view query) {
  auto cfg = config::load(settings);
  if (!cfg) return {};
  auto hits = vault::write_with_access(grant, *cfg, [&](const vault::Folder& folder) -> Result<std::vector<Hit>> {
    return search(folder, query);
  });
  if (!hits) return {};
  return std::move(hits).value();
}

}  // namespace korvanel::notes
