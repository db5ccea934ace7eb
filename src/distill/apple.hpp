// The on-device model path: the transcript is cut into sections of about
// 1,100 words, each section is asked for a few points with a supporting
// quotation, sections that give no points keep their captions in the note,
// and a last request writes the title and summary from the collected points.
// Every model request goes through the four C functions of the bridge module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "config/failure.hpp"
#include "distill/prompts.hpp"
#include "transcript/transcript.hpp"

namespace korvanel::distill::apple {

// Reply codes as this path sees them.
inline constexpr int32_t kAnswer = 0;
inline constexpr int32_t kDeclined = 1;
inline constexpr int32_t kTooLong = 2;
inline constexpr int32_t kLanguage = 3;
inline constexpr int32_t kFailed = 4;

inline constexpr std::size_t kSectionWords = 1100;

struct Reply {
  int32_t code = kFailed;
  std::string text;
};

using Section = std::span<const transcript::Segment>;
using Body = Result<std::string, failure::Failure>;
// Points text (possibly empty), none (no points), or a failure.
using SectionOutcome = Result<std::optional<std::string>, failure::Failure>;

// The note body for the plan; checks the module's status and the plan's
// languages before any model request. Blocks the calling task.
Body distill(const transcript::Transcript& t, const NotePlan& plan);
// The whole pipeline for one note language.
Body one(std::string_view code, const transcript::Transcript& t);
// The points of one section; halves a section the model finds too long.
SectionOutcome section_points(std::string_view code, Section section, const transcript::Transcript& t);

// One model request on a thread that may block; codes 1-3 drop their text,
// unknown codes become 4.
Reply respond(std::string_view instructions, std::string_view prompt);

namespace ffi {
// The blocking call through the C interface (NULs removed from both texts).
Reply respond(std::string_view instructions, std::string_view prompt);
// Copies a text returned by the module (lossy UTF-8) and releases it.
std::string take(char* text);
}  // namespace ffi

// The language codes the model writes, in the module's order.
std::vector<std::string> languages();
// "in French", or "in the language the transcript is in" for "" and "?".
std::string writes_in(std::string_view code);
std::vector<Section> sections(Section segments, std::size_t limit);
// Normalises a model answer into "- point || QUOTE: quote" lines.
std::string keep_points(std::string_view text);
std::string clean_quote(std::string_view text);

std::string section_instructions(std::string_view code);
std::string title_instructions(std::string_view code);

}  // namespace korvanel::distill::apple
