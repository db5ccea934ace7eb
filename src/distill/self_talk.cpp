// Cleaning of model answers: sentences in which a model talks about itself
// are removed, and answers cut off mid-sentence are trimmed back.
#include <array>
#include <vector>

#include "base/text.hpp"
#include "distill/prompts.hpp"

namespace korvanel::distill {

namespace {

// Phrases are matched as substrings of lower-cased text, so an entry with a capital letter would
// never match. The array size must equal the number of entries: a larger size would add empty
// phrases, and an empty phrase is found in every text.
constexpr std::array<std::string_view, 11> kSelfTalk = {
    "i am a large language model", "i'm a large language model", "i am a language model",
    "i'm a language model",        "i am an ai",                 "i'm an ai",
    "as an ai language model",     "as a large language model",  "as a language model",
    "as an ai model",              "as an ai assistant",
};

bool is_terminator(char32_t cp) {
  switch (cp) {
    case U'.': case U'!': case U'?': case U'\u061F': case U'\u2026':
    case U'\u3002': case U'\uFF01': case U'\uFF1F':
      return true;
    default:
      return false;
  }
}

// Marks that may follow the terminator at the end of a text; whole_sentences steps back over them,
// so an answer ending in a full stop and a closing quote counts as complete.
bool is_closing(char32_t cp) {
  switch (cp) {
    case U'"': case U'\'': case U')': case U'\u00BB': case U'\u2019': case U'\u201D':
      return true;
    default:
      return false;
  }
}

// Keeping byte offsets beside each code point lets the text be tested by character and still be
// cut on a character boundary.
struct Cp {
  char32_t cp;
  std::size_t begin, end;  // byte range in the text
};

std::vector<Cp> code_points(std::string_view s) {
  std::vector<Cp> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t b = i;
    const char32_t cp = text::next_code_point(s, i);
    out.push_back({cp, b, i});
  }
  return out;
}

// Splits one line into sentences: a sentence ends after a terminator that
// ends the line, or after the one white-space character that follows it.
std::vector<std::string_view> sentences(std::string_view line) {
  std::vector<std::string_view> out;
  const auto cps = code_points(line);
  std::size_t start = 0;
  for (std::size_t k = 0; k < cps.size(); ++k) {
    if (!is_terminator(cps[k].cp)) continue;
    std::size_t end;
    if (k + 1 == cps.size()) {
      end = cps[k].end;
    } else if (text::is_white_space(cps[k + 1].cp)) {
      // The space stays with the sentence before it, so joining the kept views preserves the
      // line's spacing. "Use 2.5 cups. Stir." gives "Use 2.5 cups. " and "Stir."; the point inside
      // 2.5 has no space after it and ends nothing.
      end = cps[k + 1].end;
      ++k;
    } else {
      continue;
    }
    out.push_back(line.substr(start, end - start));
    start = end;
  }
  if (start < line.size()) out.push_back(line.substr(start));
  return out;
}

bool is_blank(std::string_view s) { return text::trim(s).empty(); }

}  // namespace

bool is_self_talk(std::string_view s) {
  const std::string lower = text::to_lower(s);
  for (auto phrase : kSelfTalk)
    if (lower.find(phrase) != std::string::npos) return true;
  return false;
}

std::string drop_self_talk(std::string_view s) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto nl = s.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back(s.substr(pos));
      break;
    }
    std::string_view line = s.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = nl + 1;
  }

  std::vector<std::string> kept;
  kept.reserve(lines.size());
  bool last_blank = false;
  for (std::string_view line : lines) {
    std::string out;
    const bool quotation = text::trim_start(line).substr(0, 1) == ">";
    if (quotation || !is_self_talk(line)) {
      out = std::string(line);
    } else {
      for (std::string_view sentence : sentences(line))
        if (!is_self_talk(sentence)) out += sentence;
      out.resize(text::trim_end(out).size());
      if (is_blank(out)) continue;
    }
    const bool blank = is_blank(out);
    if (blank && last_blank) continue;
    last_blank = blank;
    kept.push_back(std::move(out));
  }

  std::string result;
  result.reserve(s.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k) result += '\n';
    result += kept[k];
  }
  // The split yields no empty last line for a text ending in a line feed, so that line feed is put
  // back here.
  if (!s.empty() && s.back() == '\n') result += '\n';
  return result;
}

std::string whole_sentences(std::string_view s) {
  const std::string_view t = text::trim_end(s);
  if (t.empty()) return {};
  const auto cps = code_points(t);
  std::size_t k = cps.size();
  while (k > 0 && is_closing(cps[k - 1].cp)) --k;
  if (k > 0 && is_terminator(cps[k - 1].cp)) return std::string(t);
  for (std::size_t j = cps.size(); j > 0; --j)
    if (is_terminator(cps[j - 1].cp)) return std::string(t.substr(0, cps[j - 1].end));
  // With no terminator there is nothing to cut back to, so the text is kept whole apart from
  // trailing white space.
  return std::string(t);
}

}  // namespace korvanel::distill
