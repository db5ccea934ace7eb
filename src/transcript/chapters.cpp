/*
 * Finds a video's chapters, first in the initial data embedded in the page, then in the
 * timestamped lines of the description. The page path cuts out one balanced JSON object and scans
 * it, building the whole document only when the scan asks for that. Both paths end in
 * valid_chapters, which accepts a list whole or gives an empty one. An empty result from the page
 * is what sends control on to the description, so a rejected list and absent data lead the same
 * way.
 */
#include "transcript/chapters.hpp"

#include <nlohmann/json.hpp>

#include "base/json_read.hpp"
#include "base/text.hpp"
#include "transcript/json_members.hpp"
#include "transcript/initial_data_scan.hpp"

namespace korvanel::transcript {

namespace {

using nlohmann::json;

// One element of a "chapters" array.
std::optional<Chapter> read_chapter(const json& element) {
  // Without a renderer or a usable start there is no chapter. A missing title still gives one,
  // with an empty title that valid_chapters drops later.
  const json* renderer = member(element, "chapterRenderer");
  if (!renderer) return std::nullopt;
  const json* start = member(*renderer, "timeRangeStartMillis");
  if (!start) return std::nullopt;
  const auto start_ms = non_negative(start);
  if (!start_ms) return std::nullopt;
  std::string title;
  if (const json* t = member(*renderer, "title")) {
    const json* simple = member(*t, "simpleText");
    const json* runs = member(*t, "runs");
    if (simple && simple->is_string()) {
      title = text::squash(simple->get_ref<const std::string&>());
    } else if (runs && runs->is_array()) {
      // The pieces are joined before squashing, so a space at the edge of a piece still separates
      // words.
      std::string joined;
      for (const auto& run : *runs) {
        const json* text = member(run, "text");
        if (text && text->is_string()) joined += text->get_ref<const std::string&>();
      }
      title = text::squash(joined);
    }
  }
  return Chapter{*start_ms, std::move(title)};
}

// Drops leading code points while keep_dropping says so.
template <class F>
std::string_view drop_leading(std::string_view s, F keep_dropping) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = i;
    const char32_t cp = text::next_code_point(s, next);
    if (!keep_dropping(cp)) break;
    i = next;
  }
  return s.substr(i);
}

// True for an empty string as well, so the caller tests for that separately.
bool digits_only(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Expects digits only and does not check for overflow; leading_timestamp passes at most two.
uint64_t small_number(std::string_view s) {
  uint64_t n = 0;
  for (char c : s) n = n * 10 + static_cast<uint64_t>(c - '0');
  return n;
}

}  // namespace

// Only the first occurrence of the marker counts, and whatever stands between it and the next
// brace is skipped. The result is a view into text; none when the braces never balance.
std::optional<std::string_view> json_after(std::string_view text, std::string_view marker) {
  const auto at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const auto open = text.find('{', at + marker.size());
  if (open == std::string_view::npos) return std::nullopt;
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    // Tested before the quote, so that \" inside a string does not end it. Braces in strings do
    // not count either: {"a":"}"} is cut at its last brace.
    if (escaped) {
      escaped = false;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (c == '\\') {
      if (in_string) escaped = true;
    } else if (!in_string && c == '{') {
      ++depth;
    } else if (!in_string && c == '}') {
      if (--depth == 0) return text.substr(open, i - open + 1);
    }
  }
  return std::nullopt;
}

void chapter_lists(const json& value, const std::optional<std::string>& label,
                   std::vector<LabelledChapters>& out) {
  // Depth first with a stack of our own: the initial data comes from outside
  // and may be nested deeper than the thread's stack allows.
  struct Visit {
    // Points into the caller's document, which must stay alive and unchanged during the walk.
    const json* value;
    std::optional<std::string> label;
  };
  std::vector<Visit> stack;
  stack.push_back({&value, label});
  while (!stack.empty()) {
    Visit visit = std::move(stack.back());
    stack.pop_back();
    const json& v = *visit.value;
    if (v.is_array()) {
      // Pushed in reverse, so that elements are popped in document order.
      for (auto it = v.rbegin(); it != v.rend(); ++it) stack.push_back({&*it, visit.label});
    } else if (v.is_object()) {
      // An object's own "key" replaces the inherited label, both for its "chapters" and for
      // everything nested below it.
      std::optional<std::string> own = visit.label;
      if (const json* key = member(v, "key"); key && key->is_string()) own = key->get<std::string>();
      if (const json* list = member(v, "chapters"); list && list->is_array()) {
        std::vector<Chapter> found;
        for (const auto& element : *list)
          if (auto c = read_chapter(element)) found.push_back(std::move(*c));
        // A list without one readable chapter is left out, so it can't become the default choice.
        if (!found.empty()) out.push_back({own, std::move(found)});
      }
      // Members in ascending byte order of their names (the object's order).
      for (auto it = v.rbegin(); it != v.rend(); ++it) stack.push_back({&*it, own});
    }
  }
}

std::vector<Chapter> chapters_from_initial_data(const json& data) {
  std::vector<LabelledChapters> lists;
  chapter_lists(data, std::nullopt, lists);
  if (lists.empty()) return {};
  // The first list stands in when none has the wanted label. Only the chosen list is validated; if
  // it fails, no other is tried.
  const LabelledChapters* chosen = &lists.front();
  for (const auto& l : lists) {
    if (l.label && *l.label == "DESCRIPTION_CHAPTERS") {
      chosen = &l;
      break;
    }
  }
  return valid_chapters(chosen->chapters, 2, 1);
}

std::optional<Chapter> leading_timestamp(std::string_view line) {
  const std::string_view s = drop_leading(line, [](char32_t cp) {
    return text::is_white_space(cp) || cp == U'(' || cp == U'*' || cp == U'-' || cp == U'[' ||
           cp == U'\u2022';
  });
  std::size_t n = 0;
  while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || s[n] == ':')) ++n;
  const std::string_view stamp = s.substr(0, n);

  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    const auto colon = stamp.find(':', from);
    parts.push_back(stamp.substr(from, colon == std::string_view::npos ? std::string_view::npos
                                                                       : colon - from));
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  // A bare number gives one part, so a line such as "10 tips" is no chapter.
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  uint64_t seconds = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto p = parts[i];
    if (p.empty() || p.size() > 2 || !digits_only(p)) return std::nullopt;
    // Parts after the first need two digits and stay below 60; the first may reach 99, so "75:00"
    // is accepted.
    if (i > 0 && (p.size() != 2 || small_number(p) > 59)) return std::nullopt;
    // "1:02:03" runs through 1, 62 and 3723 seconds, giving 3723000 ms.
    seconds = seconds * 60 + small_number(p);
  }
  const std::string_view rest = drop_leading(s.substr(n), [](char32_t cp) {
    return text::is_white_space(cp) || cp == U')' || cp == U'-' || cp == U':' || cp == U']' ||
           cp == U'|' || cp == U'\u2013' || cp == U'\u2014';
  });
  return Chapter{seconds * 1000, text::squash(rest)};
}

std::vector<Chapter> chapters_from_description(std::string_view description) {
  std::vector<Chapter> found;
  std::size_t from = 0;
  // The bound includes the size, so an empty last line is read too; it yields no chapter.
  while (from <= description.size()) {
    const auto lf = description.find('\n', from);
    std::string_view line = description.substr(
        from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto c = leading_timestamp(line)) found.push_back(std::move(*c));
    if (lf == std::string_view::npos) break;
    from = lf + 1;
  }
  return valid_chapters(std::move(found), 3, 10'000);
}

std::vector<Chapter> valid_chapters(std::vector<Chapter> list, std::size_t minimum, uint64_t gap_ms) {
  // Done before counting, so the minimum applies to titled chapters. An untitled entry at 0 fails
  // the list unless another one at 0 follows.
  std::erase_if(list, [](const Chapter& c) { return c.title.empty(); });
  if (list.size() < minimum) return {};
  if (list.empty() || list.front().start_ms != 0) return {};
  for (std::size_t i = 1; i < list.size(); ++i) {
    const uint64_t prev = list[i - 1].start_ms;
    // Capped so the sum can't wrap. With a gap of 10000, starts 0, 15000 and 24000 give an empty
    // list, since 24000 is below 25000.
    const uint64_t earliest = prev > UINT64_MAX - gap_ms ? UINT64_MAX : prev + gap_ms;
    if (list[i].start_ms < earliest) return {};
  }
  return list;
}

std::vector<Chapter> chapters_for(std::string_view page, const json& player) {
  auto data_text = json_after(page, "ytInitialData = ");
  // The member form is tried only when the assignment form yields no complete object.
  if (!data_text) data_text = json_after(page, "\"ytInitialData\":");
  if (data_text) {
    std::vector<Chapter> chapters;
    auto scan = scan_initial_data(*data_text);
    if (scan.outcome == InitialDataScan::Outcome::chosen) {
      // The same limits as in chapters_from_initial_data, so both routes accept the same lists:
      // two chapters or more, starts strictly rising.
      chapters = valid_chapters(std::move(scan.chapters), 2, 1);
    } else if (scan.outcome == InitialDataScan::Outcome::needs_document) {
      if (const auto data = jsonread::parse(*data_text, jsonread::keep_every_later))
        chapters = chapters_from_initial_data(*data);
    }
    if (!chapters.empty()) return chapters;
  }
  // Stays empty when the player data has no description string, which then gives no chapters.
  std::string_view description;
  if (const json* details = member(player, "videoDetails")) {
    if (const json* d = member(*details, "shortDescription"); d && d->is_string())
      description = d->get_ref<const std::string&>();
  }
  return chapters_from_description(description);
}

}  // namespace korvanel::transcript
