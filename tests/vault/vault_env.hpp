// A data directory and a chosen notes folder for command tests: settings in a
// private KORVANEL_HOME, an in-memory credential store, the folder's bookmark
// stored and the grant made from it, and a recording shell for the commands
// of higher modules that take one.
#pragma once

#include <cstdlib>

#include "config/secrets.hpp"
#include "config/settings.hpp"
#include "fakes/test_shell.hpp"
#include "support/files.hpp"
#include "vault/grant.hpp"

namespace korvanel::testing {

class VaultEnv {
 public:
  explicit VaultEnv(bool choose_folder = true) {
    ::setenv("KORVANEL_HOME", (home_.path() / "data").c_str(), 1);
    settings_file = config::SettingsFile{config::find_paths()};
    store_ = std::make_shared<secrets::MemoryKeyStore>();
    secrets::use_store(store_);
    std::filesystem::create_directory(notes());
    if (choose_folder) {
      choose(notes());
    } else {
      start();
    }
  }
  ~VaultEnv() { ::unsetenv("KORVANEL_HOME"); }

  // Stores `folder` and its bookmark as the folder panel's choice does, then
  // makes the grant again.
  void choose(const std::filesystem::path& folder) {
    auto cfg = config::load(settings_file);
    auto bookmark = vault::Bookmark::capture(folder.string());
    ASSERT_TRUE(bookmark) << folder;
    cfg->vault_dir = folder.string();
    cfg->vault_bookmark = bookmark->to_base64();
    EXPECT_TRUE(config::save(settings_file, *cfg));
    start();
  }

  // Makes the grant from the stored settings, as start-up does.
  void start() { grant_ = vault::VaultGrant::at_startup(settings_file); }

  std::filesystem::path notes() const { return home_.path() / "Notes"; }
  std::filesystem::path data() const { return home_.path() / "data"; }
  std::shared_ptr<vault::VaultGrant> grant() { return grant_; }
  config::AppConfig settings() { return *config::load(settings_file); }

  TestShell shell;
  config::SettingsFile settings_file;
  std::shared_ptr<secrets::MemoryKeyStore> store_;

 private:
  TempDir home_;
  std::shared_ptr<vault::VaultGrant> grant_;
};

}  // namespace korvanel::testing
