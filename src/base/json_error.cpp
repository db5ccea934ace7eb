#include "base/json_error.hpp"

#include <nlohmann/json.hpp>

namespace korvanel::text {

std::string json_error_text(std::string_view what) {
  if (what.substr(0, 16) == "[json.exception.") {
    const auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

std::string json_error_text(const std::exception& e) { return json_error_text(std::string_view(e.what())); }

std::string not_json_detail(const std::exception& e) {
  if (const auto* pe = dynamic_cast<const nlohmann::json::parse_error*>(&e))
    return "not JSON (at byte " + std::to_string(pe->byte) + ")";
  return "not JSON (a number out of range)";
}

}  // namespace korvanel::text
