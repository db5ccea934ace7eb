/*
 * Changes the folder that notes go to. The first half reads the settings and says how the panel
 * opens; the second turns the panel's answer into a bookmark, stores path and bookmark in one
 * settings update, then puts the resolved grant in place. The grant is replaced only after the
 * update succeeded, so a failure on the way leaves the running grant as it was.
 */
#include "vault/folder_choice.hpp"

#include "base/text.hpp"
#include "config/language.hpp"
#include "config/msg.hpp"
#include "config/secrets.hpp"
#include "config/settings.hpp"
#include "vault/grant.hpp"

namespace korvanel::vault {

namespace fs = std::filesystem;

std::string legacy_key_refusal() { return i18n::msg("err.lib.legacy_key_refusal").text(); }

namespace {

std::string not_a_folder(std::string_view why) {
  return i18n::msg("err.vault.not_a_folder").var("error", why).text();
}

}  // namespace

Result<FolderPanel> folder_panel(const config::SettingsFile& settings) {
  auto cfg = config::load(settings);
  if (!cfg) return err(std::move(cfg).error());
  if (!cfg->api_key.empty()) {
    auto moved = secrets::migrate_plaintext(*secrets::store(), cfg->provider, cfg->api_key);
    if (!moved) return err(legacy_key_refusal());
  }
  std::error_code ec;
  // With the error code, a folder that cannot be examined counts as absent instead of throwing,
  // and the panel gets an empty start.
  const bool start_exists = !cfg->vault_dir.empty() && fs::is_directory(fs::path(cfg->vault_dir), ec);
  return FolderPanel{i18n::t("vault.panel_title"), start_exists ? cfg->vault_dir : std::string()};
}

Result<bool> take_chosen_folder(const config::SettingsFile& settings, VaultGrant& grant,
                                const Result<std::optional<std::string>>& answer) {
  if (!answer) return err(i18n::msg("err.vault.panel_closed").text());
  if (!*answer) return false;
  const std::string& path = **answer;
  // The empty test must come first, as front() on an empty string is undefined. The encoding is
  // still unchecked here, so the message takes a lossy copy.
  if (path.empty() || path.front() != '/') return err(not_a_folder("not a local folder path: " + text::lossy_utf8(path)));
  // Notes and settings hold the folder as UTF-8 text: another encoding
  // would lead every later operation to a different path.
  if (!text::valid_utf8(path)) return err(not_a_folder("the folder's path is not valid UTF-8"));

  auto bookmark = Bookmark::capture(path);
  // Stays empty when bookmarks are not supported: the path is still stored, resolve_stored then
  // gives GrantNone, and may_write refuses folder work.
  std::optional<std::string> stored;
  if (bookmark) {
    stored = bookmark->to_base64();
  } else if (bookmark.error().kind != BookmarkError::Kind::NotSupported) {
    return err(bookmark_sentence(bookmark.error()));
  }

  // Read the settings again: only the folder and its bookmark change, so a
  // settings change made while the panel was open is kept.
  config::AppConfig saved;
  auto updated = config::update(settings, [&](config::AppConfig& fresh) -> Status {
    if (!fresh.api_key.empty() && fresh.key_move_failure) {
      if (secrets::migrate_plaintext(*secrets::store(), fresh.provider, fresh.api_key)) {
        fresh.key_move_failure.reset();
      }
    }
    fresh.vault_dir = path;
    fresh.vault_bookmark = stored;
    saved = fresh;
    return {};
  });
  if (!updated) return err(std::move(updated).error());

  grant.replace(resolve_stored(saved));
  return true;
}

Status set_vault_dir(const config::SettingsFile& settings, std::string_view vault_dir) {
  const std::string typed(text::trim(vault_dir));
  return config::update(settings, [&](config::AppConfig& cfg) -> Status {
    // after_save returns copies, so moving them back into cfg is sound and leaves both fields with
    // the values they had.
    auto [dir, bookmark] = after_save(cfg, typed);
    cfg.vault_dir = std::move(dir);
    cfg.vault_bookmark = std::move(bookmark);
    return {};
  });
}

}  // namespace korvanel::vault
