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

}  // namespace
}  // namespace korvanel::i18n
