// Where the program keeps its own files: found once at start-up and handed to
// the stores ("config.json", "queue.json", "rating.json") when they are made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace korvanel::config {

struct Paths {
  // The data directory: KORVANEL_HOME when set and not empty, else
  // $XDG_CONFIG_HOME (or ~/.config) / the application id.
  std::filesystem::path dir;
  // The former sandbox container whose files are carried over while the data
  // directory holds no "config.json"; empty when KORVANEL_HOME names the folder.
  std::filesystem::path container;
  // When no folder could be named at all: the keyed error every use answers.
  std::string error;

  std::filesystem::path settings_file() const { return dir / "config.json"; }
  std::filesystem::path queue_file() const { return dir / "queue.json"; }
  std::filesystem::path rating_file() const { return dir / "rating.json"; }
};

// Reads KORVANEL_HOME, XDG_CONFIG_HOME and HOME (not GLib, which caches its
// answer for the process).
Paths find_paths();

// The data directory, created (0700) when missing: each use makes it again,
// so a folder removed while the program runs comes back with the next write.
// Files of the former sandbox container are carried over first while the
// folder holds no "config.json".
Result<std::filesystem::path> data_dir(const Paths& paths);

// Removes what writes of "config.json", "queue.json" and "rating.json" cut
// short by a killed process left in the data directory (their temporaries
// only); answers how many files went. Run at start.
std::size_t remove_leftover_temporaries(const Paths& paths);

// Copies every regular file of the source tree that the target lacks; returns
// how many were copied, or the first error.
Result<std::uint64_t> copy_missing(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace korvanel::config
