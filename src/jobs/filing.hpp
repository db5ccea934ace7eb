// Commands that file notes or queue captions-only work, and the one that
// shows a queue row's note: the notes module's commands that need the queue,
// so they live here, above both the notes and the queue.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "config/settings.hpp"
#include "queue/item.hpp"
#include "queue/queue.hpp"
#include "shell/shell.hpp"
#include "vault/grant.hpp"

namespace korvanel::jobs {

// Command file_transcript: parses a caption file (or pasted text), writes its
// captions note under the grant and records a finished history row. Answers
// the note's file name.
Result<std::string> file_transcript(const config::SettingsFile& settings, vault::VaultGrant& grant,
                                    queue::Queue& queue, std::string_view name, std::string_view text);

// Command enqueue_captions: queues a captions-only job for a video link.
Result<queue::QueueItem> enqueue_captions(queue::Queue& queue, std::string_view url);

// Command file_sample_note: files the sample note (once) and reveals it.
Status file_sample_note(const config::SettingsFile& settings, vault::VaultGrant& grant, shell::Shell& shell);

// Command reveal_note: shows the note of the queue row `id` in the file
// manager. Only a note directly in the notes folder is shown, whichever
// spelling of the folder's path the row holds; any other path (the queue
// file can be edited by hand) is refused as not in the notes folder.
Status reveal_note(const config::SettingsFile& settings, vault::VaultGrant& grant, shell::Shell& shell,
                   const queue::Queue& queue, std::string_view id);

}  // namespace korvanel::jobs
