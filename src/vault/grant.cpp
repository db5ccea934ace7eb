#include "vault/grant.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "base/files.hpp"
#include "base/text.hpp"
#include "config/msg.hpp"

namespace korvanel::vault {

namespace {

std::string permission_unreadable() { return i18n::msg("err.vault.permission_unreadable").text(); }

GrantState state_of(const Grant& g) {
  if (const auto* r = std::get_if<Resolved>(&g)) {
    return {r->stale ? GrantState::Kind::Stale : GrantState::Kind::Granted, ""};
  }
  if (const auto* f = std::get_if<GrantFailed>(&g)) return {GrantState::Kind::Failed, f->sentence};
  return {};
}

// The chosen folder opened for one operation by its path as chosen, links
// followed, and checked by device and inode: a folder that is not the one
// the bookmark names (renamed or removed since, another folder put in its
// place, or a link there to another one) gets the refusal a stale bookmark
// gets at start. Every read and write of the operation goes through this
// one open folder, so a swap after the check changes nothing it does.
Result<Folder> open_chosen(const Resolved& r) {
  const std::string stale = i18n::msg("err.vault.stale_in_settings").text();
  auto dir = files::Dir::open(r.path);
  if (!dir) {
    const int e = dir.error();
    if (e == ENOENT || e == ENOTDIR || e == ELOOP) return err(stale);
    return err(bookmark_sentence({BookmarkError::Kind::Resolve, files::io_error_text(e)}));
  }
  struct stat st {};
  if (::fstat(dir->fd(), &st) != 0) {
    return err(bookmark_sentence({BookmarkError::Kind::Resolve, files::io_error_text(errno)}));
  }
  if (static_cast<uint64_t>(st.st_ino) != r.inode || static_cast<uint64_t>(st.st_dev) != r.device) {
    return err(stale);
  }
  return Folder{text::lossy_utf8(r.path), std::move(*dir)};
}

}  // namespace

GrantState VaultGrant::state() {
  std::lock_guard lock(mu_);
  if (broken_) return {GrantState::Kind::Failed, permission_unreadable()};
  return state_of(grant_);
}

void VaultGrant::replace(Grant next) {
  std::lock_guard lock(mu_);
  if (broken_) return;
  grant_ = std::move(next);
}

Status VaultGrant::run_locked(const std::function<void(const Folder&)>& fn) {
  std::lock_guard lock(mu_);
  if (broken_) return err(permission_unreadable());
  const auto* resolved = std::get_if<Resolved>(&grant_);
  // Replaced by a grant without a folder since the caller looked.
  if (resolved == nullptr) return err(i18n::msg("err.vault.typed_path").text());
  auto guard = resolved->access();
  if (!guard) return err(bookmark_sentence(guard.error()));
  auto folder = open_chosen(*resolved);
  if (!folder) return err(std::move(folder).error());
  try {
    fn(*folder);
  } catch (...) {
    // The operation ended abnormally part-way through a folder change:
    // refuse folder work for the rest of the run rather than trust the state.
    broken_ = true;
    throw;
  }
  return {};
}

std::string storage_sentence(std::string_view vault_dir, const GrantState& state) {
  switch (state.kind) {
    case GrantState::Kind::Granted: return i18n::msg("vault.storage.granted").text();
    case GrantState::Kind::Stale: return i18n::msg("vault.storage.stale").text();
    case GrantState::Kind::Failed:
      return i18n::msg("vault.storage.failed").var("reason", state.sentence).text();
    case GrantState::Kind::None: break;
  }
  return i18n::msg(text::trim(vault_dir).empty() ? "vault.storage.none" : "vault.storage.typed").text();
}

std::string bookmark_sentence(const BookmarkError& e) {
  using K = BookmarkError::Kind;
  switch (e.kind) {
    case K::NotSupported: return i18n::msg("err.vault.bookmark.not_supported").text();
    case K::Capture: return i18n::msg("err.vault.bookmark.capture").var("reason", e.reason).text();
    case K::Resolve: return i18n::msg("err.vault.bookmark.resolve").var("reason", e.reason).text();
    case K::Stale: return i18n::msg("err.vault.bookmark.stale").text();
    case K::AccessDenied: return i18n::msg("err.vault.bookmark.access_denied").text();
    case K::NotBase64: return i18n::msg("err.vault.bookmark.not_base64").text();
  }
  return i18n::msg("err.vault.bookmark.not_supported").text();
}

}  // namespace korvanel::vault
