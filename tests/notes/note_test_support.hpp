// Helpers shared by the notes tests: the test files and keyed-message helpers
// of the lower modules' tests, and a pinned capture date.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/keyed.hpp"
#include "base/files.hpp"
#include "notes/note_file.hpp"
#include "vault/folder.hpp"
#include "support/files.hpp"

namespace korvanel::testing {

// A plain folder opened as the notes-folder grant opens the notes folder.
inline vault::Folder open_folder(const std::filesystem::path& dir) {
  auto open = files::Dir::open(dir);
  EXPECT_TRUE(open) << dir;
  return vault::Folder{dir.string(), std::move(open).value()};
}

// Pins the capture date for the lifetime of the object.
struct PinnedDate {
  explicit PinnedDate(std::string date) {
    notes::set_date_source([date] { return date; });
  }
  ~PinnedDate() { notes::set_date_source({}); }
};

}  // namespace korvanel::testing
