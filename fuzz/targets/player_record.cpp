// Player records as the site's app interface answers them: the record read
// into the transcript's details and its caption track, then its chapters
// (the description lines, as no watch page gives any).
#include "support/fuzz_input.hpp"
#include "transcript/chapters.hpp"
#include "transcript/fetch.hpp"

using namespace korvanel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto reading = transcript::read_player("dQw4w9WgXcQ", fuzz::text_of(data, size),
                                         "https://www.youtube.com/youtubei/v1/player");
  if (reading) (void)transcript::chapters_for("", reading->player);
  return 0;
}
