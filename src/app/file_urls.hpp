// Files handed over by the system arrive as URLs (a second launch with file
// arguments, "open with" from the file manager).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/opened.hpp"
#include "shell/shell.hpp"

namespace korvanel::opened {

// The local path a URL names: it must have a hierarchical path and no host or
// the host "localhost"; the path is its segments, each percent-decoded and
// preceded by "/". The scheme is not examined. Nothing when the URL does not
// convert (or names a path that holds a NUL byte, which no file has).
std::optional<std::string> path_from_file_url(std::string_view url);

// The "files opened" run event: the URLs in order, converted, those that are
// caption files delivered together (nothing happens when none is).
void files_opened(shell::Shell& shell, Opened& opened, const std::vector<std::string>& urls);
// The same for paths already converted (the headless host's hand-over):
// those that are caption files are delivered together.
void paths_opened(shell::Shell& shell, Opened& opened, const std::vector<std::string>& paths);

}  // namespace korvanel::opened
