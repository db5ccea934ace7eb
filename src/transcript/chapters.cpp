#include "transcript/chapters.hpp"

#include <nlohmann/json.hpp>

namespace korvanel::transcript {

std::vector<Chapter> chapters_for(std::string_view, const nlohmann::json&) { return {}; }
std::optional<std::string_view> json_after(std::string_view, std::string_view) { return std::nullopt; }
std::vector<Chapter> chapters_from_initial_data(const nlohmann::json&) { return {}; }
void chapter_lists(const nlohmann::json&, const std::optional<std::string>&,
                   std::vector<LabelledChapters>&) {}
std::optional<Chapter> leading_timestamp(std::string_view) { return std::nullopt; }
std::vector<Chapter> chapters_from_description(std::string_view) { return {}; }
std::vector<Chapter> valid_chapters(std::vector<Chapter>, std::size_t, uint64_t) { return {}; }
std::string squash(std::string_view) { return {}; }

}  // namespace korvanel::transcript
