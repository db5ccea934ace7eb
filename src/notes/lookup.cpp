/*
 * Finds the note already filed for a video or a caption file by reading the front matter of the
 * ".md" entries in the notes folder, with no index kept between calls. A link enters at
 * find_filed_for, which loads the settings, reaches the folder through the grant and picks
 * find_filed or find_filed_file. Both hand a test of the front-matter block to newest_matching,
 * which reads the listed notes and keeps the latest match. The commands on top differ in how they
 * report a miss. The listing, UTF-8 and word-filter helpers here also serve the note search.
 */
#include "notes/lookup.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/files.hpp"
#include "base/text.hpp"
#include "config/msg.hpp"
#include "config/settings.hpp"
#include "notes/note_file.hpp"
#include "notes/scan.hpp"
#include "transcript/video_id.hpp"
#include "vault/grant.hpp"

namespace korvanel::notes {

namespace fs = std::filesystem;

namespace {

// Exactly ".md" after a non-empty stem (".md" alone is a stem, not an extension).
bool is_note_name(std::string_view name) { return name.size() > 3 && name.ends_with(".md"); }

}  // namespace

std::optional<std::vector<NoteFile>> list_notes(const files::Dir& folder) {
  // The listing reads through a descriptor of its own, from the start.
  const int dfd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return std::nullopt;
  // On success the stream owns dfd and closedir closes it, so only the failure branch closes it by
  // hand. Until then dfd still serves the fstatat calls below.
  DIR* dir = ::fdopendir(dfd);
  if (dir == nullptr) {
    ::close(dfd);
    return std::nullopt;
  }
  std::vector<NoteFile> out;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (is_note_name(name)) out.push_back(NoteFile{std::string(name), 0});
  }
  for (auto& f : out) {
    struct stat st {};
    if (::fstatat(dfd, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      // The cast comes before the multiplication so the product is computed in 64 bits: 2 s and 5
      // ns give 2000000005.
      f.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
  }
  ::closedir(dir);
  return out;
}

fs::path note_path(const vault::Folder& folder, std::string_view name) { return fs::path(folder.path) / name; }

// Skips ASCII eight bytes at a time and hands only the non-ASCII runs to text::valid_utf8. With a
// two-byte character at offset 10 of 20 bytes, the first word moves i to 8, the byte loop moves it
// to 10, the run check to 12, and one more word reaches the end.
bool valid_utf8_fast(std::string_view s) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    while (i + 8 <= n) {
      uint64_t w;
      // memcpy reads the word at any alignment; after a run, i need not be a multiple of 8.
      std::memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    while (i < n && static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      // Back on a multiple of 8, the faster word loop gets another try.
      if ((i & 7) == 0) break;
    }
    if (i >= n || static_cast<unsigned char>(s[i]) < 0x80) continue;
    // Multi-byte sequences never contain ASCII bytes: the text is valid when
    // every maximal run of non-ASCII bytes is.
    std::size_t j = i;
    while (j < n && static_cast<unsigned char>(s[j]) >= 0x80) ++j;
    // A sequence cut short by an ASCII byte or by the end of the text forms an incomplete run, so
    // it fails here.
    if (!text::valid_utf8(s.substr(i, j - i))) return false;
    i = j;
  }
  return true;
}

// The words must already be lower case: they are stored as given, while may_hold_all compares them
// with folded text, where a capital ASCII letter never occurs. A word left out here cannot exclude
// a note.
WordFilter::WordFilter(const std::vector<std::string>& words) {
  for (const auto& w : words) {
    const bool ascii = std::all_of(w.begin(), w.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && !w.empty()) ascii_words_.push_back(w);
  }
}

// Folds the text once, then looks for each word as a plain substring. "art" is therefore also
// found in "Party"; a true answer only means that the exact token check is worth running.
bool WordFilter::may_hold_all(std::string_view text) const {
  if (ascii_words_.empty()) return true;
  // Built on the first call; C++ makes this initialisation thread-safe, which matters because
  // search workers share one filter. Bytes outside A-Z map to themselves, whatever the locale.
  static const auto kLower = [] {
    std::array<char, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    return t;
  }();
  // Each step writes at most one byte for every byte it consumes, so j never passes i and
  // text.size() is room enough.
  std::string folded(text.size(), '\0');
  std::size_t j = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == 0xE2 && i + 2 < n) {
      const auto b1 = static_cast<unsigned char>(text[i + 1]), b2 = static_cast<unsigned char>(text[i + 2]);
      if (b1 == 0x80 && b2 == 0x99) {  // U+2019, dropped like "'"
        i += 2;
        continue;
      }
      if (b1 == 0x84 && b2 == 0xAA) {  // U+212A KELVIN SIGN
        folded[j++] = 'k';
        i += 2;
        continue;
      }
    }
    folded[j] = kLower[b];
    // An apostrophe is written but j stays put, so the next byte overwrites it: "Don't" becomes
    // "dont".
    j += (b != '\'');
  }
  const std::string_view f(folded.data(), j);
  for (const auto& w : ascii_words_) {
    if (f.find(w) == std::string_view::npos) return false;
  }
  return true;
}

std::string frontmatter_value(std::string_view block, std::string_view key) {
  std::string value;
  any_line(block, [&](std::string_view line) {
    // substr clamps to the line's length, so a line shorter than the key simply compares unequal.
    // The key has to stand at the very start of the line.
    if (line.substr(0, key.size()) != key) return false;
    std::string_view v = text::trim(line.substr(key.size()));
    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
    value = std::string(v);
    return true;
  });
  return value;
}

std::string file_name_text(const fs::path& path) { return text::lossy_utf8(path.filename().string()); }

// The result is a view into text, which must outlive it. "---\r\ntitle: A\r\n---\nBody" gives
// "title: A\r"; any_line later drops that carriage return.
std::optional<std::string_view> frontmatter(std::string_view text) {
  if (text.substr(0, 3) != "---") return std::nullopt;
  std::size_t i = 3;
  while (i < text.size() && text[i] == '\r') ++i;
  if (i >= text.size() || text[i] != '\n') return std::nullopt;
  const std::string_view rest = text.substr(i + 1);
  const std::size_t end = rest.find("\n---");
  if (end == std::string_view::npos) return std::nullopt;
  return rest.substr(0, end);
}

bool is_own_note(std::string_view block) {
  return any_line(block, [](std::string_view line) { return text::trim(line) == "tool: Korvanel"; });
}

namespace {

bool is_captions_note(std::string_view block) {
  return any_line(block, [](std::string_view line) { return text::trim(line) == "mode: captions"; });
}

// Compares parsed ids rather than link text. A source line that yields another id, or none, does
// not end the walk over the block.
bool names_video(std::string_view block, std::string_view video_id) {
  return any_line(block, [&](std::string_view line) {
    if (line.substr(0, 7) != "source:") return false;
    const auto id = transcript::parse_video_id(text::trim(line.substr(7)));
    return id && *id == video_id;
  });
}

// The newest candidate for which matches(block) holds.
template <class Match>
std::optional<fs::path> newest_matching(const vault::Folder& folder, Match&& matches) {
  auto listed = list_notes(folder.dir);
  if (!listed) return std::nullopt;
  std::optional<NoteFile> best;
  for (auto& f : *listed) {
    auto content = files::read_file_at(folder.dir, f.name);
    if (!content) continue;
    const auto block = frontmatter(*content);
    if (!block || !is_own_note(*block) || !matches(*block)) continue;
    // Only a matching note is checked whole: a note that is not UTF-8 drops out.
    if (!valid_utf8_fast(*content)) continue;
    // The strict comparison keeps the first listed note when times are equal. Moving f out is fine
    // because the loop does not look at that entry again.
    if (!best || f.mtime_ns > best->mtime_ns) best = std::move(f);
  }
  if (!best) return std::nullopt;
  return note_path(folder, best->name);
}

std::string no_note() { return i18n::msg("err.lib.row_has_no_note").text(); }

}  // namespace

std::optional<fs::path> find_filed(const vault::Folder& folder, std::string_view video_id, bool captions) {
  return newest_matching(folder, [&](std::string_view block) {
    // The equality works both ways: with captions false, a note that has the captions mode line is
    // turned down, so the two kinds filed for one video stay apart.
    return is_captions_note(block) == captions && names_video(block, video_id);
  });
}

std::optional<fs::path> find_filed_file(const vault::Folder& folder, std::string_view file_name) {
  // The name is quoted for the comparison instead of unquoting each line: a"b.srt is looked for as
  // source_file: "a\"b.srt". Only trailing blanks on the line are forgiven.
  const std::string wanted = "source_file: " + yaml_quote(file_name);
  return newest_matching(folder, [&](std::string_view block) {
    return any_line(block, [&](std::string_view line) { return text::trim_end(line) == wanted; });
  });
}

Result<std::optional<fs::path>> find_filed_for(const config::SettingsFile& settings, vault::VaultGrant& grant,
                                               std::string_view link, bool captions) {
  auto cfg = config::load(settings);
  if (!cfg) return err(std::move(cfg).error());
  using Found = Result<std::optional<fs::path>>;
  // "file:talk.srt" looks for the caption file talk.srt; anything else has to parse as a video
  // link.
  if (link.substr(0, 5) == "file:") {
    const std::string name(link.substr(5));
    return vault::write_with_access(grant, *cfg, [&](const vault::Folder& folder) -> Found {
      return find_filed_file(folder, name);
    });
  }
  const auto id = transcript::parse_video_id(link);
  // A link without a video id is a successful answer with no note in it, not an error, and the
  // grant is not asked.
  if (!id) return std::optional<fs::path>();
  return vault::write_with_access(grant, *cfg, [&](const vault::Folder& folder) -> Found {
    return find_filed(folder, *id, captions);
  });
}

Result<fs::path> note_in_folder(const vault::Folder& folder, std::string_view path) {
  const std::string outside = i18n::msg("err.lib.note_outside").var("path", text::lossy_utf8(path)).text();
  // A NUL would end the path early for the system: "<notes>/.." NUL ".md"
  // names the folder above.
  if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) return err(outside);
  // The path starts with '/', so rfind cannot fail.
  const std::size_t slash = path.rfind('/');
  const std::string name(path.substr(slash + 1));
  if (!is_note_name(name)) return err(outside);
  // The folder the path names is the open folder itself, by any spelling:
  // the chosen path, a link's target, a link to it.
  const std::string parent(slash == 0 ? std::string_view("/") : path.substr(0, slash));
  struct stat named {}, opened {};
  // stat follows links, and equal device and inode numbers mean the same folder however it is
  // spelled.
  if (::stat(parent.c_str(), &named) != 0 || ::fstat(folder.dir.fd(), &opened) != 0 ||
      named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
    return err(outside);
  }
  struct stat entry {};
  // The entry itself is examined, so a link whose target is missing still counts as present.
  if (::fstatat(folder.dir.fd(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    return err(i18n::msg("err.lib.note_gone").var("path", text::lossy_utf8(path)).text());
  }
  return note_path(folder, name);
}

Result<fs::path> note_to_reveal(const config::SettingsFile& settings, vault::VaultGrant& grant,
                                std::string_view path) {
  auto cfg = config::load(settings);
  if (!cfg) return err(std::move(cfg).error());
  return vault::write_with_access(grant, *cfg, [&](const vault::Folder& folder) { return note_in_folder(folder, path); });
}

std::optional<std::string> filed_note(const config::SettingsFile& settings, vault::VaultGrant& grant,
                                      std::string_view url, bool captions) {
  auto found = find_filed_for(settings, grant, url, captions);
  if (!found || !*found) return std::nullopt;
  // The first star opens the Result, the second the optional; both were checked above.
  std::string name = file_name_text(**found);
  if (name.empty()) return std::nullopt;
  return name;
}

// Unlike filed_note, keeps the cases apart: a settings or grant error passes through, and an empty
// lookup becomes err.lib.row_has_no_note.
Result<fs::path> note_to_open(const config::SettingsFile& settings, vault::VaultGrant& grant, std::string_view url,
                              bool captions) {
  auto found = find_filed_for(settings, grant, url, captions);
  if (!found) return err(std::move(found).error());
  if (!*found) return err(no_note());
  return **found;
}

}  // namespace korvanel::notes
