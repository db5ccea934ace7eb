// Caption files handed over by the system or named on the command line: kept
// in one shared list until the page takes them.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/shell.hpp"

namespace korvanel::opened {

// Files bigger than this are reported unreadable without being read.
inline constexpr std::uint64_t kMaxBytes = 20ull * 1024 * 1024;

class Opened {
 public:
  void append(const std::vector<std::string>& paths);
  std::vector<std::string> take_all();

 private:
  std::mutex mu_;
  std::vector<std::string> paths_;
};

struct OpenedFile {
  std::string name;
  std::string text;
  bool readable = false;
};
nlohmann::ordered_json to_json(const OpenedFile& f);

// True for a path whose extension is srt, txt or vtt (ASCII case-insensitive).
bool is_openable(const std::string& path);
std::vector<std::string> paths_from_args(const std::vector<std::string>& args);
// Appends the paths, shows the window and sends "files-opened"; an empty list
// does nothing.
void deliver(shell::Shell& shell, Opened& opened, const std::vector<std::string>& paths);
std::vector<OpenedFile> take_opened_files(Opened& opened);
OpenedFile read_one(const std::string& path);

// What the page calls a file: the last component of its path, or the whole
// path when it has none, decoded as UTF-8 with U+FFFD for invalid bytes.
std::string name_of(const std::string& path);
// A regular file's whole text (checked on the opened descriptor, so a folder,
// FIFO or device behind the name is refused at once), decoded as name_of
// decodes; an error when it cannot be read or holds more than max_bytes.
Result<std::string> read_text(const std::string& path, std::uint64_t max_bytes);

}  // namespace korvanel::opened
