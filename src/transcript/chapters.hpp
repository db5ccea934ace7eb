// Chapters of a fetched video: from the chapter lists in the watch page's
// initial data, else from the time-stamped lines of the description. A list
// that does not look like real chapters is discarded whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "transcript/transcript.hpp"

namespace korvanel::transcript {

struct LabelledChapters {
  std::optional<std::string> label;  // the nearest "key" member above the list
  std::vector<Chapter> chapters;
};

// The chapters of one video from its watch page and player record; never
// fails, may be empty.
std::vector<Chapter> chapters_for(std::string_view page, const nlohmann::json& player);

// The text of the balanced JSON object that follows the first occurrence of
// marker (strings and escapes respected); none when absent or unbalanced.
std::optional<std::string_view> json_after(std::string_view text, std::string_view marker);

std::vector<Chapter> chapters_from_initial_data(const nlohmann::json& data);

// Appends the labelled chapter lists found in value, depth first: an object's
// own list before those inside it, members in ascending name order.
void chapter_lists(const nlohmann::json& value, const std::optional<std::string>& label,
                   std::vector<LabelledChapters>& out);

// The time stamp at the start of a description line and the rest of the
// line as a chapter; none when the line starts with no valid stamp.
std::optional<Chapter> leading_timestamp(std::string_view line);
// Every chapter line of a description, validated (3 chapters, 10 s apart).
std::vector<Chapter> chapters_from_description(std::string_view description);

// The list when it has at least `minimum` titled chapters, the first at 0 and
// each at least gap_ms after the previous; else empty. Untitled ones are
// dropped first.
std::vector<Chapter> valid_chapters(std::vector<Chapter> list, std::size_t minimum,
                                    uint64_t gap_ms);

}  // namespace korvanel::transcript
