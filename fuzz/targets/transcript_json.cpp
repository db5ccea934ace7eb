// The transcript record in the browser extension's wire form, alone and as
// the optional value (null allowed).
#include "support/fuzz_input.hpp"
#include "transcript/json_reader.hpp"

using namespace korvanel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  (void)transcript::read_transcript_json(text);
  (void)transcript::read_optional_transcript_json(text);
  return 0;
}
