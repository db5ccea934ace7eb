// The settings file "config.json", and the plain file access for "queue.json".
//
// There is no settings object in memory between uses: every user calls
// `load`, changes its own copy and calls `save`. A change that must not lose
// a concurrent change goes through `update`, which holds the process-wide
// settings lock from the load to the save.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "config/paths.hpp"
#include "config/provider.hpp"
#include "config/settings_lock.hpp"

namespace korvanel::config {

// UTC time with nanosecond precision ("first_run").
using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

Timestamp now_utc();
// RFC 3339 in UTC with the suffix Z; a fraction only when not zero, with 3, 6
// or 9 digits: "2026-12-16T11:15:42Z", "2026-12-16T11:15:42.500Z".
std::string format_rfc3339(Timestamp t);
// Any RFC 3339 date-time (offset Z or +hh:mm / -hh:mm), converted to UTC.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

// The model of a new record and of a file without "model".
std::string default_model();

struct AppConfig {
  Provider provider = Provider::anthropic;
  // A key an earlier version kept in the file in plain text. Written back only
  // while key_move_failure is set (so a key the store refused is not lost).
  std::string api_key;
  std::string model = default_model();
  std::map<std::string, std::string> last_models;
  std::string vault_dir;
  std::optional<std::string> vault_bookmark;  // Base64 folder bookmark
  std::string ui_language;                    // "" follows the system
  NoteLanguage note_language = NoteLanguage::video;
  Timestamp first_run = now_utc();
  std::set<std::string> ai_consent;
  std::string pairing_code;
  bool tour_seen = false;
  // Not stored: the error of the last failed move of the legacy key.
  std::optional<std::string> key_move_failure;
};

// The text of "config.json" for a record: keys in byte order, two-space
// indentation, no final newline.
std::string settings_text(const AppConfig& cfg);
// Reads the text of "config.json" strictly (duplicate keys, wrong types,
// unknown providers, a missing "first_run" and trailing text are refused);
// unknown keys are skipped. The error is the reader's message with its line
// and column.
Result<AppConfig> parse_settings(std::string_view text);

// The settings store: where "config.json" is. It holds nothing else; every
// use reads or rewrites the file.
struct SettingsFile {
  Paths paths;
};

// Reads "config.json" (creating it with the defaults when missing, and moving
// a legacy plaintext key into the credential store).
Result<AppConfig> load(const SettingsFile& settings);
// Rewrites "config.json" whole from the record (atomically, mode 0600).
Status save(const SettingsFile& settings, const AppConfig& cfg);

// One read-modify-write of the settings under the settings lock (load and
// save take it too): load, run edit on the record, save. An error of any step ends it; when edit fails
// nothing is saved.
Status update(const SettingsFile& settings, const std::function<Status(AppConfig&)>& edit);

// "queue.json": the value as it stands (an empty array when the file is
// missing), and its atomic rewrite. No lock of their own.
Result<nlohmann::json> load_queue(const Paths& paths);
Status save_queue(const Paths& paths, const nlohmann::json& value);
// The same file access for a caller that reads and writes the JSON text
// itself (the job queue, whose history grows without bound): the text, or
// none when the file does not exist; and the atomic rewrite from text.
Result<std::optional<std::string>> load_queue_text(const Paths& paths);
Status save_queue_text(const Paths& paths, std::string_view text);

// Parses JSON text strictly: an object holding the same key twice is refused,
// as is anything but white space after the value. The error is the reader's
// message, naming line and column, never the bytes read.
Result<nlohmann::json> parse_json_strict(std::string_view text);

}  // namespace korvanel::config
