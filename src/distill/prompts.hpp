// What every language model is told: the note plan (which language or
// languages a note is written in), the fixed system prompt, the user prompt
// built from a transcript, and the cleaning applied to every answer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/provider.hpp"
#include "transcript/timestamps.hpp"
#include "transcript/transcript.hpp"

namespace korvanel::distill {

// The language plan of one note. Single: one code ("" or "?" mean the
// transcript's own language). Both: the video's language, then the interface
// language; the two always differ.
struct NotePlan {
  enum class Kind { Single, Both };
  Kind kind = Kind::Single;
  std::string first;   // Single: the code; Both: the video's language
  std::string second;  // Both: the interface language; empty for Single

  static NotePlan single(std::string code) { return {Kind::Single, std::move(code), {}}; }
  static NotePlan both(std::string video, std::string interface) {
    return {Kind::Both, std::move(video), std::move(interface)};
  }
  bool is_both() const { return kind == Kind::Both; }
  // The plan's codes in order: one or two.
  std::vector<std::string> codes() const {
    return is_both() ? std::vector<std::string>{first, second} : std::vector<std::string>{first};
  }
  bool operator==(const NotePlan&) const = default;
};

// Reduces both languages to their lower-cased primary subtag and applies the
// note-language choice.
NotePlan note_plan(config::NoteLanguage choice, std::string_view caption_language,
                   std::string_view interface_language);

// The system prompt sent unchanged with every HTTP request (1145 ASCII bytes).
extern const std::string_view SYSTEM;

std::string user_prompt(const transcript::Transcript& t, const NotePlan& plan);

// "German" for "de"; "the language with code sv" for codes without a name
// (compared byte for byte: pass lower-case codes).
std::string language_name(std::string_view code);

// "2:05" below one hour, "1:02:03" from one hour on (the notes write moments
// the same way, so the one definition lives with the transcript).
using transcript::format_ts;

// One line per segment: "[" + format_ts(start) + "] " + text + line feed.
std::string timestamped_lines(std::span<const transcript::Segment> segments);

// True when the lower-cased text holds one of the phrases a model uses to talk
// about itself ("as an ai language model", ...).
bool is_self_talk(std::string_view text);

// Removes a model's talk about itself: lines (other than "> " quotations)
// holding such a phrase lose the sentences that hold it, lines left empty are
// dropped, and runs of blank lines become one.
std::string drop_self_talk(std::string_view text);

// Cuts a text that stopped mid-sentence back to its last complete sentence.
std::string whole_sentences(std::string_view text);

}  // namespace korvanel::distill
