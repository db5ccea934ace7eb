/*
 * Builds the lookup table behind the tokenizer and offers its tokens as a vector or through a
 * callback. Both forms run tokens_of with a scratch string of their own, so "Don't STOP" gives
 * "dont" and "stop" either way. The table is filled on first use and only read afterwards.
 */
#include "base/words.hpp"

namespace korvanel::words {

namespace detail {

bool alnum_slow(char32_t cp) { return text::is_alphabetic(cp) || text::is_digit_or_number(cp); }

const CaseTable& case_table() {
  // A function-local static is initialised once even when several threads arrive together; the
  // first call pays for 65,536 classifications.
  static const CaseTable table = [] {
    CaseTable t;
    t.alnum.resize(0x10000);
    t.lower.resize(0x10000);
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
      const bool a = alnum_slow(cp);
      t.alnum[cp] = a ? 1 : 0;
      t.lower[cp] = a ? text::lower_code_point(cp) : cp;
    }
    return t;
  }();
  return table;
}

}  // namespace detail

std::vector<std::string> norm_tokens(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  // The token views the scratch string, which is cleared after the sink returns, so it must be
  // copied here.
  tokens_of(text, cur, [&](std::string_view tok) { out.emplace_back(tok); });
  return out;
}

void for_each_token(std::string_view text, const std::function<void(std::string_view)>& sink) {
  std::string cur;
  tokens_of(text, cur, sink);
}

}  // namespace korvanel::words
