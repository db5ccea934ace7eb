// Writes straight RGBA pixels (rows top to bottom) as a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvanel::png {

bool write(const std::vector<std::uint8_t>& rgba, int width, int height, const std::string& path);

}  // namespace korvanel::png
