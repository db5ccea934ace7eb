/*
 * Does small string work in a single forward pass per call and keeps no state, so calls need no
 * order.
 */
#include "transcript/clean_text.hpp"

namespace korvanel::transcript {

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (;;) {
    const auto at = s.find(from, pos);
    if (at == std::string_view::npos) break;
    out.append(s.substr(pos, at - pos));
    out.append(to);
    pos = at + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::optional<uint64_t> parse_unsigned(std::string_view s, uint64_t limit) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so n never wraps. With limit 255 and n 25, digit 5 passes (250 /
    // 10 = 25) and digit 6 fails (249 / 10 = 24).
    if (n > (limit - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

void line_feeds_to_spaces(std::string& s) {
  for (char& c : s)
    if (c == '\n') c = ' ';
}

}  // namespace korvanel::transcript
