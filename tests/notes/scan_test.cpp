/*
 * Checks two shortcuts used when scanning notes against the slower code they stand in for. The
 * quick UTF-8 check must give the same answer as the full one, and the word filter must let
 * through each text whose normalised tokens hold the words.
 */
#include <gtest/gtest.h>

#include "base/text.hpp"
#include "base/words.hpp"
#include "notes/scan.hpp"

namespace korvanel::notes {
namespace {

TEST(ValidUtf8Fast, AgreesWithTheFullCheck) {
  const std::string ascii16 = "abcdefghijklmnop";
  // The 16-letter runs move the non-ASCII bytes to different offsets. After "1234567" the
  // four-byte character fills bytes 7 to 10 and so crosses an 8-byte boundary.
  for (const std::string& s : std::vector<std::string>{std::string(), ascii16, ascii16 + "\xC3\xA9" + ascii16, "\xC3\xA9", "\xC3", "a\xC3",
                        ascii16 + "\xE2\x80", ascii16 + "\xE2\x80" + "x", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                        "1234567\xF0\x9F\x98\x80" + ascii16, "\x80" + ascii16, ascii16 + "\xC0\xAF",
                        "\xEF\xBF\xBD\xEF\xBF\xBD"}) {
    EXPECT_EQ(valid_utf8_fast(s), text::valid_utf8(s)) << s;
  }
}

// The filter may let through texts without the words, but must never drop a
// text whose tokens hold every word.
TEST(WordFilter, NeverExcludesATextThatHoldsTheWords) {
  // Some texts hold a token only after folding: U+212A, the Kelvin sign, has plain "k" as its
  // lower case, though no "k" byte stands in the text.
  const std::string texts[] = {
      "DON'T panic",        "don\xE2\x80\x99t panic", "d'o'n't",        "\xE2\x84\xAA" "elvin scale",
      "\xC4\xB0stanbul",    "Stra\xC3\x9F" "e 42",    "ALL CAPS WORDS", "co-op 3D",
      "caf\xC3\xA9 au lait", "x[1:23](https://www.youtube.com/watch?v=a)",
  };
  for (const auto& t : texts) {
    const auto tokens = words::norm_tokens(t);
    for (const auto& tok : tokens) {
      EXPECT_TRUE(WordFilter({tok}).may_hold_all(t)) << t << " / " << tok;
    }
    EXPECT_TRUE(WordFilter(tokens).may_hold_all(t)) << t;
  }
  EXPECT_FALSE(WordFilter({"zebra"}).may_hold_all("a horse, not a z-ebra"));
  EXPECT_FALSE(WordFilter({"dont", "zebra"}).may_hold_all("don't"));
  EXPECT_TRUE(WordFilter({"\xC3\xA9t\xC3\xA9"}).may_hold_all("nothing"));  // non-ASCII words are not filtered
}

}  // namespace
}  // namespace korvanel::notes
