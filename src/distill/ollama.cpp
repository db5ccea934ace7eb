/*
 * Downloads a model through the local Ollama server and tracks the progress, and supplies the
 * recommended model and some messages about the runtime. ollama_pull claims the tracker and starts
 * a thread; download streams the answer, ProgressLines cuts it into lines, and Pull::apply_line
 * folds each line into the state. Pulls guards that state with a mutex, since the download thread
 * writes it while ollama_pull_status reads copies. A pull must be begun before it can be updated,
 * and it has to end with done set, or the next one is refused.
 */
#include "distill/ollama.hpp"

#include <unistd.h>

#include "base/diag.hpp"
#include "base/json_read.hpp"
#include "base/net.hpp"
#include "base/rt.hpp"
#include "base/text.hpp"
#include "config/msg.hpp"
#include "distill/providers.hpp"

namespace korvanel::ollama {

namespace {

using nlohmann::json;

std::string keyed(const char* key) { return i18n::msg(key).text(); }

// A JSON value that is a non-negative integer.
std::optional<uint64_t> unsigned_of(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return std::nullopt;
}

}  // namespace

nlohmann::ordered_json to_json(const Recommended& r) {
  nlohmann::ordered_json j;
  j["model"] = r.model;
  j["size"] = r.size;
  j["download_url"] = r.download_url;
  j["memory_gb"] = r.memory_gb ? nlohmann::ordered_json(*r.memory_gb) : nlohmann::ordered_json(nullptr);
  j["min_memory_gb"] = r.min_memory_gb;
  return j;
}

// sysconf returns -1 for a value it cannot supply, which becomes "unknown" here. Both factors are
// widened before the multiplication so that it is done in 64 bits.
std::optional<uint64_t> installed_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return std::nullopt;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

// Rounds up to whole units of 2^30 bytes: 17179869184 gives 16, and 16000000000 gives 14 plus 1
// for the remainder, so 15. Zero counts as unknown.
std::optional<uint64_t> memory_gb(std::optional<uint64_t> bytes) {
  if (!bytes || *bytes == 0) return std::nullopt;
  return (*bytes >> 30) + ((*bytes & ((uint64_t{1} << 30) - 1)) ? 1 : 0);
}

Recommended recommended(std::optional<uint64_t> memory_bytes) {
  return {std::string(kRecommendedModel), "9.5 GB",
          std::string(providers::info(config::Provider::ollama).key_url), memory_gb(memory_bytes), kMinMemoryGb};
}

Recommended recommended() { return recommended(installed_memory()); }

// Folds one progress line into the state. Blank lines and lines that are not JSON objects change
// nothing. An error ends the pull at once and leaves the last status text in place.
void Pull::apply_line(std::string_view line) {
  line = text::trim(line);
  if (line.empty()) return;
  const auto read = jsonread::parse(line, jsonread::keep_every_later);
  if (!read || !read->is_object()) return;
  const json& j = *read;
  if (auto e = j.find("error"); e != j.end() && e->is_string()) {
    error = e->get<std::string>();
    done = true;
    return;
  }
  if (auto s = j.find("status"); s != j.end() && s->is_string()) {
    status = s->get<std::string>();
    if (status == "success") done = true;
  }
  // The counters change only on a line that has a total. If such a line has no completed count, it
  // is set to 0, so a new part does not inherit the progress of the one before.
  if (auto t = unsigned_of(j, "total")) {
    total = *t;
    completed = unsigned_of(j, "completed").value_or(0);
  }
}

// Chunks can end in the middle of a line or of a UTF-8 character, so bytes wait in pending_ until
// their newline arrives and are decoded as a whole line. Feeding "ab\ncd" passes on "ab\n" and
// keeps "cd" for the next chunk or for rest.
void ProgressLines::feed(std::string_view chunk, const std::function<void(const std::string&)>& line) {
  pending_.append(chunk);
  std::size_t start = 0;
  for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1)
    line(text::lossy_utf8(std::string_view(pending_).substr(start, nl + 1 - start)));
  pending_.erase(0, start);
}

std::string ProgressLines::rest() const { return text::lossy_utf8(pending_); }

nlohmann::ordered_json to_json(const Pull& p) {
  nlohmann::ordered_json j;
  j["model"] = p.model;
  j["status"] = p.status;
  j["completed"] = p.completed;
  j["total"] = p.total;
  j["done"] = p.done;
  j["error"] = p.error ? nlohmann::ordered_json(*p.error) : nlohmann::ordered_json(nullptr);
  return j;
}

// The test and the claim happen under one lock, so two callers cannot both start a download. A
// pull that is done, whether it succeeded or failed, is replaced.
Status Pulls::begin(const std::string& model) {
  std::lock_guard lock(mu_);
  if (pull_ && !pull_->done) return err(keyed("err.ollama.already_downloading"));
  pull_ = Pull{model, keyed("ollama.starting"), 0, 0, false, std::nullopt};
  return {};
}

std::optional<Pull> Pulls::snapshot() const {
  std::lock_guard lock(mu_);
  return pull_;
}

// The change runs while mu_ is held, so it should be short and work through its argument; the
// other methods here lock mu_ too. Before the first begin, nothing happens.
void Pulls::update(const std::function<void(Pull&)>& change) {
  std::lock_guard lock(mu_);
  if (pull_) change(*pull_);
}

void Pulls::fail(const std::string& error) {
  update([&](Pull& p) {
    p.error = error;
    p.done = true;
  });
}

void download(Pulls& pulls, const std::string& model) {
  ProgressLines lines;     // the success stream, cut into lines
  std::string refusal;     // body of an answer that is not a success
  long status = 0;         // status of the response whose body is arriving
  auto success = [&] { return status >= 200 && status <= 299; };

  net::Request r;
  r.method = "POST";
  r.url = providers::ollama_root() + "/api/pull";
  r.headers = {{"Content-Type", "application/json"}};
  r.body = json{{"model", model}}.dump(-1, ' ', false, json::error_handler_t::replace);
  // A new status means that another response begins, for instance after a redirect. Lines and
  // refusal text of the previous one are dropped so that they do not mix with the new body.
  r.on_status = [&](long s) {
    status = s;
    lines.clear();
    refusal.clear();
  };
  r.on_data = [&](std::string_view chunk) {
    if (!success()) {
      refusal.append(chunk);
      return true;
    }
    lines.feed(chunk, [&](const std::string& line) { pulls.update([&](Pull& p) { p.apply_line(line); }); });
    return true;
  };

  try {
    auto res = net::send(r);
    if (!res) {
      const net::Error& e = res.error();
      // With a success status the download had begun and then broke off, which gets a different
      // message from a refusal or from a request that never got an answer.
      if (e.status && *e.status >= 200 && *e.status <= 299)
        pulls.fail(i18n::msg("err.ollama.download_stopped").var("error", e).text());
      else if (e.status)  // a refusal whose body could not be read: no detail
        pulls.fail(i18n::msg("err.ollama.download_refused")
                       .var("status", i18n::HttpStatus{*e.status})
                       .var("detail", "")
                       .text());
      else if (e.is_connect())
        pulls.fail(keyed("err.ollama.not_running_list"));
      else
        pulls.fail(i18n::msg("err.ollama.download_not_started").var("error", e).text());
      return;
    }
    if (res->status < 200 || res->status > 299) {
      const std::string detail(text::trim(text::lossy_utf8(refusal)));
      pulls.fail(i18n::msg("err.ollama.download_refused")
                     .var("status", i18n::HttpStatus{res->status})
                     .var("detail", detail)
                     .text());
      return;
    }
    // The last line may come without a newline, in which case feed has not passed it on. It has to
    // be applied before done is tested, because it can be the one that reports success.
    const std::string last = lines.rest();
    pulls.update([&](Pull& p) {
      p.apply_line(last);
      // A stream can end cleanly without reporting success or an error. That counts as incomplete,
      // and setting done frees the tracker for another try.
      if (!p.done) {
        p.error = keyed("err.ollama.download_incomplete");
        p.done = true;
      }
    });
  } catch (const std::exception& e) {
    // Whatever happens, the tracker must not stay busy for the rest of the run.
    diag::line(std::string("ollama download failed: ") + e.what());
    pulls.fail(i18n::msg("err.ollama.download_not_started").var("error", e.what()).text());
  }
}

Status ollama_pull(const std::shared_ptr<Pulls>& pulls, const std::string& model) {
  const std::string name(text::trim(model));
  if (name.empty()) return err(keyed("err.lib.no_model_named"));
  // Claiming the tracker before the thread starts means that a status query right after this call
  // already shows the new pull. The thread holds its own shared_ptr, so the tracker outlives a
  // caller that lets go of it.
  if (auto begun = pulls->begin(name); !begun) return begun;
  // If no thread can be started, the call still returns success; the failure is recorded in the
  // tracker and shows up in ollama_pull_status.
  if (!rt::spawn("korvanel-pull", [pulls, name] { download(*pulls, name); }))
    pulls->fail(i18n::msg("err.ollama.download_not_started").var("error", "no thread").text());
  return {};
}

// Gives JSON null until a first pull has begun. Afterwards the last pull stays visible, even when
// finished, until another replaces it.
nlohmann::ordered_json ollama_pull_status(const Pulls& pulls) {
  auto p = pulls.snapshot();
  return p ? to_json(*p) : nlohmann::ordered_json(nullptr);
}

std::string too_big_row(std::string_view model, std::string_view said) {
  return i18n::msg("err.ollama.too_big_row")
      .var("model", model)
      .var("said", said)
      .var("gb", kMinMemoryGb)
      .text();
}

std::string not_loaded_row(std::string_view model) {
  return i18n::msg("err.ollama.not_loaded_row").var("model", model).var("recommended", kRecommendedModel).text();
}

}  // namespace korvanel::ollama
