/*
 * Takes a trimmed text as a bare id if it has that form, else looks for an id behind the known
 * link markers; the watch addresses are built by plain joining.
 */
#include "transcript/video_id.hpp"

#include <array>

#include "base/text.hpp"

namespace korvanel::transcript {

namespace {

bool is_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

bool is_video_id(std::string_view text) {
  if (text.size() != 11) return false;
  for (char c : text)
    if (!is_id_char(c)) return false;
  return true;
}

std::optional<std::string> parse_video_id(std::string_view text) {
  const std::string_view s = text::trim(text);
  if (is_video_id(s)) return std::string(s);

  // Kept in a named string because the array below holds only views, which must not outlive their
  // text.
  const std::string short_marker = std::string(kVideoShortHost) + "/";
  const std::array<std::string_view, 6> markers = {"watch?v=", short_marker, "/shorts/",
                                                    "/live/",   "/embed/",    "&v="};
  // Only the first occurrence of each marker counts; a failed candidate moves
  // on to the next marker.
  for (std::string_view marker : markers) {
    const auto at = s.find(marker);
    if (at == std::string_view::npos) continue;
    std::string_view rest = s.substr(at + marker.size());
    // Cuts off what follows the id: "youtu.be/abcdefghijk?t=5" leaves "abcdefghijk". Without a
    // stop character, stop is npos and substr takes the whole rest. The id check then refuses a
    // candidate of any other length.
    const auto stop = rest.find_first_of("#&/?");
    const std::string_view candidate = rest.substr(0, stop);
    if (is_video_id(candidate)) return std::string(candidate);
  }
  return std::nullopt;
}

std::string watch_address(std::string_view id) {
  std::string out = "https://";
  out += kVideoWebHost;
  out += "/watch?v=";
  out += id;
  return out;
}

std::string watch_address_at(std::string_view id, uint64_t seconds) {
  return watch_address(id) + "&t=" + std::to_string(seconds) + "s";
}

}  // namespace korvanel::transcript
