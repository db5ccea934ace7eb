// Direct caption fetch from the video site: watch page, player key, player
// record as the site's Android app, one caption track, its document, and the
// chapters. No retries of its own: failures say whether retrying can help.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "config/failure.hpp"
#include "transcript/transcript.hpp"

namespace korvanel::transcript {

// Blocks the calling thread (a job task) for up to three requests. The
// origin of the watch page and player requests is endpoints' video origin
// when set (tests), else "https://" + the web host.
Result<Transcript, failure::Failure> fetch(std::string_view link);

// The text between the end of marker's first occurrence and the next double
// quote; none when the marker is absent or no quote follows.
std::optional<std::string_view> str_after(std::string_view text, std::string_view marker);

// The caption track to use from the caption track list object: a hand-made
// track in the automatic track's language, else the automatic track, else the
// default of the default audio track, else the first. Null when none.
const nlohmann::json* pick_track(const nlohmann::json& renderer);

}  // namespace korvanel::transcript
