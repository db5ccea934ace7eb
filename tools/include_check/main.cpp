// korvanel-include-check --modules FILE --src DIR [--stamp FILE]: checks the
// include rules of the source tree (include_check.hpp). Prints each broken
// rule and exits 1; on success touches the stamp file, so the build runs it
// again only when a source changes.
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

}  // namespace

int main(int argc, char** argv) {
  fs::path modules_file, src, stamp;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--modules") modules_file = argv[i + 1];
    else if (flag == "--src") src = argv[i + 1];
    else if (flag == "--stamp") stamp = argv[i + 1];
  }
  if (modules_file.empty() || src.empty()) {
    std::cerr << "usage: korvanel-include-check --modules FILE --src DIR [--stamp FILE]\n";
    return 2;
  }
  const Modules modules = parse_modules(slurp(modules_file));
  std::set<std::string> folders;
  std::vector<SourceFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const fs::path rel = fs::relative(entry.path(), src);
    if (entry.is_directory() && rel.parent_path().empty()) folders.insert(rel.string());
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".hpp" && ext != ".cpp" && ext != ".h") continue;
    if (rel.parent_path().empty()) continue;  // nothing lives at the root
    files.push_back({rel.generic_string(), quoted_includes(slurp(entry.path()))});
  }
  const auto problems = check(modules, folders, files);
  for (const auto& p : problems) std::cerr << "include rule broken: " << p << "\n";
  if (!problems.empty()) return 1;
  if (!stamp.empty()) std::ofstream(stamp) << "ok\n";
  return 0;
}
