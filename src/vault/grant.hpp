// The notes-folder grant: the chosen folder behind the one lock under which
// every read or write of the notes folder runs, the checks that refuse folder
// work with a sentence the user can act on, and the settings view's sentence.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/result.hpp"
#include "vault/bookmark.hpp"
#include "vault/folder.hpp"

namespace korvanel::config {
struct AppConfig;
struct SettingsFile;
}

namespace korvanel::vault {

// The content of the lock: no folder access, an active resolved bookmark, or
// a keyed sentence saying why the stored bookmark cannot be used.
struct GrantNone {};
struct GrantFailed {
  std::string sentence;
};
using Grant = std::variant<GrantNone, Resolved, GrantFailed>;

// A look at the grant taken under the lock.
struct GrantState {
  enum class Kind { None, Granted, Stale, Failed };
  Kind kind = Kind::None;
  std::string sentence;  // Failed only
  bool operator==(const GrantState&) const = default;
};

class VaultGrant {
 public:
  explicit VaultGrant(Grant grant) : grant_(std::move(grant)) {}

  // The grant made from the bookmark stored in the settings; none when the
  // settings cannot be read. Never fails.
  static std::shared_ptr<VaultGrant> at_startup(const config::SettingsFile& settings);

  GrantState state();
  // Waits for a running folder operation, then puts `next` in place.
  void replace(Grant next);

  // Runs fn(folder) holding the lock with access open (steps after the
  // settings check of write_with_access). The folder is opened for this one
  // operation by its chosen path, links followed, and must still be the
  // chosen one by device and inode: a folder renamed, removed or swapped for
  // a link to another since gets the refusal of a stale bookmark, and fn
  // does not run. An exception escaping fn marks the lock broken for the
  // rest of the run and is passed on; the lock is released and access
  // closed on every path.
  Status run_locked(const std::function<void(const Folder&)>& fn);

 private:
  std::mutex mu_;
  bool broken_ = false;
  Grant grant_;
};

// The grant for stored settings: none without a bookmark, else the resolved
// bookmark, or failed with the bookmark's sentence.
Grant resolve_stored(const config::AppConfig& cfg);

// Nothing when folder work may go ahead, else the keyed refusal.
Status may_write(const config::AppConfig& cfg, const GrantState& state);

namespace detail {
Status write_with_access(VaultGrant& grant, const config::AppConfig& cfg,
                         const std::function<void(const Folder&)>& fn);
}

// Runs op(folder) -> Result<T> on the notes folder: checks that a folder is
// chosen and usable, holds the grant's lock and access for the whole call.
// The operation's value or error is the result; refusals are keyed texts.
template <class Op>
auto write_with_access(VaultGrant& grant, const config::AppConfig& cfg, Op&& op)
    -> std::invoke_result_t<Op&, const Folder&> {
  using R = std::invoke_result_t<Op&, const Folder&>;
  std::optional<R> out;
  Status st = detail::write_with_access(grant, cfg, [&](const Folder& folder) { out.emplace(op(folder)); });
  if (!st) return err(std::move(st).error());
  return std::move(*out);
}

// What a settings write stores for the folder: the chosen folder and its
// bookmark, unchanged. A typed folder is never taken.
std::pair<std::string, std::optional<std::string>> after_save(const config::AppConfig& cfg,
                                                              std::string_view typed_folder);

// The settings view's sentence about the notes folder (keyed text).
std::string storage_sentence(std::string_view vault_dir, const GrantState& state);

// The keyed sentence for a bookmark error.
std::string bookmark_sentence(const BookmarkError& e);

}  // namespace korvanel::vault
