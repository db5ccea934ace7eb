// A moment of a video as notes and prompts write it.
#pragma once

#include <cstdint>
#include <string>

namespace korvanel::transcript {

// "2:05" below one hour, "1:02:03" from one hour on; fractions dropped.
std::string format_ts(uint64_t ms);

}  // namespace korvanel::transcript
