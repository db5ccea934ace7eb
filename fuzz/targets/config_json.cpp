// "config.json" as it lies on disk: the strict reader, and the round trip of
// what it read through the writer (a record read once is written so that it
// reads back the same).
#include <cstdlib>

#include "config/settings.hpp"
#include "support/fuzz_input.hpp"

using namespace korvanel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto cfg = config::parse_settings(fuzz::text_of(data, size));
  if (!cfg) return 0;
  const std::string written = config::settings_text(*cfg);
  auto again = config::parse_settings(written);
  if (!again || config::settings_text(*again) != written) std::abort();
  return 0;
}
