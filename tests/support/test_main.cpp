/*
 * Calls net::global_init() once, before any test runs.
 */
#include <gtest/gtest.h>

#include "base/net.hpp"

int main(int argc, char** argv) {
  korvanel::net::global_init();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
