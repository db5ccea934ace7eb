/*
 * Fills a buffer from getrandom, turns twelve such bytes into the pairing code, and checks a text
 * for that code's form by length and alphabet.
 */
#include "bridge/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <string>

#include "base/files.hpp"

namespace korvanel::bridge {

Status system_random(std::span<uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      // The signal came before a byte was written, so `done` stands and the same range is asked
      // for again.
      if (errno == EINTR) continue;
      return err(files::io_error_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::string> fresh_pairing_code(const RandomSource& random) {
  uint8_t bytes[12];
  if (Status got = random(bytes); !got) return err("no OS randomness: " + got.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string code;
  code.reserve(24);
  for (uint8_t b : bytes) {
    // High half first, zeros kept: byte 0x0a gives "0a", so twelve bytes make exactly 24 digits.
    code += kHex[b >> 4];
    code += kHex[b & 0x0f];
  }
  return code;
}

bool is_pairing_code(std::string_view text) {
  if (text.size() != 24) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace korvanel::bridge
