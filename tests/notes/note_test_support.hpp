// Helpers shared by the notes tests: the test files and keyed-message helpers
// of the lower modules' tests, and a pinned capture date.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/keyed.hpp"
#include "notes/note_file.hpp"
#include "support/files.hpp"

namespace korvanel::testing {

// Pins the capture date for the lifetime of the object.
struct PinnedDate {
  explicit PinnedDate(std::string date) {
    notes::set_date_source([date] { return date; });
  }
  ~PinnedDate() { notes::set_date_source({}); }
};

}  // namespace korvanel::testing
