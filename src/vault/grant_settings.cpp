/*
 * Turns the stored bookmark into a grant and decides before each folder operation whether it may
 * start. A bookmark passes through decoding and resolving, and what comes out, folder or failure
 * sentence, is what may_write later judges through the grant's state.
 */
#include "vault/grant.hpp"

#include "base/text.hpp"
#include "config/msg.hpp"
#include "config/settings.hpp"

namespace korvanel::vault {

std::shared_ptr<VaultGrant> VaultGrant::at_startup(const config::SettingsFile& settings) {
  auto cfg = config::load(settings);
  if (!cfg) return std::make_shared<VaultGrant>(GrantNone{});
  return std::make_shared<VaultGrant>(resolve_stored(*cfg));
}

Grant resolve_stored(const config::AppConfig& cfg) {
  if (!cfg.vault_bookmark) return GrantNone{};
  auto bookmark = Bookmark::from_base64(*cfg.vault_bookmark);
  // A decoding error is wrapped in resolve's result type, so both kinds of failure are sorted by
  // the same two lines below.
  auto resolved = bookmark ? bookmark->resolve() : Result<Resolved, BookmarkError>(err(bookmark.error()));
  if (resolved) return std::move(resolved).value();
  if (resolved.error().kind == BookmarkError::Kind::NotSupported) return GrantNone{};
  return GrantFailed{bookmark_sentence(resolved.error())};
}

Status may_write(const config::AppConfig& cfg, const GrantState& state) {
  // The settings are asked before the state: without a stored bookmark even a Granted state is
  // refused.
  if (!cfg.vault_bookmark) {
    if (text::trim(cfg.vault_dir).empty()) return err(i18n::msg("err.vault.none_set").text());
    return err(i18n::msg("err.vault.typed_path").text());
  }
  switch (state.kind) {
    case GrantState::Kind::None: return err(i18n::msg("err.vault.typed_path").text());
    case GrantState::Kind::Granted: return {};
    case GrantState::Kind::Stale: return err(i18n::msg("err.vault.stale_in_settings").text());
    case GrantState::Kind::Failed:
      return err(i18n::msg("err.vault.failed_in_settings").var("reason", state.sentence).text());
  }
  return {};
}

namespace detail {

Status write_with_access(VaultGrant& grant, const config::AppConfig& cfg,
                         const std::function<void(const Folder&)>& fn) {
  // state() takes and releases the lock before run_locked takes it again, so the grant can change
  // in between; run_locked therefore checks the folder itself. Calling state() with the lock held
  // would lock the mutex twice.
  if (auto refused = may_write(cfg, grant.state()); !refused) return refused;
  return grant.run_locked(fn);
}

}  // namespace detail

std::pair<std::string, std::optional<std::string>> after_save(const config::AppConfig& cfg,
                                                              std::string_view /*typed_folder*/) {
  return {cfg.vault_dir, cfg.vault_bookmark};
}

}  // namespace korvanel::vault
