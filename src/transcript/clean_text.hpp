// Small text steps shared by the caption readers of this module.
#pragma once

#include <string>
#include <string_view>

namespace korvanel::transcript {

// Replaces every occurrence of from (non-empty) by to, in one left-to-right
// pass.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// Each line feed becomes a space.
void line_feeds_to_spaces(std::string& s);

}  // namespace korvanel::transcript
