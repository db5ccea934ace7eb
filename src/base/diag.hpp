// Diagnostic lines: one line per call on standard error, prefixed "korvanel: ",
// written with a single write so lines from several threads never interleave.
#pragma once

#include <functional>
#include <string_view>

namespace korvanel::diag {

void line(std::string_view text);

// Tests capture diagnostic lines; nullptr restores standard error.
void set_sink(std::function<void(std::string_view)> sink);

}  // namespace korvanel::diag
