// The notes folder as one folder operation sees it.
#pragma once

#include <string>

#include "base/files.hpp"

namespace korvanel::vault {

// The path text that notes are named by (the folder's path as the user
// chose it), and the folder itself, opened by that path and checked to be the
// chosen one. Readers and writers list, open and make every file relative to
// `dir`, so a folder renamed or swapped during the operation cannot send a
// note anywhere else nor show one from anywhere else.
struct Folder {
  std::string path;
  files::Dir dir;
};

}  // namespace korvanel::vault
