// Finding the chapter list in a watch page's initial data while it is parsed,
// without building the document (it runs to megabytes). The outcome is the
// list that the depth-first walk of chapters_from_initial_data chooses.
#pragma once

#include <string_view>
#include <vector>

#include "transcript/transcript.hpp"

namespace korvanel::transcript {

struct InitialDataScan {
  enum class Outcome {
    chosen,          // `chapters` is the chosen list (empty when none was found)
    not_json,        // the text does not parse, or nests deeper than outside
                     // JSON may
    needs_document,  // a member name repeats (only the parsed document says which
                     // counts), or the data is branched beyond what the
                     // scanner keeps
  };
  Outcome outcome = Outcome::chosen;
  std::vector<Chapter> chapters;  // before validation
};

InitialDataScan scan_initial_data(std::string_view text);

}  // namespace korvanel::transcript
