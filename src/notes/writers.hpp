// The note writers: distilled notes, captions notes of a video, notes of a
// caption file, and the built-in sample note. Each is a plain function of the
// notes folder that vault::write_with_access opened and checked for its
// caller; every file is made relative to that open folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "transcript/transcript.hpp"
#include "vault/folder.hpp"

namespace korvanel::notes {

// Points of a distilled note whose source words were found, out of those sought.
using SourceWordCounts = std::pair<uint32_t, uint32_t>;  // found, total

// Writes a distilled note "<date>-<slug>.md". note_language is one code, or
// "[video, interface]" for a two-language note. Answers the new file's path.
Result<std::filesystem::path> write_note(const vault::Folder& folder, const transcript::Transcript& t,
                                         std::string_view body, std::string_view provider,
                                         std::string_view model, std::string_view note_language,
                                         std::optional<SourceWordCounts> source_words);

// A readable paragraph of captions: where it starts and its text.
struct Paragraph {
  uint64_t start_ms = 0;
  std::string text;
  bool operator==(const Paragraph&) const = default;
};

// Joins timed caption segments into paragraphs: a new paragraph after a
// minute, or after half a minute when the paragraph so far ends a sentence.
std::vector<Paragraph> paragraphs(const std::vector<transcript::Segment>& segments);

// Writes the captions note of a video, "<date>-<slug>-captions.md":
// timestamped paragraphs, grouped under the video's chapters when it has any.
// Empty captions give err.notes.captions_empty before any name is chosen.
Result<std::filesystem::path> write_captions_note(const vault::Folder& folder,
                                                  const transcript::Transcript& t);

// Writes the note of a caption file the user handed over. timed is true for
// WebVTT and SubRip (paragraphs with time labels), false for plain text (one
// block per segment).
Result<std::filesystem::path> write_file_note(const vault::Folder& folder,
                                              const transcript::Transcript& t,
                                              std::string_view file_name, bool timed);

// Files the built-in sample note once as "korvanel-sample-note.md"; an entry
// already there is kept as it is. Answers the note's path.
Result<std::filesystem::path> write_sample_note(const vault::Folder& folder);

// The stored sample note (a complete distilled note).
std::string_view sample_note_text();

}  // namespace korvanel::notes
