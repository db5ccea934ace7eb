#include "config/msg.hpp"

#include <gtest/gtest.h>

#include "base/net.hpp"

namespace korvanel::i18n {
namespace {

const std::string M(kMarker);

TEST(Msg, TextForm) {
  EXPECT_EQ(msg("tray.open").text(), M + R"({"k":"tray.open"})");
  EXPECT_EQ(msg("err.x").var("n", "1").var("n", "2").text(), M + R"({"k":"err.x","v":{"n":"2"}})");
  EXPECT_EQ(msg("k").var("a", int32_t{-5}).var("b", uint64_t{18446744073709551615ull}).text(),
            M + R"({"k":"k","v":{"a":"-5","b":"18446744073709551615"}})");
  EXPECT_EQ(msg("k").var("s", HttpStatus{404}).text(), M + R"({"k":"k","v":{"s":"404 Not Found"}})");
  // Non-ASCII stays UTF-8; quotes and control characters are escaped.
  EXPECT_EQ(msg("k").var("t", "\xD8\xB9 \"q\"\n").text(), M + "{\"k\":\"k\",\"v\":{\"t\":\"\xD8\xB9 \\\"q\\\"\\n\"}}");
  // Building never fails, even on invalid UTF-8 in a variable.
  EXPECT_EQ(msg("k").var("t", "a\xFF").text(), M + "{\"k\":\"k\",\"v\":{\"t\":\"a\xEF\xBF\xBD\"}}");
  std::string s = msg("k");
  EXPECT_EQ(s, msg("k").text());
}

TEST(Msg, NestedMessageVariableIsItsText) {
  const auto inner = msg("err.inner").var("x", "1");
  const auto outer = msg("err.outer").var("detail", inner);
  const auto enc = decode(outer.text());
  ASSERT_TRUE(enc);
  EXPECT_EQ(enc->v.at("detail"), inner.text());
}

TEST(Msg, StrictReader) {
  struct Case {
    std::string text;
    bool readable;
  } cases[] = {
      {M + R"({"k":"a"})", true},
      {M + R"({"k":"a","v":{"x":"1"},"other":[1]})", true},
      {M + R"( {"v":{},"k":"a"} )", true},
      {M + R"({"k":"a","k":"b"})", false},
      {M + R"({"k":"a","v":{},"v":{}})", false},
      {M + R"({"k":"a","v":null})", false},
      {M + R"({"k":"a","v":{"x":1}})", false},
      {M + R"({"k":5})", false},
      {M + R"({"v":{}})", false},
      {M + R"({"k":"a"}{"k":"b"})", false},
      {M + R"({"k":"a"} x)", false},
      {M + R"({"k":"a")", false},
      {R"({"k":"a"})", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.text).has_value(), c.readable) << c.text;
  // Nested duplicate names are not the outer object's members.
  EXPECT_TRUE(decode(M + R"({"k":"a","v":{"k":"1","v":"2"}})"));
}

TEST(Render, PlainAndUnreadableTextsComeBackUnchanged) {
  EXPECT_EQ(render_in("en", ""), "");
  EXPECT_EQ(render_in("en", "plain {name}"), "plain {name}");
  EXPECT_EQ(render_in("en", "\xEE\x80"), "\xEE\x80");
  const std::string joined = msg("tray.open").text() + msg("tray.quit").text();
  EXPECT_EQ(render_in("en", joined), joined);
  // A key in no catalog renders as the bare key, variables or not.
  EXPECT_EQ(render_in("fr", msg("no.such.key").var("n", "3").text()), "no.such.key");
}

TEST(Render, TemplatesFromTheCatalogs) {
  const auto& en = tables().at("en");
  ASSERT_EQ(en.at("err.status"), "{context} {status}: {detail}");
  const auto full = msg("err.status").var("context", "Fetch").var("status", HttpStatus{404}).var("detail", "gone");
  EXPECT_EQ(render_in("en", full.text()), "Fetch 404 Not Found: gone");
  EXPECT_EQ(render_in("en", msg("err.status").text()), "{context} {status}: {detail}");
  // A language without a catalog falls back to English.
  EXPECT_EQ(render_in("de", full.text()), "Fetch 404 Not Found: gone");
  // A keyed variable renders in the same language; a broken one is inserted as is.
  const auto nested = msg("err.status")
                          .var("context", msg("no.such.key"))
                          .var("status", "S")
                          .var("detail", M + "{broken");
  EXPECT_EQ(render_in("en", nested.text()), "no.such.key S: " + M + "{broken");
  // A plain variable is never scanned for placeholders.
  EXPECT_EQ(render_in("en", msg("err.status").var("context", "{detail}").var("status", "s").var("detail", "d").text()),
            "{detail} s: d");
}

TEST(Render, NonAsciiSurvivesByteForByte) {
  const std::string arabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";
  const auto m = msg("err.status").var("context", arabic).var("status", "\xC3\xA9t\xC3\xA9").var("detail", "\xF0\x9F\x98\x80");
  EXPECT_EQ(render_in("en", m.text()), arabic + " \xC3\xA9t\xC3\xA9: \xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace korvanel::i18n
