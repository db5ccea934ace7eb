// Caption files chosen by the user or pasted text: WebVTT, SubRip or plain
// text read into a transcript record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "transcript/transcript.hpp"

namespace korvanel::capfile {

// vtt and srt are the timed kinds.
enum class Kind { vtt, srt, plain };

// "vtt", "srt" or "plain".
std::string_view kind_name(Kind kind);
inline bool is_timed(Kind kind) { return kind != Kind::plain; }

struct Parsed {
  transcript::Transcript transcript;
  Kind kind = Kind::plain;
};

// Reads a caption file's whole text; name is the file name as given (its
// ending, stem and the error use it). The only error is the keyed text of
// "err.capfile.empty" naming the file.
Result<Parsed> parse(std::string_view name, std::string_view text);

// The kind of a file from its name and (line-end normalised) text.
Kind detect_kind(std::string_view name, std::string_view text);

// The cues of a timed file's normalised text, as segments.
std::vector<transcript::Segment> cues(std::string_view text);

// "00:01:02.5" -> 62500; none for a malformed stamp.
std::optional<uint64_t> stamp_ms(std::string_view stamp);

// Blocks of plain text separated by blank lines, squashed, at 0 ms.
std::vector<transcript::Segment> paragraphs(std::string_view text);

}  // namespace korvanel::capfile
