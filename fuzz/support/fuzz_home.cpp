/*
 * Whichever of fuzz_home and clear_home is called first makes the directory and sets the
 * environment variable through make_home; later calls share the one stored path, and a failed
 * creation throws, so the next call tries again.
 */
#include "support/fuzz_home.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace korvanel::fuzz {

namespace {

std::filesystem::path make_home() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  // mkdtemp fills in the X's in place, so pattern holds the real name afterwards.
  std::string pattern = (base / "korvanel-fuzz-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary home for fuzzing");
  std::filesystem::path home(pattern);
  ::setenv("KORVANEL_HOME", home.c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(fuzz_home(), ignored);
  });
  return home;
}

}  // namespace

const std::filesystem::path& fuzz_home() {
  static const std::filesystem::path home = make_home();
  return home;
}

void clear_home() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fuzz_home(), ec))
    std::filesystem::remove_all(entry.path(), ec);
}

}  // namespace korvanel::fuzz
