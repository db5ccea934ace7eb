#include "base/json_error.hpp"

namespace korvanel::text {

std::string json_error_text(std::string_view what) {
  if (what.substr(0, 16) == "[json.exception.") {
    const auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

std::string json_error_text(const std::exception& e) { return json_error_text(std::string_view(e.what())); }

}  // namespace korvanel::text
