/*
 * Follows a folder choice from opening the panel to the stored settings and the live grant.
 * folder_panel() prepares the panel's title and start folder; take_chosen_folder() then takes its
 * answer, stores path and bookmark together and replaces the grant. The cases check that a cancel
 * or failure leaves file and grant as they were, and that a typed path cannot take the place of a
 * chosen folder.
 */
#include <gtest/gtest.h>

#include "config/keyed.hpp"
#include "config/language.hpp"
#include "vault/folder_choice.hpp"
#include "vault/vault_env.hpp"

namespace korvanel::vault {
namespace {

using testing::key_of;

using Env = testing::VaultEnv;
using Answer = Result<std::optional<std::string>>;

TEST(ChooseFolder, StoresTheFolderAndItsBookmarkAndReplacesTheGrant) {
  Env env(/*choose_folder=*/false);
  i18n::set_current("en");
  const auto chosen = env.notes() / "Chosen";
  std::filesystem::create_directory(chosen);
  auto panel = folder_panel(env.settings_file);
  ASSERT_TRUE(panel) << panel.error();
  EXPECT_EQ(panel->title, i18n::t("vault.panel_title"));
  EXPECT_EQ(panel->start_dir, "");
  // A change made elsewhere while the panel is open is kept.
  ASSERT_TRUE(config::update(env.settings_file, [](config::AppConfig& c) -> Status {
    c.tour_seen = true;
    return {};
  }));
  auto r = take_chosen_folder(env.settings_file, *env.grant(), std::optional(chosen.string()));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(*r);
  const auto cfg = env.settings();
  EXPECT_EQ(cfg.vault_dir, chosen.string());
  ASSERT_TRUE(cfg.vault_bookmark);
  // The stored bookmark must lead back to the chosen folder by itself, without help from
  // vault_dir.
  EXPECT_EQ(Bookmark::from_base64(*cfg.vault_bookmark)->resolve()->path, chosen.string());
  EXPECT_TRUE(cfg.tour_seen);
  EXPECT_EQ(env.grant()->state().kind, GrantState::Kind::Granted);
  // The operation answers the folder it was given, which shows that the running grant was replaced
  // without a restart.
  auto where = write_with_access(*env.grant(), cfg, [](const Folder& f) -> Result<std::string> { return f.path; });
  EXPECT_EQ(*where, chosen.string());

  // The next panel opens at the stored folder while it exists.
  EXPECT_EQ(folder_panel(env.settings_file)->start_dir, chosen.string());
  // An empty optional is a cancel: the call succeeds and answers false.
  EXPECT_FALSE(*take_chosen_folder(env.settings_file, *env.grant(), std::optional<std::string>()));
  std::filesystem::remove(chosen);
  EXPECT_EQ(folder_panel(env.settings_file)->start_dir, "");
}

TEST(ChooseFolder, CancelAndFailuresChangeNothing) {
  Env env;
  const auto before = env.settings();
  // Comparing the raw text also catches a rewrite that keeps the values but changes the
  // formatting.
  const std::string text_before = testing::slurp(env.data() / "config.json");
  std::filesystem::create_directory(env.notes() / "real");
  struct Case {
    const char* what;
    Answer answer;
    std::string key;  // "" for a cancel
  } cases[] = {
      {"cancelled", std::optional<std::string>(), ""},
      {"panel gone", err("the panel could not be shown"), "err.vault.panel_closed"},
      {"relative answer", std::optional<std::string>("relative/dir"), "err.vault.not_a_folder"},
      {"not UTF-8", std::optional((env.notes() / "caf\xE9").string()), "err.vault.not_a_folder"},
      {"missing folder", std::optional((env.notes() / "missing").string()), "err.vault.bookmark.capture"},
  };
  for (const auto& c : cases) {
    auto r = take_chosen_folder(env.settings_file, *env.grant(), c.answer);
    if (c.key.empty()) {
      ASSERT_TRUE(r) << c.what;
      EXPECT_FALSE(*r);
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(key_of(r.error()), c.key) << c.what;
    }
    EXPECT_EQ(testing::slurp(env.data() / "config.json"), text_before) << c.what;
    // The grant made by Env must survive each failed choice.
    EXPECT_EQ(env.grant()->state().kind, GrantState::Kind::Granted) << c.what;
  }
  EXPECT_EQ(env.settings().vault_bookmark, before.vault_bookmark);
}

TEST(ChooseFolder, APlaintextKeyTheStoreRefusesStopsBeforeThePanel) {
  Env env(/*choose_folder=*/false);
  // With the store refusing writes, the plaintext key cannot be moved out of the settings file,
  // and the panel is refused instead of the key being lost.
  env.store_->fail_set("keyring locked");
  testing::spit(env.data() / "config.json",
                R"({"api_key": "sk-legacy", "first_run": "2026-01-01T00:00:00Z", "vault_dir": ""})");
  auto panel = folder_panel(env.settings_file);
  ASSERT_FALSE(panel);
  EXPECT_EQ(key_of(panel.error()), "err.lib.legacy_key_refusal");
  EXPECT_EQ(env.settings().api_key, "sk-legacy");  // still kept in the file
}

TEST(SetVaultDir, ATypedFolderNeverReplacesTheChosenOne) {
  Env env;
  const auto before = env.settings();
  // Ignoring the typed path counts as success, so callers get no error.
  ASSERT_TRUE(set_vault_dir(env.settings_file, "  /somewhere/else  "));
  const auto after = env.settings();
  EXPECT_EQ(after.vault_dir, before.vault_dir);
  EXPECT_EQ(after.vault_bookmark, before.vault_bookmark);

  // The same holds with nothing chosen: the typed path is not stored either.
  Env none(/*choose_folder=*/false);
  ASSERT_TRUE(set_vault_dir(none.settings_file, "/typed"));
  EXPECT_EQ(none.settings().vault_dir, "");
  EXPECT_EQ(none.settings().vault_bookmark, std::nullopt);
}

}  // namespace
}  // namespace korvanel::vault
