/*
 * Tests how placeholders in a message template are filled, and which catalog supplies the template
 * when the chosen language lacks the key.
 */
#include <gtest/gtest.h>

#include "config/msg.hpp"

namespace korvanel::i18n {
namespace {

// Whatever is not a known name in braces stays as written. In "{{n}}" the outer braces are literal
// and the inner "{n}" is replaced, giving "{3}"; "{N}" stays, since names are case-sensitive.
TEST(Render, PlaceholderScanning) {
  const std::map<std::string, std::string> vars = {
      {"n", "3"}, {"context", "C"}, {"status", "S"}, {"detail", "D"}, {"a_1", "x"}};
  struct Case {
    const char* tmpl;
    const char* out;
  } cases[] = {
      {"{context} {status}: {detail}", "C S: D"},
      {"{}", "{}"},
      {"{a b}", "{a b}"},
      {"open { no close", "open { no close"},
      {"lone } brace", "lone } brace"},
      {"{{n}}", "{3}"},
      {"{missing} {n}", "{missing} 3"},
      {"{a_1}{N}", "x{N}"},
      {"{n", "{n"},
      {"{é}", "{é}"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_template("en", c.tmpl, vars), c.out) << c.tmpl;
  EXPECT_EQ(fill_template("en", "{context} {status}: {detail}", {}), "{context} {status}: {detail}");
}

TEST(Render, MissingKeyFallsBackThroughEnglish) {
  // "help.feedback.p1" is absent from the Arabic catalog and present in English.
  const auto& t = tables();
  const auto& en = t.at("en");
  // With incomplete catalogs the fallback would prove nothing, so the test is skipped.
  if (en.count("help.feedback.p1") == 0 || t.at("ar").size() < 10) GTEST_SKIP() << "catalogs not complete";
  EXPECT_EQ(t.at("ar").count("help.feedback.p1"), 0u);
  EXPECT_EQ(render_in("ar", msg("help.feedback.p1").text()), en.at("help.feedback.p1"));
}

}  // namespace
}  // namespace korvanel::i18n
