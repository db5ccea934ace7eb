// Caption documents as the video site serves them: the reader that picks XML
// or JSON events from the body, and each form's own reader.
#include "support/fuzz_input.hpp"
#include "transcript/caption_formats.hpp"
#include "transcript/fetch.hpp"

using namespace korvanel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body = fuzz::text_of(data, size);
  (void)transcript::read_caption_document(body);
  (void)transcript::parse_xml_captions(body);
  (void)transcript::parse_json3_captions(body);
  return 0;
}
