#include <gtest/gtest.h>

#include "config/keyed.hpp"
#include "config/language.hpp"
#include "vault/folder_choice.hpp"
#include "vault/vault_env.hpp"

namespace korvanel::vault {
namespace {

using testing::key_of;

// A folder panel that records where it opened and can fail or let the user
// change other settings while it is open.
class PanelShell : public testing::TestShell {
 public:
  Result<std::optional<std::string>> pick_folder(const std::string& title, const std::string& start_dir) override {
    start_dirs.push_back(start_dir);
    if (while_open) while_open();
    if (fail) return err("the panel could not be shown");
    return TestShell::pick_folder(title, start_dir);
  }
  std::vector<std::string> start_dirs;
  std::function<void()> while_open;
  bool fail = false;
};
using Env = testing::BasicVaultEnv<PanelShell>;

TEST(ChooseFolder, StoresTheFolderAndItsBookmarkAndReplacesTheGrant) {
  Env env(/*choose_folder=*/false);
  i18n::set_current("en");
  const auto chosen = env.notes() / "Chosen";
  std::filesystem::create_directory(chosen);
  env.shell.script_folder_answer(chosen.string());
  // A change made elsewhere while the panel is open is kept.
  env.shell.while_open = [&] {
    ASSERT_TRUE(config::update(env.settings_file, [](config::AppConfig& c) -> Status {
      c.tour_seen = true;
      return {};
    }));
  };
  auto r = choose_vault_folder(env.settings_file, env.shell, *env.grant());
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(*r);
  EXPECT_EQ(env.shell.panel_titles(), std::vector<std::string>{i18n::t("vault.panel_title")});
  EXPECT_EQ(env.shell.start_dirs, std::vector<std::string>{""});
  const auto cfg = env.settings();
  EXPECT_EQ(cfg.vault_dir, chosen.string());
  ASSERT_TRUE(cfg.vault_bookmark);
  EXPECT_EQ(Bookmark::from_base64(*cfg.vault_bookmark)->resolve()->path, chosen.string());
  EXPECT_TRUE(cfg.tour_seen);
  EXPECT_EQ(env.grant()->state().kind, GrantState::Kind::Granted);
  auto where = write_with_access(*env.grant(), cfg, [](const Folder& f) -> Result<std::string> { return f.path; });
  EXPECT_EQ(*where, chosen.string());

  // The next panel opens at the stored folder while it exists.
  env.shell.script_folder_answer(std::nullopt);
  EXPECT_FALSE(*choose_vault_folder(env.settings_file, env.shell, *env.grant()));
  std::filesystem::remove(chosen);
  EXPECT_FALSE(*choose_vault_folder(env.settings_file, env.shell, *env.grant()));
  EXPECT_EQ(env.shell.start_dirs, (std::vector<std::string>{"", chosen.string(), ""}));
}

TEST(ChooseFolder, CancelAndFailuresChangeNothing) {
  Env env;
  const auto before = env.settings();
  const std::string text_before = testing::slurp(env.data() / "config.json");
  std::filesystem::create_directory(env.notes() / "real");
  struct Case {
    const char* what;
    std::optional<std::string> answer;
    bool panel_fails;
    std::string key;  // "" for a cancel
  } cases[] = {
      {"cancelled", std::nullopt, false, ""},
      {"panel gone", std::nullopt, true, "err.vault.panel_closed"},
      {"relative answer", std::string("relative/dir"), false, "err.vault.not_a_folder"},
      {"not UTF-8", (env.notes() / "caf\xE9").string(), false, "err.vault.not_a_folder"},
      {"missing folder", (env.notes() / "missing").string(), false, "err.vault.bookmark.capture"},
  };
  for (const auto& c : cases) {
    if (!c.panel_fails) env.shell.script_folder_answer(c.answer);
    env.shell.fail = c.panel_fails;
    auto r = choose_vault_folder(env.settings_file, env.shell, *env.grant());
    if (c.key.empty()) {
      ASSERT_TRUE(r) << c.what;
      EXPECT_FALSE(*r);
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(key_of(r.error()), c.key) << c.what;
    }
    EXPECT_EQ(testing::slurp(env.data() / "config.json"), text_before) << c.what;
    EXPECT_EQ(env.grant()->state().kind, GrantState::Kind::Granted) << c.what;
  }
  EXPECT_EQ(env.settings().vault_bookmark, before.vault_bookmark);
}

TEST(ChooseFolder, APlaintextKeyTheStoreRefusesStopsBeforeThePanel) {
  Env env(/*choose_folder=*/false);
  env.store_->fail_set("keyring locked");
  testing::spit(env.data() / "config.json",
                R"({"api_key": "sk-legacy", "first_run": "2026-01-01T00:00:00Z", "vault_dir": ""})");
  env.shell.script_folder_answer(env.notes().string());
  auto r = choose_vault_folder(env.settings_file, env.shell, *env.grant());
  ASSERT_FALSE(r);
  EXPECT_EQ(key_of(r.error()), "err.lib.legacy_key_refusal");
  EXPECT_TRUE(env.shell.panel_titles().empty());
  EXPECT_EQ(env.settings().api_key, "sk-legacy");  // still kept in the file
}

TEST(SetVaultDir, ATypedFolderNeverReplacesTheChosenOne) {
  Env env;
  const auto before = env.settings();
  ASSERT_TRUE(set_vault_dir(env.settings_file, "  /somewhere/else  "));
  const auto after = env.settings();
  EXPECT_EQ(after.vault_dir, before.vault_dir);
  EXPECT_EQ(after.vault_bookmark, before.vault_bookmark);

  Env none(/*choose_folder=*/false);
  ASSERT_TRUE(set_vault_dir(none.settings_file, "/typed"));
  EXPECT_EQ(none.settings().vault_dir, "");
  EXPECT_EQ(none.settings().vault_bookmark, std::nullopt);
}

}  // namespace
}  // namespace korvanel::vault
