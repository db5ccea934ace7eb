// Files dragged onto the window from another application. The web view hands
// the page no files (and an empty URI list) for a drop of local files, so the
// window takes such a drop itself and keeps it here. The page hears
// "files-dropped", takes the drops and reads each file it wants, with the
// limits of its own intake. It names a file only by the number it was given
// with the drop, never by a path, so it can read nothing the user did not drop.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/shell.hpp"

namespace korvanel::dropped {

// The local files a URI list names, in its order: "file:" URIs without a host
// or with "localhost". Comment lines ("#"), blank lines and other URIs are
// passed over.
std::vector<std::string> local_paths(std::string_view uri_list);

// A drop as the page takes it: its files by number and name, in drop order,
// and the drop's URI list and plain text as the window received them.
struct Drop {
  struct File {
    std::uint64_t id;
    std::string name;
  };
  std::vector<File> files;
  std::string uri_list;
  std::string text;
};
nlohmann::ordered_json to_json(const Drop& drop);

// The drops the page has not taken yet, and the files of those it took last.
// Main thread only, as the window's signals and the page's calls are.
class Drops {
 public:
  // Keeps a drop until the page takes it.
  void add(const std::string& uri_list, const std::string& text);
  // The drops not taken yet, oldest first. From now on their files are the
  // ones `read` serves; those of earlier takes are forgotten.
  std::vector<Drop> take();
  // The text of a file of the last take, when it is a regular file of at
  // most max_bytes (never beyond the limit of files handed over by the
  // system); else why not.
  Result<std::string> read(std::uint64_t id, std::uint64_t max_bytes) const;

 private:
  std::vector<std::pair<Drop, std::vector<std::string>>> pending_;  // each drop with its files' paths
  std::map<std::uint64_t, std::string> readable_;                    // file number -> path
  std::uint64_t next_id_ = 1;
};

// The window took a drop: it is kept, and the page is told ("files-dropped").
void files_dropped(shell::Shell& shell, Drops& drops, const std::string& uri_list, const std::string& text);

}  // namespace korvanel::dropped
