// Small helpers shared by the fuzz targets: the input as text, and its
// first line or byte used to choose among a reader's variants.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace korvanel::fuzz {

inline std::string_view text_of(const uint8_t* data, std::size_t size) {
  return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

// The first line (without its line break) and everything after it.
inline std::pair<std::string_view, std::string_view> first_line(std::string_view text) {
  const auto nl = text.find('\n');
  if (nl == std::string_view::npos) return {text, std::string_view()};
  return {text.substr(0, nl), text.substr(nl + 1)};
}

// The first byte modulo `count` (0 for an empty input) and the rest.
inline std::pair<std::size_t, std::string_view> choice(std::string_view text, std::size_t count) {
  if (text.empty()) return {0, text};
  return {static_cast<unsigned char>(text[0]) % count, text.substr(1)};
}

// An HTTP answer as a reader of a service gets it: the first line is the
// status (200 when it is no number), the rest the body.
struct Answer {
  long status = 200;
  std::string body;
};
inline Answer answer_of(std::string_view text) {
  const auto [line, body] = first_line(text);
  Answer a;
  a.body = std::string(body);
  long status = 0;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), status);
  if (ec == std::errc() && end == line.data() + line.size()) a.status = status;
  return a;
}

}  // namespace korvanel::fuzz
