// A data directory and a chosen notes folder for command tests: settings in a
// private KORVANEL_HOME, an in-memory credential store, the folder's bookmark
// stored and the grant registered on a recording application handle.
#pragma once

#include <cstdlib>

#include "config/secrets.hpp"
#include "config/settings.hpp"
#include "fakes/test_app.hpp"
#include "notes/note_test_support.hpp"
#include "vault/grant.hpp"

namespace korvanel::testing {

template <class AppT = TestApp>
class BasicVaultEnv {
 public:
  explicit BasicVaultEnv(bool choose_folder = true) {
    ::setenv("KORVANEL_HOME", (home_.path() / "data").c_str(), 1);
    store_ = std::make_shared<secrets::MemoryKeyStore>();
    secrets::use_store(store_);
    std::filesystem::create_directory(notes());
    if (choose_folder) {
      auto cfg = config::load(app);
      auto bookmark = vault::Bookmark::capture(notes().string());
      cfg->vault_dir = notes().string();
      cfg->vault_bookmark = bookmark->to_base64();
      EXPECT_TRUE(config::save(app, *cfg));
    }
    start();
  }
  ~BasicVaultEnv() { ::unsetenv("KORVANEL_HOME"); }

  // Registers the grant made from the stored settings, as start-up does.
  void start() { app.put(vault::VaultGrant::at_startup(app)); }

  std::filesystem::path notes() const { return home_.path() / "Notes"; }
  std::filesystem::path data() const { return home_.path() / "data"; }
  std::shared_ptr<vault::VaultGrant> grant() { return app.template get<vault::VaultGrant>(); }
  config::AppConfig settings() { return *config::load(app); }

  AppT app;
  std::shared_ptr<secrets::MemoryKeyStore> store_;

 private:
  TempDir home_;
};

using VaultEnv = BasicVaultEnv<>;

}  // namespace korvanel::testing
