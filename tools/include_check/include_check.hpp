// The include rules of the source tree: a file includes only its own module
// and the modules its module declares it uses; the declared modules form no
// loop; and inside a module no files include each other in a circle (a header
// and its source count as one file). Used by the build and by a test.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvanel::include_check {

// Module name -> the modules it declares it uses.
using Modules = std::map<std::string, std::set<std::string>>;

struct SourceFile {
  std::string path;                   // below the source root: "config/settings.cpp"
  std::vector<std::string> includes;  // the quoted includes, as written
};

// Reads "name: use use ..." lines; blank lines and lines starting with "#"
// are skipped.
Modules parse_modules(const std::string& text);

// The quoted includes of a file's text, in order.
std::vector<std::string> quoted_includes(const std::string& text);

// Every broken rule, one line each; none when the tree keeps them all.
// `folders` are the top-level folders of the source root.
std::vector<std::string> check(const Modules& modules, const std::set<std::string>& folders,
                               const std::vector<SourceFile>& files);

}  // namespace korvanel::include_check
