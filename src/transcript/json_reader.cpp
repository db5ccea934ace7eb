#include "transcript/json_reader.hpp"

#include <nlohmann/json.hpp>

namespace korvanel::transcript {

Result<Transcript> read_transcript_json(std::string_view) { return err("not built yet"); }
Result<std::optional<Transcript>> read_optional_transcript_json(std::string_view) {
  return err("not built yet");
}
Result<Transcript> transcript_from_json(const nlohmann::json&) { return err("not built yet"); }
Result<nlohmann::json> parse_json_no_duplicates(std::string_view) { return err("not built yet"); }

}  // namespace korvanel::transcript
