// A private data directory and an in-memory credential store for one test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/files.hpp"
#include "config/keyed.hpp"
#include "config/msg.hpp"
#include "config/secrets.hpp"
#include "config/settings.hpp"

namespace korvanel::testing {

// Sets environment variables for the life of the object and restores them.
class ScopedEnv {
 public:
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old) ::setenv(name.c_str(), old->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first set() of a name records the old value, so setting it twice still restores
    // what was there before this object touched it. A variable that did not exist is kept as
    // nullopt, which the destructor turns into unsetenv rather than an empty value.
    if (!saved_.count(name)) {
      const char* old = ::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

inline std::filesystem::path make_temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "korvanel-test-XXXXXX").string();
  // mkdtemp writes the unique name over the six X's inside tmpl itself, so tmpl is the directory's
  // path afterwards.
  const char* made = ::mkdtemp(tmpl.data());
  EXPECT_NE(made, nullptr);
  return std::filesystem::path(tmpl);
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = make_temp_dir();
    home = root / "data";
    env.set("KORVANEL_HOME", home.string());
    settings = config::SettingsFile{config::find_paths()};
    keys = std::make_shared<secrets::MemoryKeyStore>();
    secrets::use_store(keys);
  }
  void TearDown() override {
    secrets::use_store(nullptr);
    std::error_code ec;
    // The error_code overload does not throw, so a file that cannot be removed does not fail the
    // test.
    std::filesystem::remove_all(root, ec);
  }

  std::filesystem::path config_file() const { return home / "config.json"; }
  std::string read(const std::filesystem::path& p) const {
    auto text = files::read_file(p);
    // A missing file gives a marker instead of a failure, so a comparison in the test shows it as
    // the actual text.
    return text ? *text : std::string("<unreadable>");
  }
  void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    // A fatal assertion returns from this helper only; the calling test carries on.
    ASSERT_TRUE(files::write_atomic(p, text));
  }
  // The catalog key of a keyed-message text ("" for plain text).
  static std::string key_of(const std::string& text) { return testing::key_of(text); }
  static std::string var_of(const std::string& text, const std::string& name) {
    auto decoded = i18n::decode(text);
    // Plain text and a keyed message without this variable give the same answer.
    if (!decoded || !decoded->v.count(name)) return "<none>";
    return decoded->v.at(name);
  }

  // Declared first and so destroyed last: the environment is restored after TearDown and after the
  // other members are gone.
  ScopedEnv env;
  std::filesystem::path root, home;
  std::shared_ptr<secrets::MemoryKeyStore> keys;
  // The settings store of the test's data directory (made once KORVANEL_HOME
  // names it).
  config::SettingsFile settings;
};

}  // namespace korvanel::testing
