/*
 * Gives queue rows their text ids, their starting values and their unique-looking keys. Statuses
 * and modes are turned into ids and parsed back, with an unknown id giving no value so that the
 * caller decides. Both row builders share one path: a filed row starts as a queued one and is then
 * overwritten as finished. Row ids come from the system's random source, with the clock as a
 * fallback.
 */
#include "queue/item.hpp"

#include <sys/random.h>

#include <cerrno>
#include <chrono>

#include "base/text.hpp"

namespace korvanel::queue {

std::string_view status_id(Status s) {
  switch (s) {
    case Status::queued: return "queued";
    case Status::working: return "working";
    case Status::waiting: return "waiting";
    case Status::done: return "done";
    case Status::failed: return "failed";
  }
  // Reached only by a value outside the enumeration; with no default case above, compilers can
  // warn when a new status is not handled.
  return "queued";
}

std::optional<Status> parse_status(std::string_view id) {
  if (id == "queued") return Status::queued;
  if (id == "working") return Status::working;
  if (id == "waiting") return Status::waiting;
  if (id == "done") return Status::done;
  if (id == "failed" || id == "error") return Status::failed;
  return std::nullopt;
}

std::string_view mode_id(Mode m) { return m == Mode::captions ? "captions" : "distill"; }

std::optional<Mode> parse_mode(std::string_view id) {
  if (id == "distill") return Mode::distill;
  if (id == "captions") return Mode::captions;
  return std::nullopt;
}

int64_t unix_ms_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

QueueItem QueueItem::with_selection(std::string id, std::string url,
                                    std::optional<config::Provider> provider,
                                    std::optional<std::string> model) {
  QueueItem row;
  row.id = std::move(id);
  row.url = std::move(url);
  row.status = Status::queued;
  row.mode = Mode::distill;
  row.provider = provider;
  // Trimming serves the test only: " m " is stored with its spaces.
  if (model && !text::trim(*model).empty()) row.model = std::move(model);
  row.created_at = unix_ms_now();
  return row;
}

QueueItem QueueItem::filed_file(std::string id, const std::string& file_name, std::string title,
                                std::string note_path) {
  QueueItem row = with_selection(std::move(id), "file:" + file_name, std::nullopt, std::nullopt);
  // Done from the start, so the worker loop, which claims only queued or waiting rows, passes it
  // over.
  row.status = Status::done;
  row.mode = Mode::captions;
  row.title = std::move(title);
  row.note_path = std::move(note_path);
  row.finished_at = row.created_at;
  return row;
}

namespace {

// One call may deliver fewer bytes than asked or be interrupted by a signal, so it loops until the
// buffer is full; any other error gives up.
bool system_random(unsigned char* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::getrandom(buf + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

std::string new_id_with(const std::function<bool(unsigned char*, std::size_t)>& fill) {
  unsigned char bytes[8];
  if (fill(bytes, sizeof bytes)) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    id.reserve(16);
    for (unsigned char b : bytes) {
      // High half first: byte 0xA7 gives "a7".
      id.push_back(kHex[b >> 4]);
      id.push_back(kHex[b & 0xF]);
    }
    return id;
  }
  // The system clock counts nanoseconds in a signed 64-bit integer here, so
  // the count always fits.
  using namespace std::chrono;
  const int64_t n = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  // "t" is no hex digit, so a clock id can never equal a random one.
  return "t" + std::to_string(n);
}

std::string new_id() { return new_id_with(system_random); }

}  // namespace korvanel::queue
