/*
 * Splits milliseconds by integer division, so fractions drop: 3723000 gives 1, 2 and 3, written
 * "1:02:03", and 59999 gives "0:59".
 */
#include "transcript/timestamps.hpp"

namespace korvanel::transcript {

namespace {

std::string two_digits(uint64_t n) {
  std::string s = std::to_string(n);
  return n < 10 ? "0" + s : s;
}

}  // namespace

std::string format_ts(uint64_t ms) {
  const uint64_t h = ms / 3'600'000;
  const uint64_t m = (ms / 1000 % 3600) / 60;
  const uint64_t s = ms / 1000 % 60;
  if (ms >= 3'600'000) return std::to_string(h) + ":" + two_digits(m) + ":" + two_digits(s);
  return std::to_string(m) + ":" + two_digits(s);
}

}  // namespace korvanel::transcript
