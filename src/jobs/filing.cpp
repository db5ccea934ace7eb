/*
 * Runs four commands that end in a note on disk, a new queue row or a note shown in the file
 * manager. The two that write a note load the settings first and do the writing in a callback
 * given to vault::write_with_access. A failed step returns its error at once, so a history row is
 * recorded, or a note revealed, only after the steps before it succeeded.
 */
#include "jobs/filing.hpp"

#include "base/text.hpp"
#include "config/msg.hpp"
#include "jobs/intake.hpp"
#include "notes/lookup.hpp"
#include "notes/scan.hpp"
#include "notes/writers.hpp"
#include "transcript/capfile.hpp"

namespace korvanel::jobs {

namespace fs = std::filesystem;

Result<std::string> file_transcript(const config::SettingsFile& settings, vault::VaultGrant& grant,
                                    queue::Queue& queue, std::string_view name, std::string_view text) {
  // Text that does not parse is refused before the settings or the folder are touched, so it
  // leaves neither a note nor a history row.
  auto parsed = capfile::parse(name, text);
  if (!parsed) return err(std::move(parsed).error());
  auto cfg = config::load(settings);
  if (!cfg) return err(std::move(cfg).error());
  // A reference into parsed, which must stay whole until the history row has taken its title.
  const transcript::Transcript& t = parsed->transcript;
  const bool timed = capfile::is_timed(parsed->kind);
  auto written = vault::write_with_access(grant, *cfg, [&](const vault::Folder& folder) {
    return notes::write_file_note(folder, t, name, timed);
  });
  if (!written) return err(std::move(written).error());
  // The history row is recorded after the folder lock is released.
  queue.record(queue::QueueItem::filed_file(queue::new_id(), std::string(name), t.title,
                                                 text::lossy_utf8(written->string())));
  return notes::file_name_text(*written);
}

Result<queue::QueueItem> enqueue_captions(queue::Queue& queue, std::string_view url) {
  auto link = checked_link(url);
  if (!link) return err(std::move(link).error());
  // No provider or model is set, because captions_job reads neither from the row.
  auto row = queue::QueueItem::with_selection(queue::new_id(), *link, std::nullopt, std::nullopt);
  row.mode = queue::Mode::captions;
  return queue.enqueue(std::move(row));
}

Status file_sample_note(const config::SettingsFile& settings, vault::VaultGrant& grant, shell::Shell& shell) {
  auto cfg = config::load(settings);
  if (!cfg) return err(std::move(cfg).error());
  auto written = vault::write_with_access(grant, *cfg, [](const vault::Folder& folder) {
    return notes::write_sample_note(folder);
  });
  if (!written) return err(std::move(written).error());
  return shell.reveal_path(written->string());
}

Status reveal_note(const config::SettingsFile& settings, vault::VaultGrant& grant, shell::Shell& shell,
                   const queue::Queue& queue, std::string_view id) {
  // The path is returned by value, so nothing points into the rows once read_rows ends. An unknown
  // id and a row without a note both give an empty result and the same refusal.
  const auto note_path = queue.read_rows([id](const std::vector<queue::QueueItem>& rows) {
    for (const auto& row : rows)
      if (row.id == id) return row.note_path;
    return std::optional<std::string>();
  });
  if (!note_path) return err(i18n::msg("err.lib.row_has_no_note").text());
  auto note = notes::note_to_reveal(settings, grant, *note_path);
  if (!note) return err(std::move(note).error());
  return shell.reveal_path(note->string());
}

}  // namespace korvanel::jobs
