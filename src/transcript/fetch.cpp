#include "transcript/fetch.hpp"

#include <nlohmann/json.hpp>

namespace korvanel::transcript {

Result<Transcript, failure::Failure> fetch(std::string_view) {
  return err(failure::Failure::permanent_of("direct fetch not built yet"));
}

std::optional<std::string_view> str_after(std::string_view text, std::string_view marker) {
  const auto at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const auto start = at + marker.size();
  const auto end = text.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(start, end - start);
}

const nlohmann::json* pick_track(const nlohmann::json&) { return nullptr; }

}  // namespace korvanel::transcript
