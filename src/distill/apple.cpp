/*
 * Writes a note from a transcript with Apple's model, reached through the korvanel_apple bridge.
 * distill checks the model's status and languages, then runs one for each language of the plan.
 * one cuts the transcript into sections, collects points with quotes through section_points, and
 * asks for the title last, because the title is made from those points. Model answers are free
 * text, so keep_points and clean_quote bring them into one fixed line form. Each prompt passes
 * through respond, which waits for the bridge call and narrows its result to five codes.
 */
#include "distill/apple.hpp"

#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "apple_bridge/korvanel_apple.h"
#include "base/rt.hpp"
#include "base/text.hpp"
#include "config/language.hpp"
#include "config/msg.hpp"

namespace korvanel::distill::apple {

namespace {

using failure::Failure;

// distill asks only for a non-zero status; a code without a case of its own gets the macOS
// message.
std::string status_key(int32_t status) {
  switch (status) {
    case 2: return "models.note.apple_not_eligible";
    case 3: return "models.note.apple_intelligence_off";
    case 4: return "models.note.apple_not_ready";
    default: return "models.note.apple_needs_macos26";
  }
}

Failure language_failure(std::string_view code) {
  return Failure::permanent_of(
      i18n::msg("err.apple.language").var("language", language_name(code)).text());
}

// The plan code's language must be one the model writes (an empty list of
// languages lets everything through).
std::optional<Failure> check_language(std::string_view code, const transcript::Transcript& t,
                                      const std::vector<std::string>& langs) {
  // Without a plan code the transcript's own language is tested, cut before its region: "pt-BR"
  // becomes "pt". A transcript with no language passes, as there is nothing to compare. A code
  // from the plan is compared exactly as given.
  std::string looked(code);
  if (code.empty() || code == "?") {
    const std::string_view lang = t.language;
    looked = text::to_lower(lang.substr(0, lang.find_first_of("-_")));
    if (looked.empty()) return std::nullopt;
  }
  if (langs.empty()) return std::nullopt;
  for (const auto& l : langs)
    if (l == looked) return std::nullopt;
  return language_failure(looked);
}

// Counts the changes from white space to other text, so runs of spaces add nothing: " a  bc "
// gives 2. next_code_point moves i forward, which is what ends the loop.
std::size_t word_count(std::string_view s) {
  std::size_t words = 0, i = 0;
  bool in_word = false;
  while (i < s.size()) {
    const bool ws = text::is_white_space(text::next_code_point(s, i));
    if (!ws && !in_word) ++words;
    in_word = !ws;
  }
  return words;
}

std::string_view label_of(int32_t code) {
  switch (code) {
    case kAnswer: return "text";
    case kDeclined: return "declined";
    case kTooLong: return "too_long";
    case kLanguage: return "language";
    default: return "failed";
  }
}

// The section must not be empty, since front and back are read; section_points checks that before
// calling.
void debug_block(Section section, const Reply& reply) {
  if (std::getenv("KORVANEL_APPLE_DEBUG") == nullptr) return;
  std::string out = "[apple] section ";
  out += format_ts(section.front().start_ms);
  out += " to ";
  out += format_ts(section.back().start_ms);
  out += " (";
  out += std::to_string(section.size());
  out += " segments): ";
  out += label_of(reply.code);
  out += '\n';
  if (reply.code == kAnswer || reply.code == kFailed) out += reply.text;
  out += "\n[apple] end\n";
  // write may take only part of the text, so the loop goes on from where it stopped; on an error
  // the rest is dropped.
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(2, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

// Trims white space and the quotation characters a model wraps quotes in.
bool is_quote_trim(char32_t cp) {
  switch (cp) {
    case '"': case '(': case ')': case '<': case '>': case '[': case ']': case '|':
    case 0x201C: case 0x201D:
      return true;
    default:
      return text::is_white_space(cp);
  }
}

std::string_view trim_quote_set(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t j = start;
    if (!is_quote_trim(text::next_code_point(s, j))) break;
    start = j;
  }
  s.remove_prefix(start);
  while (!s.empty()) {
    std::size_t begin = s.size() - 1;
    // Steps back over at most three UTF-8 continuation bytes to find where the last character
    // starts: for the closing quote E2 80 9D it goes from 9D to E2. Testing single bytes would
    // miss the curly quotes.
    while (begin > 0 && s.size() - begin < 4 && (static_cast<unsigned char>(s[begin]) & 0xC0) == 0x80)
      --begin;
    std::size_t j = begin;
    const char32_t cp = text::next_code_point(s, j);
    // The decoded character must end exactly at the end of the text; otherwise trimming stops and
    // the bytes stay.
    if (j != s.size() || !is_quote_trim(cp)) break;
    s.remove_suffix(s.size() - begin);
  }
  return s;
}

bool starts_quot(std::string_view s) {
  if (s.size() < 4) return false;
  return text::ascii_lower(s.substr(0, 4)) == "quot";
}

// Removes one list marker; true when there was one.
bool remove_marker(std::string_view& s) {
  // Each marker includes its space, so a point that begins with "-5" keeps its sign.
  for (std::string_view m : {"- ", "* ", "\xE2\x80\xA2 ", "\xE2\x80\x93 ", "\xE2\x80\x94 "}) {
    if (s.starts_with(m)) {
      s.remove_prefix(m.size());
      return true;
    }
  }
  auto digit = [&](std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  if (!digit(0)) return false;
  // Numbers of one or two digits count as markers: "12. " is removed, while "2024. " stays because
  // its third character is another digit.
  const std::size_t after = digit(1) ? 2 : 1;
  if (after + 1 < s.size() && (s[after] == '.' || s[after] == ')') && s[after + 1] == ' ') {
    s.remove_prefix(after + 2);
    return true;
  }
  return false;
}

std::string join_lines(std::string_view a, std::string_view b) {
  std::string joined(a);
  joined += '\n';
  joined += b;
  // When one side is empty, the trim also removes the newline put between them.
  return std::string(text::trim(joined));
}

}  // namespace

namespace ffi {

// Takes ownership of a bridge string: the text is copied before the buffer is freed, and the
// pointer must not be used afterwards. Null gives an empty string.
std::string take(char* text) {
  if (text == nullptr) return {};
  std::string copy = text::lossy_utf8(text);
  korvanel_apple_free(text);
  return copy;
}

Reply respond(std::string_view instructions, std::string_view prompt) {
  // The bridge receives C strings, which end at the first NUL; one inside the transcript would cut
  // off the rest of the prompt.
  auto no_nul = [](std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
      if (c != '\0') out += c;
    return out;
  };
  const std::string i = no_nul(instructions), p = no_nul(prompt);
  char* output = nullptr;
  const int32_t code = korvanel_apple_model_respond(i.c_str(), p.c_str(), &output);
  return Reply{code, take(output)};
}

}  // namespace ffi

// Blocks until the worker is done. An exception from starting the work or from the worker itself
// becomes kFailed, so callers have only reply codes to handle.
Reply respond(std::string_view instructions, std::string_view prompt) {
  Reply reply;
  try {
    auto fut = rt::blocking([i = std::string(instructions), p = std::string(prompt)] {
      return ffi::respond(i, p);
    });
    reply = fut.get();
  } catch (...) {
    return Reply{kFailed, "worker stopped"};
  }
  // Text is kept only for an answer or a failure, where it is the detail shown to the user. Codes
  // not listed become kFailed.
  switch (reply.code) {
    case kAnswer: return reply;
    case kDeclined: case kTooLong: case kLanguage: return Reply{reply.code, {}};
    default: return Reply{kFailed, std::move(reply.text)};
  }
}

std::vector<std::string> languages() {
  const std::string all = ffi::take(korvanel_apple_model_languages());
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos <= all.size()) {
    std::size_t comma = all.find(',', pos);
    if (comma == std::string::npos) comma = all.size();
    // Empty pieces are skipped, so "en,,de" gives two entries and an empty answer gives an empty
    // list, which check_language takes as no restriction.
    if (comma > pos) out.push_back(all.substr(pos, comma - pos));
    pos = comma + 1;
  }
  return out;
}

std::string writes_in(std::string_view code) {
  if (code.empty() || code == "?") return "in the language the transcript is in";
  return "in " + language_name(code);
}

// The dash and the ' || QUOTE: ' separator asked for here are what keep_points looks for, so the
// wording and that parser have to change together.
std::string section_instructions(std::string_view code) {
  return "You take notes from one part of a video's transcript. Write " + writes_in(code) +
         ". Give 3 to 6 points about what this part of the transcript says. Put each point on its own "
         "line: start the line with a dash and a space, write the point in your own words, then the "
         "separator ' || QUOTE: ', then 6 to 12 consecutive words copied exactly from the transcript "
         "that back the point, in the transcript's own language, with no [timestamp] and no brackets "
         "or quotation marks. Every point and every quote is different. Write nothing else: no "
         "heading, no closing line. Do not invent anything the transcript does not say.";
}

std::string title_instructions(std::string_view code) {
  return "You are given the points of a video's notes. Write " + writes_in(code) +
         ". Answer with exactly two parts and nothing else: first a line starting with '# ' that is a "
         "faithful, specific title; then one paragraph of 3 to 5 complete sentences that summarises "
         "the points, keeping the how and the why. Use only what the points say. Write about the "
         "video only: never about yourself, what you are or who made you.";
}

// Segments are never split: a section ends with the segment that reaches the limit and may run
// over it. With a limit of 100, segments of 60, 50 and 30 words give one section of 110 and one of
// 30. The sections are views of the caller's segments, which must outlive them.
std::vector<Section> sections(Section segments, std::size_t limit) {
  std::vector<Section> out;
  std::size_t start = 0, count = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    count += word_count(segments[i].text);
    if (count >= limit) {
      out.push_back(segments.subspan(start, i + 1 - start));
      start = i + 1;
      count = 0;
    }
  }
  if (start < segments.size()) out.push_back(segments.subspan(start));
  return out;
}


std::string clean_quote(std::string_view raw) {
  std::string_view s = trim_quote_set(raw);
  const std::size_t colon = s.find(':');
  // A colon at index 4 to 6 after "quot" covers the labels "Quot:", "Quote:" and "Quotes:". A
  // colon further on belongs to the quoted words and is left alone.
  if (colon != std::string_view::npos && colon >= 4 && colon <= 6 && starts_quot(s))
    s = trim_quote_set(s.substr(colon + 1));
  return std::string(s);
}

// Rewrites each usable line as "- point || QUOTE: quote", leaving out the quote part when there is
// none. Its own output can be read again, which one relies on when it passes the collected points
// through a second time.
std::string keep_points(std::string_view answer) {
  struct Point {
    std::string text;
    std::optional<std::string> quote;
  };
  std::vector<Point> points;
  std::size_t pos = 0;
  while (pos <= answer.size()) {
    std::size_t nl = answer.find('\n', pos);
    if (nl == std::string_view::npos) nl = answer.size();
    std::string_view line = answer.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.ends_with('\r') && nl < answer.size()) line.remove_suffix(1);

    line = text::trim(line);
    if (line.empty()) continue;
    const bool marked = remove_marker(line);
    line = text::trim(line);

    // probe only looks past opening punctuation for a quote label; line stays whole for
    // clean_quote.
    std::string_view probe = line;
    while (!probe.empty() && (probe[0] == '"' || probe[0] == '(' || probe[0] == '<' || probe[0] == '['))
      probe.remove_prefix(1);
    probe = text::trim_start(probe);
    if (starts_quot(probe)) {
      // A quote on a line of its own goes to the point before it, unless that point already has
      // one. It never becomes a point itself.
      if (!points.empty() && !points.back().quote) points.back().quote = clean_quote(line);
      continue;
    }

    // "||" is looked for first. In "Costs fell || QUOTE: prices went down" the rest after the bars
    // still holds the label, which clean_quote removes. A bare "QUOTE:" is the fallback for a line
    // without the double bar.
    std::size_t sep = line.find("||");
    std::size_t sep_len = 2;
    if (sep == std::string_view::npos) {
      sep = line.find("QUOTE:");
      sep_len = 6;
    }
    Point p;
    std::string_view point_text = line;
    if (sep == std::string_view::npos) {
      // With neither a list marker nor a separator, the line is taken for a heading or closing
      // remark and left out.
      if (!marked) continue;
    } else {
      std::string q = clean_quote(line.substr(sep + sep_len));
      if (!q.empty()) p.quote = std::move(q);
      point_text = line.substr(0, sep);
    }
    // A single bar can be left over, as in "Costs fell | QUOTE: prices", where the split is at the
    // label; the bar and the spaces around it are removed.
    point_text = text::trim(point_text);
    while (point_text.ends_with('|')) point_text.remove_suffix(1);
    point_text = text::trim(point_text);
    if (point_text.empty()) continue;
    p.text = std::string(point_text);
    points.push_back(std::move(p));
  }

  std::string out;
  for (const auto& p : points) {
    if (!out.empty()) out += '\n';
    out += "- ";
    out += p.text;
    if (p.quote) {
      out += " || QUOTE: ";
      out += *p.quote;
    }
  }
  return out;
}

// Has three outcomes: points, nullopt when the model gave none for the section, or a failure that
// ends the whole note. The points may also be an empty string, when no line of the answer was
// usable.
SectionOutcome section_points(std::string_view code, Section section, const transcript::Transcript& t) {
  const std::string prompt =
      "Video: " + t.title + "\n\nTranscript part, with [timestamps]:\n\n" + timestamped_lines(section);
  const Reply reply = respond(section_instructions(code), prompt);
  if (!section.empty()) debug_block(section, reply);

  switch (reply.code) {
    case kAnswer:
      return std::optional<std::string>(keep_points(reply.text));
    case kDeclined:
      return std::optional<std::string>();
    case kTooLong: {
      // One segment cannot be divided further, so it counts as declined; this also ends the
      // recursion.
      if (section.size() < 2) return std::optional<std::string>();
      // Both halves are non-empty and smaller than the section: 5 segments become 2 and 3. They
      // are asked in order, so the points stay in transcript order.
      const std::size_t half = section.size() / 2;
      auto first = section_points(code, section.first(half), t);
      if (!first) return first;
      auto second = section_points(code, section.subspan(half), t);
      if (!second) return second;
      // The section counts as declined only when both halves were; otherwise the points of the
      // half that answered stand for it.
      if (!first.value() && !second.value()) return std::optional<std::string>();
      return std::optional<std::string>(
          join_lines(first.value().value_or(""), second.value().value_or("")));
    }
    case kLanguage:
      return err(language_failure(code));
    default:
      return err(Failure::transient_of(i18n::msg("err.apple.failed").var("detail", reply.text).text()));
  }
}

Body one(std::string_view code, const transcript::Transcript& t) {
  std::string collected;
  bool any_points = false;
  // Read once, so all notices in this note are in the same language.
  const std::string language = i18n::current();
  for (Section section : sections(t.segments, kSectionWords)) {
    auto outcome = section_points(code, section, t);
    if (!outcome) return err(std::move(outcome.error()));
    // An answer without usable points is handled like a declined section.
    if (outcome.value() && !outcome.value()->empty()) {
      collected += *outcome.value();
      collected += '\n';
      any_points = true;
      continue;
    }
    const std::string notice = i18n::render_in(language, i18n::msg("note.apple.declined")
                                                             .var("from", format_ts(section.front().start_ms))
                                                             .var("to", format_ts(section.back().start_ms))
                                                             .text());
    // The section's own transcript lines stand in for its points, as a Markdown block quote; the
    // bare ">" separates the notice from them.
    collected += "\n> " + notice + "\n>\n";
    for (const auto& seg : section) {
      collected += "> [" + format_ts(seg.start_ms) + "] " + seg.text + "\n";
    }
    collected += '\n';
  }
  // Notices alone do not make a note, so this stops before a title is asked for.
  if (!any_points) return err(Failure::permanent_of(i18n::msg("err.apple.declined_all").text()));

  // The second pass through keep_points leaves out quoted transcript lines, which start with "> "
  // and so have no list marker; a line with a separator would still be kept.
  const Reply title = respond(title_instructions(code), keep_points(collected));
  std::string head = title.code == kAnswer ? std::string(text::trim(title.text)) : "# " + t.title;
  // An answer that does not open with a heading becomes the paragraph under the video's own title.
  if (head.size() < 2 || !head.starts_with("# ")) head = "# " + t.title + "\n\n" + head;

  // The text is then split at blank lines. "# T\n\nBody" gives "# T" and "Body": the heading is
  // copied as it is, the other piece goes through whole_sentences, and the blank line is put back
  // between them.
  head = drop_self_talk(head);
  std::string cleaned;
  std::size_t pos = 0;
  while (true) {
    const std::size_t cut = head.find("\n\n", pos);
    const std::string_view piece =
        std::string_view(head).substr(pos, cut == std::string::npos ? std::string::npos : cut - pos);
    if (pos > 0) cleaned += "\n\n";
    cleaned += piece.starts_with('#') ? std::string(piece) : whole_sentences(piece);
    if (cut == std::string::npos) break;
    pos = cut + 2;
  }
  return cleaned + "\n\n## Key claims\n" + std::string(text::trim_end(collected));
}

// Status and every language of the plan are checked before the first prompt, so an unsupported
// second language fails before any text is written. If the second note fails, the first is not
// returned either.
Body distill(const transcript::Transcript& t, const NotePlan& plan) {
  const int32_t status = korvanel_apple_model_status();
  if (status != 0) return err(Failure::permanent_of(i18n::msg(status_key(status)).text()));
  const std::vector<std::string> langs = languages();
  for (const auto& code : plan.codes())
    if (auto failed = check_language(code, t, langs)) return err(std::move(*failed));
  auto first = one(plan.first, t);
  if (!first || !plan.is_both()) return first;
  auto second = one(plan.second, t);
  if (!second) return second;
  return first.value() + "\n\n" + second.value();
}

}  // namespace korvanel::distill::apple
