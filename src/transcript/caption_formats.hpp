// The two caption document forms the video site serves: XML timed text and
// JSON events ("json3"). Both give segments in document order; neither sorts,
// merges or checks start times.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "transcript/transcript.hpp"

namespace korvanel::transcript {

// "<p t=…>" elements (milliseconds), or, when they give nothing, the older
// "<text start=…>" elements (seconds). Never fails.
std::vector<Segment> parse_xml_captions(std::string_view body);

// JSON events with text pieces. Fails only when the body is not JSON, with
// the keyed text of "err.transcript.unparsable".
Result<std::vector<Segment>> parse_json3_captions(std::string_view body);

}  // namespace korvanel::transcript
