// Folder bookmarks: a remembered notes folder that can be found again in a
// later run, and noticed when it was renamed, moved or replaced.
//
// Bytes: "KVB" 0x01, the folder's inode (u64 little-endian), the absolute
// path's bytes. Stored Base64 in the settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace korvanel::vault {

struct BookmarkError {
  enum class Kind { NotSupported, Capture, Resolve, Stale, AccessDenied, NotBase64 };
  Kind kind = Kind::Resolve;
  std::string reason;  // Capture and Resolve only: plain text for the user
  bool operator==(const BookmarkError&) const = default;
};

class AccessGuard;

// A resolved bookmark: where the folder is now, and whether the bookmark no
// longer points at the folder it was made for. The inode is the bookmark's;
// the device is where the folder was found while resolving (0 when it was
// not), so that the folder can be told from another one each time it is
// opened.
struct Resolved {
  std::string path;
  uint64_t inode = 0;
  bool stale = false;
  uint64_t device = 0;

  // Opens access for one folder operation; a stale bookmark is refused.
  Result<AccessGuard, BookmarkError> access() const;
};

// Proof that access to a resolved folder is open; dropping it closes access.
class AccessGuard {
 public:
  AccessGuard(AccessGuard&& other) noexcept;
  AccessGuard& operator=(AccessGuard&&) = delete;
  AccessGuard(const AccessGuard&) = delete;
  ~AccessGuard();

 private:
  friend struct Resolved;
  explicit AccessGuard(const Resolved* resolved);
  const Resolved* resolved_;
};

// Accesses open right now in the process (each open needs one close).
int open_access_count();

class Bookmark {
 public:
  Bookmark() = default;
  explicit Bookmark(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // Bookmarks an existing folder given by its absolute path.
  static Result<Bookmark, BookmarkError> capture(std::string_view folder);
  // Canonical padded Base64 text; white space around it is ignored on reading.
  static Result<Bookmark, BookmarkError> from_base64(std::string_view text);
  std::string to_base64() const;

  Result<Resolved, BookmarkError> resolve() const;

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace korvanel::vault
