/*
 * Turns a folder into a small byte record that can be kept as Base64 text and later checked
 * against the file system. capture() writes a four-byte mark, the inode number and the path;
 * resolve() reads them back and calls the folder stale when the path no longer leads to that
 * inode. A stale result is still returned, with its path, but access() refuses it. Guards handed
 * out by access() are counted for the whole process.
 */
#include "vault/bookmark.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/files.hpp"
#include "base/text.hpp"

namespace korvanel::vault {

namespace {

constexpr uint8_t kMagic[4] = {'K', 'V', 'B', 0x01};
constexpr std::size_t kHeader = 4 + 8;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::atomic<int> g_open_accesses{0};

int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

BookmarkError not_ours() {
  return {BookmarkError::Kind::Resolve, "not a folder bookmark made on this system"};
}

}  // namespace

Result<AccessGuard, BookmarkError> Resolved::access() const {
  if (stale) return err(BookmarkError{BookmarkError::Kind::Stale, ""});
  return AccessGuard(this);
}

AccessGuard::AccessGuard(const Resolved* resolved) : resolved_(resolved) { ++g_open_accesses; }

// The moved-from guard is emptied so that its destructor leaves the count alone; one access is
// counted down once, however often its guard is moved.
AccessGuard::AccessGuard(AccessGuard&& other) noexcept : resolved_(other.resolved_) {
  other.resolved_ = nullptr;
}

AccessGuard::~AccessGuard() {
  if (resolved_ != nullptr) --g_open_accesses;
}

int open_access_count() { return g_open_accesses.load(); }

Result<Bookmark, BookmarkError> Bookmark::capture(std::string_view folder) {
  const std::string path = text::lossy_utf8(folder);
  if (path.empty() || path.front() != '/') {
    return err(BookmarkError{BookmarkError::Kind::Capture, "not an absolute path: " + path});
  }
  // The path as the user chose it, links in it followed: a folder reached
  // through a link (one in a synced folder, say) keeps that path, and the
  // inode is the folder's own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return err(BookmarkError{BookmarkError::Kind::Capture, files::io_error_text(errno)});
  }
  if (!S_ISDIR(st.st_mode)) {
    return err(BookmarkError{BookmarkError::Kind::Capture, files::io_error_text(ENOTDIR)});
  }
  std::vector<uint8_t> bytes(kMagic, kMagic + 4);
  const uint64_t inode = st.st_ino;
  // Lowest byte first, whatever the machine's own order: inode 258 is stored as 02 01 and six zero
  // bytes. resolve() reads it back the same way.
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(inode >> (8 * i)));
  bytes.insert(bytes.end(), path.begin(), path.end());
  return Bookmark(std::move(bytes));
}

std::string Bookmark::to_base64() const {
  std::string out;
  out.reserve((bytes_.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes_.size(); i += 3) {
    // Three bytes make 24 bits, cut into four groups of six: a record's first three bytes, 4B 56
    // 42, become 18, 53, 25 and 2, written "S1ZC".
    const uint32_t v = (uint32_t{bytes_[i]} << 16) | (uint32_t{bytes_[i + 1]} << 8) | bytes_[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes_.size() - i;
  if (rest == 1) {
    const uint32_t v = uint32_t{bytes_[i]} << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const uint32_t v = (uint32_t{bytes_[i]} << 16) | (uint32_t{bytes_[i + 1]} << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Judges the Base64 form alone, not the record inside: an empty text gives an empty bookmark,
// which resolve() then refuses.
Result<Bookmark, BookmarkError> Bookmark::from_base64(std::string_view text) {
  const BookmarkError bad{BookmarkError::Kind::NotBase64, ""};
  const std::string_view s = text::trim(text);
  if (s.size() % 4 != 0) return err(bad);
  std::vector<uint8_t> out;
  out.reserve(s.size() / 4 * 3);
  for (std::size_t i = 0; i < s.size(); i += 4) {
    const bool last = i + 4 == s.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s[i + k];
      // Padding counts only in the last two places of the last group; anywhere else "=" goes on to
      // the checks below and is refused.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return err(bad);  // a character after padding
      v[k] = b64_value(c);
      if (v[k] < 0) return err(bad);
    }
    const uint32_t n = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    out.push_back(static_cast<uint8_t>(n >> 16));
    // "QQ==" gives n = 0x410000 and the byte 41; "QR==" gives 0x411000 and is refused, so a byte
    // has just one padded spelling.
    if (pad == 2) {
      if ((n & 0xFFFF) != 0) return err(bad);  // unused bits must be zero
      break;
    }
    out.push_back(static_cast<uint8_t>(n >> 8));
    if (pad == 1) {
      if ((n & 0xFF) != 0) return err(bad);
      break;
    }
    out.push_back(static_cast<uint8_t>(n));
  }
  return Bookmark(std::move(out));
}

Result<Resolved, BookmarkError> Bookmark::resolve() const {
  // The record must hold at least one byte after the header, so that path.front() below has
  // something to read.
  if (bytes_.size() <= kHeader || std::memcmp(bytes_.data(), kMagic, 4) != 0) return err(not_ours());
  uint64_t inode = 0;
  for (int i = 0; i < 8; ++i) inode |= uint64_t{bytes_[4 + i]} << (8 * i);
  std::string path(bytes_.begin() + kHeader, bytes_.end());
  // stat() would stop at a NUL and look up a shorter path than the one returned.
  if (path.front() != '/' || path.find('\0') != std::string::npos) return err(not_ours());
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // The folder is gone from where it was chosen: renamed, moved or deleted,
    // or a link on the way names nothing now.
    return Resolved{std::move(path), inode, true};
  }
  if (!S_ISDIR(st.st_mode)) {
    return err(BookmarkError{BookmarkError::Kind::Resolve, "resolved to something that is not a folder"});
  }
  // Another folder at the path, or the path's link now names another one.
  const bool stale = static_cast<uint64_t>(st.st_ino) != inode;
  return Resolved{std::move(path), inode, stale, static_cast<uint64_t>(st.st_dev)};
}

}  // namespace korvanel::vault
