#include "base/text.hpp"

#include <nlohmann/json.hpp>

#include "base/json_error.hpp"
#include "base/json_read.hpp"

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

TEST(JsonExcerpt, IsTheCompactDumpCutWithoutWritingTheWholeTree) {
  using nlohmann::json;
  std::string long_text;
  for (int i = 0; i < 500; ++i) long_text += "\u00e9\xF0\x9F\x98\x80\"\n";
  const json values[] = {
      json(nullptr),
      json(-1.5e300),
      json::array(),
      json::object(),
      json::parse(R"({"b":[1,2.5,true,null,{}],"a":{"x":"y","\u00e9":[[]]}})"),
      json(long_text),
      json({{long_text, long_text}}),
      json(std::string("ok \xC3 cut \xE2\x82 and \xFF bytes")),
      json(std::string(2000, '\x01')),
  };
  for (const auto& v : values) {
    const std::string whole = v.dump(-1, ' ', false, json::error_handler_t::replace);
    for (std::size_t n : {0u, 1u, 7u, 300u, 5000u})
      EXPECT_EQ(json_excerpt(v, n), cut_code_points(whole, n)) << whole.substr(0, 60) << " / " << n;
  }
  // A tree of 200,000 values gives its excerpt without being written out.
  json big = json::array();
  for (int i = 0; i < 200'000; ++i) big.push_back({{"k", i}});
  EXPECT_EQ(json_excerpt(big, 20), R"([{"k":0},{"k":1},{"k)");
}

TEST(JsonRead, NestingIsRefusedPast512Levels) {
  for (const std::string& open : {std::string("["), std::string("{\"a\":")}) {
    const std::string close = open == "[" ? "]" : "}";
    auto nest = [&](std::size_t levels) {
      std::string s;
      for (std::size_t i = 0; i < levels; ++i) s += open;
      s += open == "[" ? "" : "0";
      for (std::size_t i = 0; i < levels; ++i) s += close;
      return s;
    };
    EXPECT_TRUE(jsonread::parse(nest(512)));
    for (const std::size_t levels : {513u, 200'000u}) {
      const auto text = "\n  " + nest(levels);
      const auto refused = jsonread::parse(text);
      ASSERT_FALSE(refused);
      const auto& fault = refused.error();
      EXPECT_EQ(fault.kind, jsonread::Fault::Kind::too_deep);
      // The bracket that opens level 513, on the second line.
      EXPECT_EQ(fault.offset, 3 + 512 * open.size());
      EXPECT_EQ(fault.text, "parse error at line 2, column " + std::to_string(3 + 512 * open.size()) +
                                ": nesting deeper than 512 levels");
      EXPECT_EQ(jsonread::too_deep_text(text), fault.text);
      EXPECT_EQ(jsonread::not_json_detail(fault), "not JSON (nested deeper than 512 levels)");
    }
  }
  // Brackets inside texts are not levels.
  const std::string in_text = "[\"" + std::string(1000, '[') + "\\\"\"]";
  EXPECT_TRUE(jsonread::parse(in_text));
  EXPECT_EQ(jsonread::too_deep_offset(in_text), std::nullopt);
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
