// Video links: the video id inside whatever link form the video site or a
// share button produced, and the watch address the system writes itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvanel::transcript {

// The video site's web front door: watch pages and the player interface.
inline constexpr std::string_view kVideoWebHost = "www.youtube.com";
// The host of the site's short share links (its path is the bare id). Only a
// marker when reading links.
inline constexpr std::string_view kVideoShortHost = "youtu.be";

// True for exactly 11 characters of A-Z, a-z, 0-9, "-" and "_".
bool is_video_id(std::string_view text);

// The video id in a link or a bare id; none when the text holds no
// recognisable id. Callers report none as "err.transcript.not_a_link".
std::optional<std::string> parse_video_id(std::string_view text);

// "https://" + web host + "/watch?v=" + id.
std::string watch_address(std::string_view id);
// The watch address with a moment: "&t=" + whole seconds + "s" appended.
std::string watch_address_at(std::string_view id, uint64_t seconds);

}  // namespace korvanel::transcript
