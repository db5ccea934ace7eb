// Reading and writing "config.json" and "queue.json".

#include "config/settings.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "base/files.hpp"
#include "base/json_read.hpp"
#include "base/text.hpp"
#include "config/msg.hpp"
#include "config/secrets.hpp"

namespace korvanel::config {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

// Shared by load and save, both of which hold the settings lock and have had data_dir create the
// folder.
Status write_settings(const fs::path& dir, const AppConfig& cfg) {
  if (auto written = files::write_atomic(dir / "config.json", settings_text(cfg)); !written)
    return err(i18n::msg("err.config.write").var("error", written.error()).text());
  return {};
}

}  // namespace

// Takes the settings lock for the whole call, since reading may also write: defaults for a missing
// file, or a rewrite after the legacy key has moved. A failed key move does not fail the load; it
// is reported in key_move_failure.
Result<AppConfig> load(const SettingsFile& settings) {
  auto lock = settings_lock();
  auto dir = data_dir(settings.paths);
  if (!dir) return err(std::move(dir.error()));
  const fs::path file = *dir / "config.json";

  // Only a file that does not exist counts as missing: any other failure to
  // look at it must not lead to the defaults being written over it.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    // errno is saved before other calls can change it.
    const int e = errno;
    if (e != ENOENT)
      return err(i18n::msg("err.config.read").var("error", files::io_error_text(e)).text());
    AppConfig fresh;
    // first_run is the moment the record was made; without this write, the next load would give a
    // later one.
    if (auto saved = write_settings(*dir, fresh); !saved) return err(std::move(saved.error()));
    return fresh;
  }

  auto text = files::read_file(file);
  if (!text) return err(i18n::msg("err.config.read").var("error", text.error().text).text());
  if (!text::valid_utf8(*text))
    return err(i18n::msg("err.config.read").var("error", kNotUtf8).text());
  auto parsed = parse_settings(*text);
  if (!parsed) return err(i18n::msg("err.config.not_json").var("error", parsed.error()).text());
  AppConfig cfg = std::move(*parsed);

  if (!cfg.api_key.empty()) {
    auto store = secrets::store();
    // Retried on each load that finds a key in the file, so a store that was unavailable gets
    // another chance.
    auto moved = secrets::migrate_plaintext(*store, cfg.provider, cfg.api_key);
    if (!moved) {
      cfg.key_move_failure = moved.error();
    } else if (*moved) {
      // key_move_failure is unset here, so the file is written without the key.
      if (auto saved = write_settings(*dir, cfg); saved)
        cfg.api_key.clear();
      else
        cfg.key_move_failure = saved.error();
    }
  }
  return cfg;
}

Status save(const SettingsFile& settings, const AppConfig& cfg) {
  auto lock = settings_lock();
  auto dir = data_dir(settings.paths);
  if (!dir) return err(std::move(dir.error()));
  return write_settings(*dir, cfg);
}

// load and save take the same lock again, which works because it is recursive. edit runs with the
// lock held, so it must not wait for another thread that needs the settings.
Status update(const SettingsFile& settings, const std::function<Status(AppConfig&)>& edit) {
  auto lock = settings_lock();
  auto cfg = load(settings);
  if (!cfg) return err(std::move(cfg.error()));
  // Returns before save, so the edit is dropped; load may still have rewritten the file itself.
  if (auto edited = edit(*cfg); !edited) return edited;
  return save(settings, *cfg);
}

Result<std::optional<std::string>> load_queue_text(const Paths& paths) {
  auto dir = data_dir(paths);
  if (!dir) return err(std::move(dir.error()));
  const fs::path file = *dir / "queue.json";
  struct stat st {};
  // Just ENOENT means "no queue yet". Other stat failures fall through to read_file, whose error
  // is then reported.
  if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) return std::optional<std::string>();
  auto text = files::read_file(file);
  if (!text)
    return err(i18n::msg("err.config.read_queue").var("error", text.error().text).text());
  return std::optional<std::string>(std::move(*text));
}

// The result of load_queue_text has two layers: the first test catches a failed read, the second a
// missing file, which becomes an empty array.
Result<nlohmann::json> load_queue(const Paths& paths) {
  auto content = load_queue_text(paths);
  if (!content) return err(std::move(content.error()));
  if (!*content) return nlohmann::json::array();
  auto parsed = jsonread::parse(**content, jsonread::keep_every_later);
  if (!parsed) return err(i18n::msg("err.config.queue_not_json").var("error", parsed.error().text).text());
  return std::move(parsed).value();
}

// The settings lock is held inside data_dir and released before the write.
Status save_queue_text(const Paths& paths, std::string_view text) {
  auto dir = data_dir(paths);
  if (!dir) return err(std::move(dir.error()));
  if (auto written = files::write_atomic(*dir / "queue.json", text); !written)
    return err(i18n::msg("err.config.write_queue").var("error", written.error()).text());
  return {};
}

Status save_queue(const Paths& paths, const nlohmann::json& value) {
  std::string text;
  try {
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw and the queue would not be saved.
    text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& e) {
    return err(std::string(e.what()));
  }
  return save_queue_text(paths, text);
}

}  // namespace korvanel::config
