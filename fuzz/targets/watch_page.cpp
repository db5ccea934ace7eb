// Watch pages: the player key, the chapters of the initial data (the
// streaming scan, and the document walk it must agree with) and, when the page
// gives none, the description lines.
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "support/fuzz_input.hpp"
#include "transcript/chapters.hpp"
#include "transcript/fetch.hpp"
#include "transcript/initial_data_scan.hpp"

using namespace korvanel;
using transcript::InitialDataScan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page = text::lossy_utf8(fuzz::text_of(data, size));
  (void)transcript::player_key(page);
  (void)transcript::chapters_for(page, nlohmann::json());
  (void)transcript::chapters_from_description(page);

  // The scan promises the list the walk of the parsed document chooses.
  const auto scan = transcript::scan_initial_data(page);
  if (scan.outcome == InitialDataScan::Outcome::chosen) {
    const auto document = nlohmann::json::parse(page, nullptr, /*allow_exceptions=*/false);
    if (!document.is_discarded() &&
        transcript::valid_chapters(scan.chapters, 2, 1) != transcript::chapters_from_initial_data(document))
      std::abort();
  }
  return 0;
}
