/*
 * Pins down which version texts parse and how parsed versions rank. The updater's choice of what
 * to offer rests on this ordering.
 */
#include <gtest/gtest.h>

#include "update/version.hpp"

namespace korvanel::update {
namespace {

// Each number must fit 64 bits: 18446744073709551615 is the largest that does, and one more is
// refused rather than wrapped.
TEST(Version, ParsesOnlyTheStrictForm) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"0.5.17", true},        {"1.0.0-alpha.1", true},   {"1.0.0-rc-1+build.5", true},
      {"1.0.0+20250601", true}, {"18446744073709551615.0.0", true},
      {"v1.0.0", false},       {"1.0", false},            {"1.0.0.0", false},
      {"01.0.0", false},       {"1.0.0-01", false},       {"1.0.0-", false},
      {"1.0.0+", false},       {"1.0.0-a..b", false},     {"1.0.0-a_b", false},
      {" 1.0.0", false},       {"1.0.0 ", false},         {"", false},
      {"18446744073709551616.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text).has_value(), c.valid) << c.text;
}

// Dereferences both results unchecked, so pass only texts that parse.
int order(const char* a, const char* b) { return compare(*parse_version(a), *parse_version(b)); }

TEST(Version, PrecedenceFollowsSemanticVersioning) {
  // Each comes before the next.
  const char* chain[] = {"0.5.16",        "0.5.17-alpha",  "0.5.17-alpha.1", "0.5.17-alpha.beta",
                         "0.5.17-beta",   "0.5.17-beta.2", "0.5.17-beta.11", "0.5.17-rc.1",
                         "0.5.17",        "0.5.18",        "0.6.0",          "0.10.0",
                         "1.0.0"};
  // Compares neighbours in both directions, so a comparison that is not symmetric fails too.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    EXPECT_LT(order(chain[i], chain[i + 1]), 0) << chain[i] << " < " << chain[i + 1];
    EXPECT_GT(order(chain[i + 1], chain[i]), 0) << chain[i + 1] << " > " << chain[i];
  }
  EXPECT_EQ(order("0.5.17+linux", "0.5.17"), 0);
  EXPECT_EQ(order("1.0.0-rc.1+a", "1.0.0-rc.1+b"), 0);
  // Both identifiers exceed 64 bits. They still rank as numbers, 20 digits below 21, where
  // comparing them as text would put the 1 first.
  EXPECT_LT(order("1.0.0-99999999999999999999", "1.0.0-100000000000000000000"), 0);
}

}  // namespace
}  // namespace korvanel::update
