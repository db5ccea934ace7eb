// Helpers of the update tests: a scratch folder, whole-file reads and writes,
// and running a command with its output captured.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"

namespace korvanel::testing::update_env {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() {
    // mkdtemp writes the generated name over the X's in place, so it needs this writable buffer,
    // and path_ is taken only after the call.
    std::string tmpl = (fs::temp_directory_path() / "korvanel-update-XXXXXX").string();
    EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
    path_ = tmpl;
  }
  ~Folder() {
    // With an error_code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would delete the same folder a second time, while the first object may still be using
  // it.
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path path_;
};

inline std::string read(const fs::path& p) {
  auto data = files::read_file(p);
  // A failed read becomes text, so a comparison with the expected contents fails and prints the
  // reason.
  return data ? *data : std::string("<unreadable: ") + data.error().text + ">";
}

inline void write(const fs::path& p, const std::string& data, mode_t mode = 0644) {
  // A failed ASSERT returns from this helper alone; the calling test runs on.
  ASSERT_TRUE(files::write_atomic(p, data));
  ASSERT_EQ(::chmod(p.c_str(), mode), 0);
}

struct Ran {
  int exit_code = -1;
  std::string output;  // standard output and standard error
};

inline Ran run(const std::string& command) {
  Ran r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (const size_t n = std::fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  const int status = ::pclose(p);
  // A command ended by a signal reports -1, the same as one that could not be started.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Single quotes for the shell.
inline std::string quoted(const std::string& s) {
  std::string out = "'";
  // Each quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace korvanel::testing::update_env
