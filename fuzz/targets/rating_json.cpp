// "rating.json": the lenient reader, the review decision's day count over what
// it read, and the round trip through the writer.
#include <cstdlib>

#include "queue/rating.hpp"
#include "support/fuzz_input.hpp"

using namespace korvanel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto log = rating::parse(fuzz::text_of(data, size));
  (void)rating::distinct_days(log.filed);
  if (rating::parse(rating::to_text(log)) != log) std::abort();
  return 0;
}
