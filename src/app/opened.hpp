// Caption files handed over by the system or named on the command line: kept
// in one shared list until the page takes them.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

}  // namespace korvanel::opened
