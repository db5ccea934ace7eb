// One row of the job queue: a unit of work and, once ended, one entry of the
// history the page shows. Rows are plain values; the store owns the list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/provider.hpp"

namespace korvanel::queue {

enum class Status { queued, working, waiting, done, failed };
enum class Mode { distill, captions };

std::string_view status_id(Status s);
// Accepts the five ids and "error" (read as failed).
std::optional<Status> parse_status(std::string_view id);
std::string_view mode_id(Mode m);
std::optional<Mode> parse_mode(std::string_view id);

// The quote check of a distilled note.
struct SourceWords {
  uint32_t found = 0;
  uint32_t total = 0;
  std::vector<std::string> missed;
  bool operator==(const SourceWords&) const = default;
};

// Field order is the key order of the command-result JSON form.
struct QueueItem {
  std::string id;
  std::string url;
  Status status = Status::queued;
  std::optional<std::string> title;
  std::optional<std::string> note_path;
  std::optional<std::string> fetched_by;  // keyed-message text
  bool fell_back = false;
  std::optional<SourceWords> source_words;
  std::optional<std::string> last_error;  // keyed-message text
  uint32_t attempts = 0;
  std::optional<int64_t> next_attempt_at;  // Unix ms
  std::optional<config::Provider> provider;
  std::optional<std::string> model;
  std::optional<int64_t> created_at;   // Unix ms
  std::optional<int64_t> finished_at;  // Unix ms
  Mode mode = Mode::distill;

  // A new queued distill row created now. A model that is blank (only white
  // space) becomes none; any other model is kept exactly as given.
  static QueueItem with_selection(std::string id, std::string url,
                                  std::optional<config::Provider> provider,
                                  std::optional<std::string> model);
  // A finished captions row for a caption file filed directly: url
  // "file:<name>", done, finished_at equal to created_at.
  static QueueItem filed_file(std::string id, const std::string& file_name, std::string title,
                              std::string note_path);

  bool operator==(const QueueItem&) const = default;
};

// The current time in Unix milliseconds (UTC).
int64_t unix_ms_now();

// A new row id: 8 random bytes as 16 lower-case hex digits; when the random
// source fails, "t" followed by the Unix time in nanoseconds.
std::string new_id();
// The same with the random source given (fill answers false on failure).
std::string new_id_with(const std::function<bool(unsigned char* buf, std::size_t n)>& fill);

}  // namespace korvanel::queue
