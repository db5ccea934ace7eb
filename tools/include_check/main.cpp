// korvanel-include-check --modules FILE --src DIR [--tree DIR]... [--stamp FILE]:
// checks the include rules of the source tree and of the trees of its users,
// each named by its folder's name ("tests", "tools"; include_check.hpp).
// Prints each broken rule and exits 1; on success touches the stamp file, so
// the build runs it again only when a source changes.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "include_check.hpp"

namespace fs = std::filesystem;
using namespace korvanel::include_check;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The folders of a tree and its C++ files below them (nothing at the root is
// a module's or a user's).
Tree read_tree(const fs::path& root) {
  Tree tree;
  fs::path abs = fs::absolute(root).lexically_normal();
  if (!abs.has_filename()) abs = abs.parent_path();  // "tests/" is "tests"
  tree.name = abs.filename().string();
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path rel = fs::relative(entry.path(), root);
    if (entry.is_directory() && rel.parent_path().empty()) tree.folders.insert(rel.string());
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".hpp" && ext != ".cpp" && ext != ".h") continue;
    if (rel.parent_path().empty()) continue;
    tree.files.push_back({rel.generic_string(), includes(slurp(entry.path()))});
  }
  return tree;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path modules_file, src, stamp;
  std::vector<fs::path> trees;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--modules") modules_file = argv[i + 1];
    else if (flag == "--src") src = argv[i + 1];
    else if (flag == "--tree") trees.push_back(argv[i + 1]);
    else if (flag == "--stamp") stamp = argv[i + 1];
  }
  if (modules_file.empty() || src.empty()) {
    std::cerr << "usage: korvanel-include-check --modules FILE --src DIR [--tree DIR]... [--stamp FILE]\n";
    return 2;
  }
  const Modules modules = parse_modules(slurp(modules_file));
  std::vector<Tree> users;
  for (const auto& dir : trees) users.push_back(read_tree(dir));
  const auto problems = check(modules, read_tree(src), users);
  for (const auto& p : problems) std::cerr << "include rule broken: " << p << "\n";
  if (!problems.empty()) return 1;
  if (!stamp.empty()) std::ofstream(stamp) << "ok\n";
  return 0;
}
