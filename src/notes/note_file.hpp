// Rules every note file shares: front-matter quoting, the capture date, file
// naming, and creating a file without ever writing over an existing one.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "vault/folder.hpp"

namespace korvanel::notes {

// A double-quoted front-matter value. Backslashes and double quotes are
// escaped; line breaks, tabs and other control characters are escaped too
// (\n, \r, \t, \uXXXX), so no title can end the front-matter block, and so
// is every character outside YAML's printable set (U+FFFE, U+FFFF), so every
// YAML reader takes the note.
std::string yaml_quote(std::string_view text);

// True when yaml_quote would write a character of text as \n, \r, \t or
// \uXXXX: such a text cannot stand bare on a front-matter line.
bool has_yaml_escapes(std::string_view text);

// The file-name slug of a title: lower-case ASCII letters, digits and single
// hyphens, at most 60 characters, never empty ("untitled").
std::string slugify(std::string_view title);

// Writes content whole under a hidden temporary name in the open folder, then
// names it "<stem>.md", or the first free of "<stem>-2.md", "<stem>-3.md", ...
// when an entry of any kind holds that one: a note is whole under its name or absent, and an
// existing entry is never written over nor followed. Temporaries that killed
// writers left in the folder are removed first. Every step is relative to the
// open folder. Answers the note's path under the folder's path text; errors
// are err.notes.write with the system's error text.
Result<std::filesystem::path> create_note(const vault::Folder& folder, std::string_view stem,
                                          std::string_view content);

// Writes content the same way under the one name `name`: false when an entry
// exists there already (nothing is written).
Result<bool> create_exclusive(const vault::Folder& folder, std::string_view name, std::string_view content);

// Today's local date as "YYYY-MM-DD": the capture date of a note.
std::string capture_date();

// Replaces the clock behind capture_date (tests pin the date so written notes
// are stable). An empty function restores the local clock.
void set_date_source(std::function<std::string()> source);

}  // namespace korvanel::notes
