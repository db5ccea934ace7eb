// Small text steps shared by the caption readers of this module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvanel::transcript {

// Replaces every occurrence of from (non-empty) by to, in one left-to-right
// pass.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// Digits with at most one leading "+", read as a number no larger than
// limit; none for anything else (an empty text, a lone sign, other
// characters, too large a value).
std::optional<uint64_t> parse_unsigned(std::string_view s, uint64_t limit);

// Each line feed becomes a space.
void line_feeds_to_spaces(std::string& s);

}  // namespace korvanel::transcript
