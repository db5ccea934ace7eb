// Direct caption fetch from the video site: watch page, player key, player
// record as the site's Android app, one caption track, its document, and the
// chapters. No retries of its own: failures say whether retrying can help.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "config/failure.hpp"
#include "transcript/transcript.hpp"

namespace korvanel::transcript {

// Blocks the calling thread (a job task) for up to three requests. The
// origin of the watch page and player requests is endpoints' video origin
// when set (tests), else "https://" + the web host.
Result<Transcript, failure::Failure> fetch(std::string_view link);

// The player key in a watch page (the marker's text up to its closing quote).
std::optional<std::string_view> player_key(std::string_view page);

// What the player record gives: the transcript without segments and
// chapters, the chosen track's caption address as the record writes it, and
// the parsed record (its description holds chapter lines).
struct PlayerReading {
  Transcript transcript;
  std::string caption_url;
  nlohmann::json player;
};

// Reads the player record's text for video `id`; `url` (the request's
// address) names the record in a parse failure. Every failure is permanent
// but the unparsable record's.
Result<PlayerReading, failure::Failure> read_player(std::string_view id, std::string_view text,
                                                    const std::string& url);

// The segments of a caption document's bytes (decoded lossily): XML when it
// starts with "<", else JSON events. Empty documents and documents without a
// segment fail permanently.
Result<std::vector<Segment>, failure::Failure> read_caption_document(std::string_view bytes);

// The text between the end of marker's first occurrence and the next double
// quote; none when the marker is absent or no quote follows.
std::optional<std::string_view> str_after(std::string_view text, std::string_view marker);

// The caption track to use from the caption track list object: a hand-made
// track in the automatic track's language, else the automatic track, else the
// default of the default audio track, else the first. Null when none.
const nlohmann::json* pick_track(const nlohmann::json& renderer);

}  // namespace korvanel::transcript
