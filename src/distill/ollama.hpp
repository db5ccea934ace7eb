// The local model runtime: the recommended model against the installed
// memory, and model downloads into the local server, one at a time, with
// progress read from its newline-delimited JSON stream.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace korvanel::ollama {

inline constexpr std::string_view kRecommendedModel = "gemma4:e4b";
inline constexpr uint64_t kMinMemoryGb = 16;

struct Recommended {
  std::string model;
  std::string size;
  std::string download_url;
  std::optional<uint64_t> memory_gb;
  uint64_t min_memory_gb = kMinMemoryGb;
};
nlohmann::ordered_json to_json(const Recommended& r);

// The installed memory in bytes; nothing when it cannot be read.
std::optional<uint64_t> installed_memory();
// Ceiling of bytes / 2^30; nothing for 0 or unknown.
std::optional<uint64_t> memory_gb(std::optional<uint64_t> bytes);
// Body of the command ollama_recommended (memory injected for tests).
Recommended recommended(std::optional<uint64_t> memory_bytes);
Recommended recommended();

// The progress of one download.
struct Pull {
  std::string model;
  std::string status;  // keyed "ollama.starting" at first, then the server's
  uint64_t completed = 0;
  uint64_t total = 0;
  bool done = false;
  std::optional<std::string> error;

  // Applies one progress line of the server (empty or non-JSON lines are
  // ignored).
  void apply_line(std::string_view line);
};
nlohmann::ordered_json to_json(const Pull& p);

// The progress stream cut into lines as its bytes arrive (a line may span
// chunks); each line is decoded lossily as UTF-8.
class ProgressLines {
 public:
  // Calls line for every line that chunk completes, line break included.
  void feed(std::string_view chunk, const std::function<void(const std::string&)>& line);
  // The bytes after the last line break: the last line once the stream ended.
  std::string rest() const;
  void clear() { pending_.clear(); }

 private:
  std::string pending_;
};

// The tracker of the one download of this run, made by start-up.
class Pulls {
 public:
  // Starts tracking a download, or refuses with err.ollama.already_downloading
  // while one runs.
  Status begin(const std::string& model);
  std::optional<Pull> snapshot() const;
  // Applies a change under the lock when a download is tracked.
  void update(const std::function<void(Pull&)>& change);
  // Records why the download ended badly and marks it done.
  void fail(const std::string& error);

 private:
  mutable std::mutex mu_;
  std::optional<Pull> pull_;
};

// The download itself: POST /api/pull and the progress stream. Blocks; always
// leaves the tracked Pull done.
void download(Pulls& pulls, const std::string& model);

// Body of the command ollama_pull: trims the model, begins tracking and starts
// the download on a worker thread (which shares the tracker); answers at once.
Status ollama_pull(const std::shared_ptr<Pulls>& pulls, const std::string& model);
// Body of the command ollama_pull_status: the Pull as JSON, or null.
nlohmann::ordered_json ollama_pull_status(const Pulls& pulls);

// Keyed texts for the local runtime's own failures while distilling.
std::string too_big_row(std::string_view model, std::string_view said);
std::string not_loaded_row(std::string_view model);

}  // namespace korvanel::ollama
