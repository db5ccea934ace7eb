#include "base/text.hpp"

#include <nlohmann/json.hpp>

#include "base/json_error.hpp"

#include <gtest/gtest.h>

namespace korvanel::text {
namespace {

TEST(Text, TrimUsesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim("\t\n x y \r\n"), "x y");
  EXPECT_EQ(trim("\xC2\xA0\xE3\x80\x80word\xE2\x80\xA8"), "word");  // NBSP, ideographic space, LS
  EXPECT_EQ(trim("\xEF\xBB\xBFword"), "\xEF\xBB\xBFword");         // U+FEFF is not white space
  EXPECT_EQ(trim("\xE2\x80\x8Bword"), "\xE2\x80\x8Bword");         // nor is ZERO WIDTH SPACE
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim_end("a\xFF "), "a\xFF");  // invalid bytes are kept, never white space
}

TEST(Text, OneLineTurnsEachControlCharacterIntoASpace) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Evil\n---\n<script>", "Evil --- <script>"},
      {std::string("a\0b", 3), "a b"},
      {"a\r\n\tb\x7f", "a   b"},
      {"a\u0085b\u2028c\u2029d", "a b c d"},   // NEL, line and paragraph separators
      {"\n\u00a0 Title \t", "Title"},         // ends trimmed of white space
      {"caf\xe9 \u00e9", "caf\xe9 \u00e9"},    // other bytes and letters kept
  };
  for (const auto& c : cases) EXPECT_EQ(text::one_line(c.in), c.out) << c.in;
}

TEST(Text, LossyDecodingReplacesEachMaximalSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abc", "abc"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      // A truncated three-byte sequence is one maximal subpart: one U+FFFD.
      {"\xE2\x82" "x", "\xEF\xBF\xBD" "x"},
      // An overlong lead (C0) and a surrogate (ED A0 80) replace byte by byte.
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    EXPECT_TRUE(valid_utf8(lossy_utf8(c.in)));
  }
  EXPECT_FALSE(valid_utf8("\xE2\x82"));
  EXPECT_TRUE(valid_utf8("\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A"));
}

TEST(Text, CountsAndCutsByCodePoint) {
  const std::string s = "h\xC3\xA9llo \xF0\x9F\x98\x80!";  // "héllo 😀!"
  EXPECT_EQ(count_code_points(s), 8u);
  EXPECT_EQ(cut_code_points(s, 2), "h\xC3\xA9");
  EXPECT_EQ(cut_code_points(s, 7), "h\xC3\xA9llo \xF0\x9F\x98\x80");
  EXPECT_EQ(cut_code_points(s, 100), s);
  EXPECT_EQ(cut_code_points(s, 0), "");
}

TEST(Text, LowerCasingWholeStringAndPerCodePoint) {
  // Final sigma: whole-string lower-casing uses the context, per code point does not.
  EXPECT_EQ(to_lower("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");
  EXPECT_EQ(to_lower_per_code_point("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x83");
  // U+0130 gives "i" followed by U+0307 code point by code point.
  EXPECT_EQ(to_lower_per_code_point("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(to_lower("ABC \xC3\x89t\xC3\xA9"), "abc \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(ascii_lower("ÉA"), "Éa");
}

TEST(Text, CharacterClasses) {
  EXPECT_TRUE(is_letter(U'é'));
  EXPECT_TRUE(is_letter(0x639));  // Arabic ain
  EXPECT_FALSE(is_letter(U'5'));
  EXPECT_TRUE(is_digit_or_number(0x661));  // Arabic-Indic one
  EXPECT_TRUE(is_mark(0x94D));             // Devanagari virama
  EXPECT_TRUE(is_alphabetic(0x93E));       // Devanagari vowel sign AA is Alphabetic
  EXPECT_FALSE(is_letter(0x93E));
}

}  // namespace
}  // namespace korvanel::text

// A JSON reader's error text keeps the position and never the bytes of the
// input it stopped on, whatever those bytes hold.
TEST(JsonErrorText, NeverQuotesTheInput) {
  struct Case {
    const char* input;
    const char* secret;
  };
  const Case cases[] = {
      {"{\"key\": sk-SECRET}", "SECRET"},
      {"[1, \"sk-SECRET\\u00", "SECRET"},
      {"{\"a\": \"sk-SECRET'; expected end of input", "SECRET"},
      {"tsk-SECRET", "SECRET"},
  };
  for (const auto& c : cases) {
    try {
      const auto parsed = nlohmann::json::parse(c.input);
      (void)parsed;
      ADD_FAILURE() << c.input << " parsed";
    } catch (const nlohmann::json::exception& e) {
      const std::string text = korvanel::text::json_error_text(e);
      EXPECT_EQ(text.find(c.secret), std::string::npos) << text;
      EXPECT_NE(text.find("line 1, column"), std::string::npos) << text;
      EXPECT_EQ(text.find("[json.exception"), std::string::npos) << text;
    }
  }
  EXPECT_EQ(korvanel::text::json_error_text(
                "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error while parsing "
                "object separator - invalid literal; last read: '\"a\" x'; expected ':'"),
            "parse error at line 1, column 9: syntax error while parsing object separator - invalid literal; "
            "expected ':'");
}
