// File helpers: whole-file reads and never-half-written replacement.
#pragma once

#include <filesystem>
#include <initializer_list>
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
// old file is untouched and the error is the I/O error text. The temporary
// is named ".<file name>.tmp-<pid>-<n>" (see remove_stale_temporaries).
Status write_atomic(const std::filesystem::path& path, std::string_view data);

// A folder held open. Files made and read relative to it are in that folder
// whatever happens to its path meanwhile (renamed, or swapped for a link).
class Dir {
 public:
  // Opens the folder at path, links in the path followed. The error is the
  // errno value.
  static Result<Dir, int> open(const std::filesystem::path& path);
  Dir(Dir&& other) noexcept;
  Dir& operator=(Dir&&) = delete;
  ~Dir();

  int fd() const { return fd_; }

 private:
  explicit Dir(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A new file written whole under a hidden temporary name in its folder,
// ".<tag>.tmp-<pid>-<n>", then given a final name that no entry holds: under
// its final name a file is whole or absent, and nothing there is replaced.
// Every step is relative to the open folder.
class NewFile {
 public:
  // Writes data (mode 0666 before the umask) and flushes it; the error is
  // the I/O error text.
  static Result<NewFile> write(const Dir& dir, std::string_view tag, std::string_view data);
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  // Removes the temporary name unless the file got its final one.
  ~NewFile();

  // Gives the file the name `name` in its folder and flushes the folder:
  // true when named, false when an entry (of any kind) holds the name, and
  // nothing changed.
  Result<bool> name_as(std::string_view name);

 private:
  NewFile(int dir_fd, int fd, std::string temp) : dir_fd_(dir_fd), fd_(fd), temp_(std::move(temp)) {}
  Result<bool> copy_as(std::string_view name);

  int dir_fd_ = -1;
  int fd_ = -1;
  std::string temp_;  // empty once named
};

// Removes the temporaries that a killed process left in dir: regular files
// named ".<tag>.tmp-<pid>-<n>" for one of `tags`, whose process is gone.
// Nothing else is touched, nor a file of a running process (this one
// included). Answers how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& dir, std::initializer_list<std::string_view> tags);
std::size_t remove_stale_temporaries(const Dir& dir, std::initializer_list<std::string_view> tags);

// Reads a whole regular file. With max_bytes set, a larger file is an error
// ("file too large"). Refuses anything but a regular file (checked on the
// opened descriptor, so a FIFO or device behind the name never blocks).
struct ReadError {
  int code = 0;  // errno, or 0 for "too large" / "not a regular file" / "not a plain file name"
  std::string text;
};
Result<std::string, ReadError> read_file(const std::filesystem::path& path,
                                         std::size_t max_bytes = SIZE_MAX);
// The same for the entry `name` of an open folder. A name that is not one
// plain entry ("", ".", "..", or holding a "/" or a NUL) is refused ("not a
// plain file name") before anything is opened, and a link there is not
// followed (ELOOP), so nothing outside the folder is read.
Result<std::string, ReadError> read_file_at(const Dir& dir, std::string_view name,
                                            std::size_t max_bytes = SIZE_MAX);

// Creates a directory (and parents) with mode 0700 for the last component.
Status create_private_dir(const std::filesystem::path& dir);

}  // namespace korvanel::files
