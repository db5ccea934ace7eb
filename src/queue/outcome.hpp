// What a finished job hands to the store: the success record, or a failure.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "config/failure.hpp"
#include "queue/item.hpp"

namespace korvanel {

// The success record of a job; fields are named after the row fields they fill.
struct Distilled {
  std::string title;
  std::string note_path;
  std::string fetched_by;  // keyed-message text
  std::optional<queue::SourceWords> source_words;
  bool fell_back = false;
};

namespace queue {
using Outcome = Result<Distilled, failure::Failure>;
}

}  // namespace korvanel
