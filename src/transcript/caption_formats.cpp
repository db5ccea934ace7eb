#include "transcript/caption_formats.hpp"

namespace korvanel::transcript {

std::vector<Segment> parse_xml_captions(std::string_view) { return {}; }
Result<std::vector<Segment>> parse_json3_captions(std::string_view) { return err("not built yet"); }

}  // namespace korvanel::transcript
