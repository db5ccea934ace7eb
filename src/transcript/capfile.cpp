#include "transcript/capfile.hpp"

#include "base/text.hpp"
#include "config/msg.hpp"
#include "transcript/chapters.hpp"
#include "transcript/clean_text.hpp"

namespace korvanel::capfile {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Line ends made line feeds; a NUL becomes U+FFFD, as Markdown readers take
// it, so that no note holds one (tools would treat the note as binary).
std::string normalise(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else if (s[i] == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string_view skip_boms(std::string_view s) {
  while (s.substr(0, kBom.size()) == kBom) s.remove_prefix(kBom.size());
  return s;
}

bool ends_with_lower(std::string_view name, std::string_view suffix) {
  const std::string lower = text::to_lower(name);
  return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Calls fn(line) for each line of s, split at line feeds.
template <class F>
void for_each_line(std::string_view s, F fn) {
  std::size_t from = 0;
  while (from <= s.size()) {
    const auto lf = s.find('\n', from);
    if (lf == std::string_view::npos) {
      fn(s.substr(from));
      break;
    }
    fn(s.substr(from, lf - from));
    from = lf + 1;
  }
}

// Markup of both kinds ("<…>" and "{…}") dropped, four entities decoded,
// white space squashed.
std::string clean_line(std::string_view line) {
  std::string kept;
  kept.reserve(line.size());
  bool tag = false;
  bool brace = false;
  for (char c : line) {
    if (c == '<') {
      tag = true;
    } else if (c == '>' && tag) {
      tag = false;
    } else if (c == '{') {
      brace = true;
    } else if (c == '}' && brace) {
      brace = false;
    } else if (!tag && !brace) {
      kept.push_back(c);
    }
  }
  if (kept.find('&') != std::string::npos) {
    kept = transcript::replace_all(kept, "&amp;", "&");
    kept = transcript::replace_all(kept, "&lt;", "<");
    kept = transcript::replace_all(kept, "&gt;", ">");
    kept = transcript::replace_all(kept, "&nbsp;", " ");
  }
  return text::squash(kept);
}

// The last component of the name without its last extension; none for a
// name without one (empty, ".", "..", "/").
std::optional<std::string> file_stem(std::string_view name) {
  std::string_view last;
  bool any = false;
  std::size_t from = 0;
  while (from <= name.size()) {
    const auto slash = name.find('/', from);
    const std::string_view piece =
        name.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    if (!piece.empty() && piece != ".") {
      last = piece;
      any = true;
    }
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  if (!any || last == "..") return std::nullopt;
  const auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(last);
  return std::string(last.substr(0, dot));
}

}  // namespace

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::vtt: return "vtt";
    case Kind::srt: return "srt";
    case Kind::plain: return "plain";
  }
  return "plain";
}

Kind detect_kind(std::string_view name, std::string_view text) {
  if (ends_with_lower(name, ".vtt")) return Kind::vtt;
  const std::string_view body = skip_boms(text);
  if (body.substr(0, 6) == "WEBVTT") return Kind::vtt;
  if (ends_with_lower(name, ".srt")) return Kind::srt;
  // A cue number on the first non-blank line and a timing line on the next.
  std::optional<std::string_view> first;
  std::optional<std::string_view> second;
  std::size_t from = 0;
  while (from <= body.size() && !second) {
    const auto lf = body.find('\n', from);
    const std::string_view line = text::trim(
        body.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from));
    if (!line.empty()) (first ? second : first) = line;
    if (lf == std::string_view::npos) break;
    from = lf + 1;
  }
  if (first && second && transcript::parse_unsigned(*first, UINT32_MAX) &&
      second->find("-->") != std::string_view::npos)
    return Kind::srt;
  return Kind::plain;
}

std::optional<uint64_t> stamp_ms(std::string_view stamp) {
  std::string s(stamp);
  for (char& c : s)
    if (c == ',') c = '.';
  const std::string_view all = s;
  const auto dot = all.find('.');
  const std::string_view clock = all.substr(0, dot);
  const std::optional<std::string_view> fraction =
      dot == std::string_view::npos ? std::nullopt : std::optional(all.substr(dot + 1));

  std::vector<uint64_t> pieces;
  std::size_t from = 0;
  for (;;) {
    const auto colon = clock.find(':', from);
    const auto piece = text::trim(clock.substr(
        from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
    const auto n = transcript::parse_unsigned(piece, UINT64_MAX);
    if (!n) return std::nullopt;
    pieces.push_back(*n);
    if (colon == std::string_view::npos) break;
    from = colon + 1;
  }
  if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
  // Not range-checked (minutes may be 75), but a sum beyond 64 bits is no time.
  uint64_t seconds = 0;
  for (uint64_t p : pieces) {
    if (__builtin_mul_overflow(seconds, 60u, &seconds) || __builtin_add_overflow(seconds, p, &seconds))
      return std::nullopt;
  }
  uint64_t ms = 0;
  if (fraction && !fraction->empty()) {
    std::string three(text::cut_code_points(*fraction, 3));
    while (three.size() < 3) three.push_back('0');
    const auto n = transcript::parse_unsigned(three, 999);
    if (!n || three[0] == '+') return std::nullopt;
    ms = *n;
  }
  uint64_t total = 0;
  if (__builtin_mul_overflow(seconds, 1000u, &total) || __builtin_add_overflow(total, ms, &total))
    return std::nullopt;
  return total;
}

std::vector<transcript::Segment> cues(std::string_view text) {
  std::vector<transcript::Segment> out;
  struct Cue {
    uint64_t start_ms;
    std::string text;
  };
  std::optional<Cue> open;
  // Carries over from cue to cue: rolling captions repeat the previous line.
  std::string last_kept;

  auto finish = [&] {
    if (open && !open->text.empty()) out.push_back({open->start_ms, std::move(open->text)});
    open.reset();
  };

  for_each_line(text, [&](std::string_view raw) {
    const std::string_view line = text::trim(raw);
    if (const auto arrow = line.find("-->"); arrow != std::string_view::npos) {
      finish();
      if (const auto start = stamp_ms(text::trim(line.substr(0, arrow)))) open = Cue{*start, {}};
      return;
    }
    if (line.empty()) {
      finish();
      return;
    }
    if (!open) return;
    std::string cleaned = clean_line(line);
    if (cleaned.empty() || cleaned == last_kept) return;
    if (!open->text.empty()) open->text.push_back(' ');
    open->text += cleaned;
    last_kept = std::move(cleaned);
  });
  finish();
  return out;
}

std::vector<transcript::Segment> paragraphs(std::string_view text) {
  std::vector<transcript::Segment> out;
  std::size_t from = 0;
  for (;;) {
    const auto split = text.find("\n\n", from);
    const std::string_view block =
        text.substr(from, split == std::string_view::npos ? std::string_view::npos : split - from);
    std::string squashed = text::squash(block);
    if (!squashed.empty()) out.push_back({0, std::move(squashed)});
    if (split == std::string_view::npos) break;
    from = split + 2;
  }
  return out;
}

Result<Parsed> parse(std::string_view name, std::string_view raw) {
  // The page's file reader drops a leading byte order mark and the text of a
  // file opened with the application keeps it: dropped here, every way of
  // handing a file over gives the same note.
  std::string_view text = skip_boms(raw);
  std::string normalised;
  if (text.find('\r') != std::string_view::npos || text.find('\0') != std::string_view::npos) {
    normalised = normalise(text);
    text = normalised;
  }
  Parsed parsed;
  parsed.kind = detect_kind(name, text);
  auto& t = parsed.transcript;
  t.segments = is_timed(parsed.kind) ? cues(text) : paragraphs(text);
  if (t.segments.empty()) return err(i18n::msg("err.capfile.empty").var("name", name).text());
  t.title = file_stem(name).value_or(std::string(name));
  t.length_seconds = t.segments.back().start_ms / 1000;
  t.language = '?';  // a char: GCC 12 misreads the one-letter literal's copy (-Wrestrict)
  return parsed;
}

}  // namespace korvanel::capfile
