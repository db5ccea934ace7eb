#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "base/env.hpp"

namespace korvanel {
namespace {

bool has(const std::vector<std::string>& entries, const std::string& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// What the program sets for its engine's processes stays out of what other
// programs get; a value the user set is never replaced and passes on.
TEST(Env, HelpersVariablesStayWithTheHelpers) {
  ::unsetenv("KORVANEL_TEST_HELPER_ONLY");
  ::setenv("KORVANEL_TEST_USERS_OWN", "1", 1);
  env::set_for_helpers("KORVANEL_TEST_HELPER_ONLY", "0");
  env::set_for_helpers("KORVANEL_TEST_USERS_OWN", "0");

  EXPECT_STREQ(std::getenv("KORVANEL_TEST_HELPER_ONLY"), "0");
  EXPECT_STREQ(std::getenv("KORVANEL_TEST_USERS_OWN"), "1");
  EXPECT_EQ(env::helpers_only(), std::vector<std::string>{"KORVANEL_TEST_HELPER_ONLY"});

  const auto others = env::for_others();
  EXPECT_FALSE(has(others, "KORVANEL_TEST_HELPER_ONLY=0"));
  EXPECT_TRUE(has(others, "KORVANEL_TEST_USERS_OWN=1"));
  EXPECT_TRUE(std::any_of(others.begin(), others.end(), [](const std::string& e) { return e.rfind("PATH=", 0) == 0; }));
}

}  // namespace
}  // namespace korvanel
