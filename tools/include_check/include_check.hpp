// The include rules of the source tree: a file includes only its own module
// and the modules its module declares it uses; the declared modules form no
// loop; and inside a folder no files include each other in a circle (a header
// and its source count as one file). Tests and tools are users of the
// modules: a folder of theirs includes only the modules it declares and what
// those declare, and only the helper folders it declares. Both include forms
// count: a header of the project is a header of the project whether it is
// written in quotes or angle brackets. Used by the build and by a test.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvanel::include_check {

// Module name -> the modules it declares it uses. A name holding a slash is a
// user folder ("tests/queue", "tools/headless"); its uses are modules or other
// user folders.
using Modules = std::map<std::string, std::set<std::string>>;

struct Include {
  std::string path;  // as written, without the quotes or brackets
  bool angled = false;
  bool operator==(const Include&) const = default;
};

struct SourceFile {
  std::string path;               // below its tree: "config/settings.cpp"
  std::vector<Include> includes;  // in order
};

// A folder of folders of files: the modules' source root ("src"), or a tree of
// users of the modules ("tests", "tools").
struct Tree {
  std::string name;
  std::set<std::string> folders;  // the top-level folders
  std::vector<SourceFile> files;
};

// Reads "name: use use ..." lines; blank lines and lines starting with "#"
// are skipped.
Modules parse_modules(const std::string& text);

// The includes of a file's text, in order.
std::vector<Include> includes(const std::string& text);

// Every broken rule, one line each; none when the trees keep them all.
std::vector<std::string> check(const Modules& modules, const Tree& src, const std::vector<Tree>& users = {});

}  // namespace korvanel::include_check
