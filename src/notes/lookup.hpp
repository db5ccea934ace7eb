// Finding a note already filed for a video or a caption file, and the note
// commands built on it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "config/settings.hpp"
#include "vault/grant.hpp"

namespace korvanel::notes {

// The front-matter block of a note text (between the opening "---" line and
// the next line starting with "---"), or nothing.
std::optional<std::string_view> frontmatter(std::string_view text);

// True when one trimmed line of the block is "tool: Korvanel".
bool is_own_note(std::string_view block);

// The newest of the system's notes in the open folder whose front matter
// names the video (captions notes when captions is set, distilled notes
// otherwise). Every failure reads as "none".
std::optional<std::filesystem::path> find_filed(const vault::Folder& folder, std::string_view video_id,
                                                bool captions);

// The newest of the system's notes filed from the caption file `file_name`.
std::optional<std::filesystem::path> find_filed_file(const vault::Folder& folder,
                                                     std::string_view file_name);

// Looks up the note for a link ("file:<name>" for a filed caption file) under
// the notes-folder grant. An error is a settings failure or the grant's refusal.
Result<std::optional<std::filesystem::path>> find_filed_for(const config::SettingsFile& settings,
                                                            vault::VaultGrant& grant, std::string_view link,
                                                            bool captions);

// The note that `path` names directly in the open folder (a ".md" entry, as
// the lookup lists them), whichever spelling of the folder's path it uses
// (through a link or not): its path under the folder's path text, to hand to
// the file manager. Any other path, one holding a NUL included, is refused
// with err.lib.note_outside; a name the folder no longer holds gives
// err.lib.note_gone.
Result<std::filesystem::path> note_in_folder(const vault::Folder& folder, std::string_view path);

// note_in_folder under the notes-folder grant, as find_filed_for asks; a
// settings failure or the grant's refusal is the error.
Result<std::filesystem::path> note_to_reveal(const config::SettingsFile& settings, vault::VaultGrant& grant,
                                             std::string_view path);

// Command filed_note: the file name of the note found, or nothing (never fails).
std::optional<std::string> filed_note(const config::SettingsFile& settings, vault::VaultGrant& grant,
                                      std::string_view url, bool captions);

// Command open_filed_note: the note found in the notes folder; the command
// then has the shell open it with its default application.
Result<std::filesystem::path> note_to_open(const config::SettingsFile& settings, vault::VaultGrant& grant,
                                           std::string_view url, bool captions);

}  // namespace korvanel::notes
