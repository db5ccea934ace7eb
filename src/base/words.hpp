// The word normaliser: the tokens that note search matches and the
// source-words check compares. Kept fast: a table over the Basic Multilingual
// Plane answers "letter or number?" and the lower-case mapping without a call
// into ICU per character; other planes ask ICU directly.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"

namespace korvanel::words {

// Lower-cased runs of letters and digits (code point by code point, full
// lower-case mapping); U+0027 and U+2019 are dropped inside a run.
std::vector<std::string> norm_tokens(std::string_view text);

// The same tokens handed one by one to `sink` (no vector is built). The view
// is valid only during the call.
void for_each_token(std::string_view text, const std::function<void(std::string_view)>& sink);

namespace detail {

struct CaseTable {
  std::vector<uint8_t> alnum;   // 1 when Alphabetic or Numeric
  std::vector<char32_t> lower;  // simple lower-case mapping
};
const CaseTable& case_table();
bool alnum_slow(char32_t cp);

// ASCII classes: 0 separator, 1 letter or digit, 2 apostrophe.
inline constexpr std::array<uint8_t, 128> kAscii = [] {
  std::array<uint8_t, 128> a{};
  for (int c = '0'; c <= '9'; ++c) a[c] = 1;
  for (int c = 'a'; c <= 'z'; ++c) a[c] = 1;
  for (int c = 'A'; c <= 'Z'; ++c) a[c] = 1;
  a['\''] = 2;
  return a;
}();

}  // namespace detail

// The tokenizer itself, for loops that call it per word: sink(token) for
// every token of s; `cur` is scratch space the caller keeps between calls.
template <class Sink>
void tokens_of(std::string_view s, std::string& cur, Sink&& sink) {
  const detail::CaseTable& table = detail::case_table();
  cur.clear();
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      const uint8_t cls = detail::kAscii[b];
      if (cls == 1) {
        cur.push_back(static_cast<char>((b >= 'A' && b <= 'Z') ? b + 32 : b));
      } else if (cls == 0 && !cur.empty()) {
        sink(std::string_view(cur));
        cur.clear();
      }
      ++i;
      continue;
    }
    const char32_t cp = text::next_code_point(s, i);
    if (cp == 0x2019) continue;
    bool alnum;
    char32_t lower;
    if (cp < 0x10000) {
      alnum = table.alnum[cp] != 0;
      lower = table.lower[cp];
    } else {
      alnum = detail::alnum_slow(cp);
      lower = alnum ? text::lower_code_point(cp) : cp;
    }
    if (alnum) {
      if (cp == 0x130) {  // full mapping: "i" and a combining dot above
        cur.push_back('i');
        text::append_utf8(cur, 0x307);
      } else {
        text::append_utf8(cur, lower);
      }
    } else if (!cur.empty()) {
      sink(std::string_view(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) sink(std::string_view(cur));
}

}  // namespace korvanel::words
