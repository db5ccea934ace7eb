// The source of the pairing code's random bytes, behind a seam so that tests
// can make it fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "base/result.hpp"

namespace korvanel::bridge {

// Fills `out` with secure random bytes, or answers the system's error text.
using RandomSource = std::function<Status(std::span<uint8_t> out)>;

// getrandom(2), retried on interruption and short reads.
Status system_random(std::span<uint8_t> out);

// The pairing code: 12 random bytes as 24 lowercase hexadecimal digits.
// The error text begins "no OS randomness".
Result<std::string> fresh_pairing_code(const RandomSource& random);

// True for exactly 24 characters, each 0-9 or a-f.
bool is_pairing_code(std::string_view text);

}  // namespace korvanel::bridge
