/*
 * Checks a note's bullets against the transcript and rewrites the note with links into the video.
 * In plain lines apply turns bracketed times into links; bullets after the first "## " heading are
 * split at "||" into a point and a quotation. The quotation is cut at ellipses, and its pieces are
 * sought among the transcript's tokens, first exactly, then by longest common subsequence. A
 * bullet whose quotation is found gets a link and the transcript's own words, the others a
 * message. The word list, its scratch table and the set of spoken numbers are built on first need
 * and reused for the rest of the note.
 */
#include "distill/sourcewords.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <memory>
#include <unordered_set>

#include "base/text.hpp"
#include "config/msg.hpp"
#include "distill/prompts.hpp"
#include "transcript/video_id.hpp"

namespace korvanel::sourcewords {

namespace {

using words::tokens_of;

// Calls fn(word) for every run of non-white-space characters.
template <class Fn>
void split_white(std::string_view s, Fn&& fn) {
  std::size_t i = 0, start = 0;
  bool in_word = false;
  while (i < s.size()) {
    const std::size_t at = i;
    const auto b = static_cast<unsigned char>(s[i]);
    bool ws;
    // ASCII bytes are tested directly and only other bytes go through the decoder. Both branches
    // move i past the character, while at keeps its first byte, so a word ends just before the
    // white space.
    if (b < 0x80) {
      ws = b == ' ' || (b >= 0x09 && b <= 0x0D);
      ++i;
    } else {
      ws = text::is_white_space(text::next_code_point(s, i));
    }
    if (ws) {
      if (in_word) fn(s.substr(start, at - start));
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      start = at;
    }
  }
  if (in_word) fn(s.substr(start));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only s is folded, so prefix must be given in lower case.
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// The search resumes after the inserted text, so the replacement may itself contain the searched
// string. That string must not be empty: it would be found at every position and the loop would
// not end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

// Applied to both the captions and the point before digits are read, so "1,500" is the single
// number 1500 on both sides instead of 1 and 500.
std::string without_commas(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ',') out.push_back(c);
  return out;
}

// ---------------------------------------------------------------------------
// Longest common subsequence, bit-parallel over the piece (Hyyrö): one step
// per window token, 64 piece tokens per machine word.

class PieceMatcher {
 public:
  // piece: token ids; local[id] gives the index of id among the piece's
  // distinct tokens or -1.
  explicit PieceMatcher(const std::vector<uint32_t>& piece) : n_(piece.size()) {
    words_ = (n_ + 63) / 64;
    for (std::size_t i = 0; i < n_; ++i) {
      // Each distinct token gets one row of words_ masks, and bit i of a row is set where the
      // piece holds that token at position i. The piece a b a gives 101 for a and 010 for b in
      // binary.
      auto it = std::find(distinct_.begin(), distinct_.end(), piece[i]);
      std::size_t d;
      if (it == distinct_.end()) {
        d = distinct_.size();
        distinct_.push_back(piece[i]);
        masks_.resize(masks_.size() + words_, 0);
      } else {
        d = static_cast<std::size_t>(it - distinct_.begin());
      }
      masks_[d * words_ + i / 64] |= uint64_t{1} << (i % 64);
    }
    v_.resize(words_);
  }

  const std::vector<uint32_t>& distinct() const { return distinct_; }

  // LCS of the piece and the window whose tokens have local indexes
  // `local` (-1 for tokens outside the piece).
  std::size_t lcs(const int32_t* local, std::size_t w) {
    // All bits of v start as ones, and the zeros after each window token count the subsequence
    // length so far. For the piece a b c and the window a c, 111 becomes 110 after a and 010 after
    // c; one of three bits is left, so the length is 2.
    if (words_ == 1) {
      // Shifting a 64-bit value by 64 is undefined, so a piece of exactly 64 tokens takes the
      // all-ones mask directly.
      const uint64_t full = n_ == 64 ? ~uint64_t{0} : (uint64_t{1} << n_) - 1;
      uint64_t v = full;
      for (std::size_t j = 0; j < w; ++j) {
        if (local[j] < 0) continue;
        const uint64_t u = v & masks_[static_cast<std::size_t>(local[j])];
        v = ((v + u) | (v - u)) & full;
      }
      return n_ - static_cast<std::size_t>(std::popcount(v));
    }
    // The vector is a member reused from call to call, so it has to start from all ones again for
    // each window.
    std::fill(v_.begin(), v_.end(), ~uint64_t{0});
    const std::size_t top_bits = n_ % 64;
    const uint64_t top_mask = top_bits == 0 ? ~uint64_t{0} : (uint64_t{1} << top_bits) - 1;
    // Needs at least one word in v_, so a matcher must not be built from an empty piece; both
    // callers return before that case.
    v_.back() &= top_mask;
    for (std::size_t j = 0; j < w; ++j) {
      if (local[j] < 0) continue;
      const uint64_t* m = &masks_[static_cast<std::size_t>(local[j]) * words_];
      // The addition and subtraction of the one-word case run here over a number of several words,
      // so a carry or borrow out of one word goes into the next. An unsigned sum smaller than its
      // operand shows that it wrapped.
      uint64_t carry = 0, borrow = 0;
      for (std::size_t k = 0; k < words_; ++k) {
        const uint64_t v = v_[k];
        const uint64_t u = v & m[k];
        const uint64_t sum = v + u;
        const uint64_t sum2 = sum + carry;
        carry = (sum < v || sum2 < sum) ? 1 : 0;
        const uint64_t diff = v - u;
        const uint64_t diff2 = diff - borrow;
        borrow = (v < u || diff < borrow) ? 1 : 0;
        v_[k] = sum2 | diff2;
      }
      // Clears the bits above the piece's last token, where carries can land; left set, they would
      // be counted as unmatched tokens.
      v_.back() &= top_mask;
    }
    std::size_t ones = 0;
    for (uint64_t x : v_) ones += static_cast<std::size_t>(std::popcount(x));
    return n_ - ones;
  }

 private:
  std::size_t n_;
  std::size_t words_;
  std::vector<uint32_t> distinct_;
  std::vector<uint64_t> masks_;  // distinct_.size() rows of words_ words
  std::vector<uint64_t> v_;
};

struct Span {
  std::size_t start = 0;
  std::size_t len = 0;
};

// Finds one piece (token ids) in the word list: exact first, then loose.
std::optional<Span> locate_piece(const std::vector<uint32_t>& piece, const WordList& list,
                                 std::vector<int32_t>& local_of) {
  const std::size_t n = piece.size();
  const std::size_t W = list.ids.size();
  if (n == 0 || n > W) return std::nullopt;
  const uint32_t* ids = list.ids.data();
  // The earliest exact occurrence wins and ends the search before the costlier loose pass is set
  // up.
  for (std::size_t s = 0; s + n <= W; ++s) {
    if (ids[s] != piece[0]) continue;
    if (std::equal(piece.begin(), piece.end(), ids + s)) return Span{s, n};
  }
  // Shorter pieces must match exactly. The return also keeps n - 2 below from wrapping around.
  if (n < 4) return std::nullopt;

  PieceMatcher matcher(piece);
  const auto& distinct = matcher.distinct();
  const std::size_t d = distinct.size();
  // Local index of every word of the transcript (-1: not in the piece).
  // Tokens absent from the transcript have ids past the vocabulary and never
  // occur in a window.
  std::vector<int32_t> local(W);
  for (std::size_t k = 0; k < d; ++k)
    if (distinct[k] < local_of.size()) local_of[distinct[k]] = static_cast<int32_t>(k);
  // local_of has an entry for each vocabulary id, so this lookup stays in range. The loop after it
  // resets just the entries this piece set, which leaves the table at -1 for the next piece
  // without clearing all of it.
  for (std::size_t s = 0; s < W; ++s) local[s] = local_of[ids[s]];
  for (std::size_t k = 0; k < d; ++k)
    if (distinct[k] < local_of.size()) local_of[distinct[k]] = -1;

  // Best score as a fraction 2L / (n + w), compared exactly.
  std::size_t best_num = 0, best_den = 1;
  Span best;
  std::vector<uint32_t> counts(d);
  // Windows up to two tokens shorter or longer than the piece allow for words left out or added,
  // but none has fewer than four. A piece of 5 tokens tries lengths 4 to 7.
  const std::size_t w_min = std::max<std::size_t>(n - 2, 4);
  for (std::size_t w = w_min; w <= n + 2; ++w) {
    if (w > W) break;
    // An upper bound on this length's score: skip it when it cannot win.
    const std::size_t bound = 2 * std::min(n, w);
    // No window can share more than min(n, w) tokens with the piece. With n = 10 and a best of
    // 20/21 from length 11, length 12 can reach 20/22 at most and is skipped.
    if (bound * best_den <= best_num * (n + w)) continue;
    std::fill(counts.begin(), counts.end(), 0);
    std::size_t present = 0;
    for (std::size_t j = 0; j < w; ++j)
      if (local[j] >= 0 && counts[static_cast<std::size_t>(local[j])]++ == 0) ++present;
    // present is the number of distinct piece tokens in the window. Each move takes out the token
    // at s and adds the one at s + w, so its cost does not grow with the window, and windows with
    // too few of the piece's tokens skip the subsequence computation.
    for (std::size_t s = 0;; ++s) {
      // present >= 0.6 * d, exactly.
      if (present * 5 >= 3 * d) {
        const std::size_t l = matcher.lcs(&local[s], w);
        const std::size_t num = 2 * l, den = n + w;
        // Cross-multiplying avoids rounding. The strict comparison keeps the earlier find on a
        // tie: the shorter window, then the one nearer the start.
        if (num * best_den > best_num * den) {
          best_num = num;
          best_den = den;
          best = Span{s, w};
        }
      }
      if (s + w >= W) break;
      if (local[s] >= 0 && --counts[static_cast<std::size_t>(local[s])] == 0) --present;
      if (local[s + w] >= 0 && counts[static_cast<std::size_t>(local[s + w])]++ == 0) ++present;
    }
  }
  // best >= 0.85
  if (best_num > 0 && best_num * 20 >= best_den * 17) return best;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Timestamp links.

// The seconds of "m:ss" or "h:mm:ss" (digits only, later parts <= 59), or
// nothing.
std::optional<uint64_t> stamp_seconds(std::string_view content) {
  uint64_t parts[3];
  std::size_t count = 0, pos = 0;
  while (true) {
    const std::size_t colon = content.find(':', pos);
    const std::string_view part =
        content.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    // A fourth part, or an empty one as in "2:" or ":05", means the text is not a time.
    if (count == 3 || part.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : part) {
      if (!is_digit(c)) return std::nullopt;
      const uint64_t digit = static_cast<uint64_t>(c - '0');
      // Rejects the digit before v * 10 + digit could exceed 64 bits.
      if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
      v = v * 10 + digit;
    }
    parts[count++] = v;
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  if (count < 2) return std::nullopt;
  // Folds the parts in base 60: "1:02:03" runs through 1 and 62 to 3723. The first part has no
  // limit of 59, so "90:00" is 5400.
  uint64_t value = parts[0];
  for (std::size_t k = 1; k < count; ++k) {
    if (parts[k] > 59) return std::nullopt;
    if (value > (std::numeric_limits<uint64_t>::max() - parts[k]) / 60) return std::nullopt;
    value = value * 60 + parts[k];
  }
  return value;
}

struct Context {
  const transcript::Transcript& t;
  std::string watch;  // the video's watch address
};

// The address takes whole seconds, cut and not rounded: 125900 ms gives "&t=125s".
void append_link(std::string& out, const Context& ctx, uint64_t ms) {
  out += '[';
  out += distill::format_ts(ms);
  out += "](";
  out += ctx.watch;
  out += "&t=";
  out += std::to_string(ms / 1000);
  out += "s)";
}

void link_stamps(std::string_view line, const Context& ctx, std::string& out) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c != '[' || i + 1 == line.size()) {
      out += c;
      ++i;
      continue;
    }
    const std::size_t close = line.find(']', i + 1);
    if (close == std::string_view::npos) {
      out += c;
      ++i;
      continue;
    }
    const auto seconds = stamp_seconds(line.substr(i + 1, close - i - 1));
    const bool followed_by_link = close + 1 < line.size() && line[close + 1] == '(';
    const uint64_t length = ctx.t.length_seconds;
    // A video length of 0 turns the length check off. A bracket already followed by "(" is a
    // finished link and must not be wrapped again, and the last test keeps the multiplication by
    // 1000 below from overflowing.
    if (!seconds || followed_by_link || (length != 0 && *seconds > length) ||
        *seconds > std::numeric_limits<uint64_t>::max() / 1000) {
      // Copies just the bracket, so a stamp further inside can still be found: in "[see [2:05]"
      // the first bracket fails and the second becomes a link.
      out += c;
      ++i;
      continue;
    }
    append_link(out, ctx, *seconds * 1000);
    i = close + 1;
  }
}

// The number words of the check, and their digits.
std::string_view number_word_digits(std::string_view token) {
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"zero", "0"},   {"one", "1"},    {"two", "2"},      {"three", "3"},     {"four", "4"},
      {"five", "5"},   {"six", "6"},    {"seven", "7"},    {"eight", "8"},     {"nine", "9"},
      {"ten", "10"},   {"twelve", "12"}, {"twenty", "20"}, {"thirty", "30"},  {"forty", "40"},
      {"fifty", "50"}, {"hundred", "100"}, {"thousand", "1000"}};
  for (const auto& [word, digits] : kWords)
    if (word == token) return digits;
  return {};
}

std::unordered_set<std::string> transcript_numbers(const transcript::Transcript& t) {
  std::unordered_set<std::string> numbers;
  std::string scratch;
  for (const auto& seg : t.segments) {
    const std::string text = without_commas(seg.text);
    for (auto& run : digit_runs(text)) numbers.insert(std::move(run));
    // Number words are stored as digits, so "twenty" in the captions covers a 20 in a point.
    tokens_of(text, scratch, [&](std::string_view tok) {
      const std::string_view digits = number_word_digits(tok);
      if (!digits.empty()) numbers.emplace(digits);
    });
  }
  return numbers;
}

// The cleaned quotation of a bullet's item text after "||".
std::string clean_quote(std::string_view after) {
  std::string_view q = text::trim(after);
  if (starts_with_ascii_ci(q, "quote:")) q.remove_prefix(6);
  // Stamps go before the quote marks are peeled; otherwise a time after the closing mark would
  // shield that mark from the loop below.
  const std::string stripped = strip_stamps(q);
  std::string_view s = stripped;
  static constexpr std::string_view kQuoteChars[] = {"\"", "<", ">", "\xE2\x80\x9C", "\xE2\x80\x9D"};
  // The marks can be nested in any order, so passes repeat until one removes nothing. The view s
  // points into stripped, which has to outlive it.
  for (bool changed = true; changed && !s.empty();) {
    changed = false;
    for (auto qc : kQuoteChars) {
      if (s.starts_with(qc)) {
        s.remove_prefix(qc.size());
        changed = true;
      }
      if (s.ends_with(qc)) {
        s.remove_suffix(qc.size());
        changed = true;
      }
    }
  }
  return std::string(text::trim(s));
}

}  // namespace

// ---------------------------------------------------------------------------

std::string strip_stamps(std::string_view s) {
  std::string kept;
  kept.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if ((c == '(' || c == '[') && i + 1 < s.size()) {
      const std::size_t close = s.find(c == '(' ? ')' : ']', i + 1);
      if (close != std::string_view::npos && close > i + 1) {
        const std::string_view inner = s.substr(i + 1, close - i - 1);
        // The colon is required so that "(2019)" stays in the text while "(2:05)" and "[1:02:03]"
        // are removed.
        const bool stamp = std::all_of(inner.begin(), inner.end(),
                                       [](char x) { return is_digit(x) || x == ':'; }) &&
                           inner.find(':') != std::string_view::npos;
        if (stamp) {
          i = close + 1;
          continue;
        }
      }
    }
    kept += c;
    ++i;
  }
  // Splitting and joining again closes the gap left by a removed stamp: "Start (2:05) here"
  // becomes "Start here".
  std::string out;
  out.reserve(kept.size());
  split_white(kept, [&](std::string_view word) {
    if (!out.empty()) out += ' ';
    out += word;
  });
  return out;
}

std::vector<std::string> digit_runs(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (!is_digit(s[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

WordList word_list(const transcript::Transcript& t) {
  WordList list;
  std::string scratch;
  for (const auto& seg : t.segments) {
    split_white(seg.text, [&](std::string_view word) {
      bool first = true;
      tokens_of(word, scratch, [&](std::string_view tok) {
        // A new token takes the vocabulary's current size as its id, so ids run from 0 without
        // gaps and can index the scratch table.
        auto [it, inserted] = list.vocab.try_emplace(std::string(tok), static_cast<uint32_t>(list.vocab.size()));
        // Only the first token of a written word carries its text. The others carry an empty
        // string, which locate_with skips, so a word that splits into several tokens is not
        // repeated in the quotation. words and ids grow together and share their indexes.
        list.words.push_back(Word{first ? std::string(word) : std::string(), std::string(tok), seg.start_ms});
        list.ids.push_back(it->second);
        first = false;
      });
    });
  }
  return list;
}

namespace {

// Token ids of a piece; tokens the transcript never has get fresh ids past
// the vocabulary (equal tokens share one).
std::vector<uint32_t> piece_ids(const std::vector<std::string>& tokens, const WordList& list) {
  std::vector<uint32_t> ids;
  ids.reserve(tokens.size());
  std::vector<const std::string*> unknown;
  for (const auto& tok : tokens) {
    auto it = list.vocab.find(tok);
    if (it != list.vocab.end()) {
      ids.push_back(it->second);
      continue;
    }
    std::size_t k = 0;
    while (k < unknown.size() && *unknown[k] != tok) ++k;
    if (k == unknown.size()) unknown.push_back(&tok);
    // With a vocabulary of 100, the first unknown token gets 100 and the next different one 101.
    // Such ids lie outside the scratch table, which is why locate_piece compares them with its
    // size before writing.
    ids.push_back(static_cast<uint32_t>(list.vocab.size() + k));
  }
  return ids;
}

// Where a quotation was found: the time of its first piece and the
// transcript's words of every piece, joined with " … ".
struct Located {
  uint64_t start_ms = 0;
  std::string words;
};

// Finds a cleaned quotation's pieces in the word list (exact, then loose).
// local_of is scratch sized to the vocabulary, -1 throughout, and left so.
std::optional<Located> locate_with(std::string_view quote, const WordList& list,
                                   std::vector<int32_t>& local_of) {
  // The bracketed form is replaced first; doing "..." before it would leave the brackets standing
  // around the ellipsis.
  std::string q = replace_all(std::string(quote), "[...]", "\xE2\x80\xA6");
  q = replace_all(std::move(q), "...", "\xE2\x80\xA6");
  std::vector<std::vector<std::string>> pieces;
  std::size_t pos = 0;
  while (true) {
    const std::size_t cut = q.find("\xE2\x80\xA6", pos);
    auto tokens = norm_tokens(std::string_view(q).substr(pos, cut == std::string::npos ? std::string::npos : cut - pos));
    // Pieces of one or two tokens are dropped without failing the quotation.
    if (tokens.size() >= 3) pieces.push_back(std::move(tokens));
    if (cut == std::string::npos) break;
    // The ellipsis character takes three bytes in UTF-8.
    pos = cut + 3;
  }
  if (pieces.empty()) return std::nullopt;
  // Three tokens are enough when several pieces must all be found, but a lone piece needs four.
  if (pieces.size() == 1 && pieces[0].size() < 4) return std::nullopt;

  Located found;
  bool first = true;
  for (const auto& tokens : pieces) {
    const auto span = locate_piece(piece_ids(tokens, list), list, local_of);
    // One piece that cannot be found fails the whole quotation.
    if (!span) return std::nullopt;
    std::string words;
    for (std::size_t k = span->start; k < span->start + span->len; ++k) {
      const std::string& text = list.words[k].text;
      if (text.empty()) continue;
      if (!words.empty()) words += ' ';
      words += text;
    }
    if (first) {
      found.start_ms = list.words[span->start].start_ms;
    } else {
      found.words += " \xE2\x80\xA6 ";
    }
    found.words += words;
    first = false;
  }
  return found;
}

}  // namespace

// In the result, total equals found plus the size of missed, since each counted bullet takes one
// of the two branches at the end of the loop. Each line written ends with a line feed, even when
// the note's last line had none.
Checked apply(std::string_view note, const transcript::Transcript& t, std::string_view language) {
  Checked result;
  if (note.empty()) return result;

  Context ctx{t, transcript::watch_address(t.video_id)};
  std::optional<WordList> list;
  std::vector<int32_t> local_of;
  std::optional<std::unordered_set<std::string>> numbers;
  std::optional<std::string> not_found;

  std::string& out = result.note;
  out.reserve(note.size() + note.size() / 4);
  bool region = false;
  std::size_t pos = 0;
  while (pos < note.size()) {
    std::size_t nl = note.find('\n', pos);
    std::string_view line;
    if (nl == std::string_view::npos) {
      line = note.substr(pos);
      pos = note.size();
    } else {
      line = note.substr(pos, nl - pos);
      if (line.ends_with('\r')) line.remove_suffix(1);
      pos = nl + 1;
    }

    const std::string_view trimmed = text::trim_start(line);
    // Once set, the flag stays on to the end of the note; bullets before the first such heading
    // are handled as plain lines.
    if (!region && trimmed.starts_with("## ")) region = true;
    // The space after the mark is required, so a line that opens with bold text such as "**Note**"
    // is not taken for a bullet.
    const bool bullet =
        region && trimmed.size() >= 2 && (trimmed[0] == '-' || trimmed[0] == '*') && trimmed[1] == ' ';
    if (!bullet) {
      link_stamps(line, ctx, out);
      out += '\n';
      continue;
    }

    const std::string_view indent = line.substr(0, line.size() - trimmed.size());
    const char mark = trimmed[0];
    const std::string_view item = text::trim(trimmed.substr(1));
    const std::size_t bar = item.find("||");
    std::optional<std::string> quote;
    std::string_view point_text = item;
    if (bar != std::string_view::npos) {
      point_text = text::trim(item.substr(0, bar));
      quote = clean_quote(item.substr(bar + 2));
    }
    const std::string point = strip_stamps(point_text);
    // An item with nothing left after its stamps are removed is dropped from the note and not
    // counted.
    if (point.empty()) continue;

    // Numbers of the point that the captions never say.
    std::string number_note;
    // Commas go first, as they did for the captions. A point with 1,500 and 20, set against
    // captions whose only number is "twenty", reports 1500; a number repeated in the point is
    // reported once.
    const auto point_numbers = digit_runs(without_commas(point));
    if (!point_numbers.empty()) {
      if (!numbers) numbers = transcript_numbers(t);
      std::vector<std::string> missing;
      for (const auto& num : point_numbers)
        if (!numbers->contains(num) && std::find(missing.begin(), missing.end(), num) == missing.end())
          missing.push_back(num);
      if (!missing.empty()) {
        std::string joined;
        for (const auto& m : missing) {
          if (!joined.empty()) joined += ", ";
          joined += m;
        }
        number_note = " " + i18n::render_in(language, i18n::msg("note.source.number_missing")
                                                          .var("numbers", joined)
                                                          .text());
      }
    }

    std::optional<Located> located;
    // A bullet without "||" has no quotation to look for, so it ends in the not-found branch and
    // counts as missed.
    if (quote) {
      if (!list) {
        list = word_list(t);
        // Must match the vocabulary's size and hold -1 throughout before the first search; each
        // search then leaves it that way.
        local_of.assign(list->vocab.size(), -1);
      }
      located = locate_with(*quote, *list, local_of);
    }

    ++result.total;
    out += indent;
    out += mark;
    out += ' ';
    out += point;
    out += number_note;
    out += ' ';
    if (located) {
      ++result.found;
      append_link(out, ctx, located->start_ms);
      out += '\n';
      out += indent;
      out += "  > \"";
      // These words come from the transcript and not from the note, so after a loose match the
      // captions' own wording is shown.
      out += located->words;
      out += "\"\n";
    } else {
      if (!not_found) not_found = i18n::render_in(language, i18n::msg("note.source.not_found").text());
      out += *not_found;
      out += '\n';
      result.missed.push_back(point);
    }
  }
  return result;
}

std::size_t lcs_length(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // The matcher cannot hold an empty piece. An empty b needs no such check: no token is processed,
  // all bits stay set and the result is 0.
  if (a.empty()) return 0;
  PieceMatcher matcher(a);
  const auto& distinct = matcher.distinct();
  std::vector<int32_t> local(b.size());
  for (std::size_t j = 0; j < b.size(); ++j) {
    auto it = std::find(distinct.begin(), distinct.end(), b[j]);
    local[j] = it == distinct.end() ? -1 : static_cast<int32_t>(it - distinct.begin());
  }
  return matcher.lcs(local.data(), local.size());
}

}  // namespace korvanel::sourcewords
