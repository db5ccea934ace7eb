// File helpers: whole-file reads and never-half-written replacement.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace korvanel::files {

// The operating system's description of errno e, as the I/O layer reports it:
// "No such file or directory (os error 2)".
std::string io_error_text(int e);

// Writes all of data to fd, retrying after interruptions; false on an error
// (errno tells which).
bool write_all(int fd, std::string_view data);

// Writes data to a temporary file in the same folder, flushes it, renames it
// over path and flushes the folder. The file gets mode 0600. On failure the
// old file is untouched and the error is the I/O error text.
Status write_atomic(const std::filesystem::path& path, std::string_view data);

// Reads a whole regular file. With max_bytes set, a larger file is an error
// ("file too large"). Refuses anything but a regular file (checked on the
// opened descriptor, so a FIFO or device behind the name never blocks).
struct ReadError {
  int code = 0;  // errno, or 0 for "too large" / "not a regular file"
  std::string text;
};
Result<std::string, ReadError> read_file(const std::filesystem::path& path,
                                         std::size_t max_bytes = SIZE_MAX);

// Creates a directory (and parents) with mode 0700 for the last component.
Status create_private_dir(const std::filesystem::path& dir);

}  // namespace korvanel::files
