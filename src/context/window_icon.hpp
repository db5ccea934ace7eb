// The default window icon: the program's mark as raw 32 x 32 RGBA, drawn at
// build time by tools/mark.
#pragma once

#include <string_view>

namespace korvanel::context {

struct RawIcon {
  int width = 0;
  int height = 0;
  // Rows top to bottom, four bytes a pixel: red, green, blue, alpha (not
  // premultiplied).
  std::string_view rgba;
};

extern const RawIcon kWindowIcon;

}  // namespace korvanel::context
