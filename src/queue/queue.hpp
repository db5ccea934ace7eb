// The job queue: the rows in insertion order behind one lock, the worker
// loop's wake signal, the claim rule and the settling rule. Every change
// rewrites "queue.json" from a copy taken under the lock, after releasing it;
// changes made while a write goes on share the next one, and each is on disk
// when its call returns.
// The queue's work that needs higher modules (link intake, the caption route,
// the job recipe and worker loop: jobs::enqueue_link, jobs::run_pipeline)
// lives in src/jobs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/rt.hpp"
#include "config/paths.hpp"
#include "config/provider.hpp"
#include "queue/item.hpp"
#include "queue/outcome.hpp"

namespace korvanel::queue {

inline constexpr std::size_t kMaxNonLocal = 5;
inline constexpr std::size_t kMaxLocal = 1;
inline constexpr int64_t kFirstBackoffMs = 20'000;
inline constexpr int64_t kLaterBackoffMs[3] = {60'000, 180'000, 540'000};
inline constexpr uint32_t kLastRetriedAttempt = 4;
inline constexpr std::chrono::milliseconds kLongestWait{60'000};

// A local job is a distill row whose provider (its own, else the default) is
// ollama or apple; every other row, captions rows included, is non-local.
bool is_local_job(const QueueItem& row, config::Provider default_provider);

// The back-off after a transient failure of the given attempt, or none when
// that failure is final.
std::optional<int64_t> backoff_ms(uint32_t attempts);

// The position of the row to claim next under the limits, or none.
std::optional<std::size_t> next_claimable(const std::vector<QueueItem>& rows, int64_t now_ms,
                                          config::Provider default_provider);

class Queue {
 public:
  using Clock = std::function<int64_t()>;  // Unix ms

  // A queue written to "queue.json" of `paths` after every change; a success
  // is entered in the rating log there.
  Queue(config::Paths paths, std::vector<QueueItem> rows = {}, Clock clock = unix_ms_now);
  // A queue without files: it lives in memory only (tests).
  explicit Queue(std::vector<QueueItem> rows = {}, Clock clock = unix_ms_now);
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Reads "queue.json"; rows left working become queued. An unreadable file
  // is moved aside to "queue.json.unreadable-<unix ms>" before anything can
  // overwrite it; when that fails the queue is kept in memory only.
  static std::shared_ptr<Queue> load(config::Paths paths, Clock clock = unix_ms_now);

  // Appends the row, writes the file, raises the wake signal.
  QueueItem enqueue(QueueItem row);
  // Appends a finished row and writes the file; no wake.
  void record(QueueItem row);
  // Marks the next claimable row working and counts its attempt.
  std::optional<QueueItem> claim(int64_t now_ms, config::Provider default_provider);
  // Applies a job's outcome to the first row with the id (if any). A success
  // is entered in the rating log first, outside the row lock.
  void settle(const std::string& id, const Outcome& outcome);
  // Puts the first row with the id back to queued and raises the wake
  // signal. A row that is working is left alone (its job still runs).
  void retry_now(const std::string& id);
  // Drops every row with the id.
  void remove(const std::string& id);
  std::vector<QueueItem> snapshot() const;
  // What fn answers from the rows, read under the row lock: an answer about
  // a few rows without a copy of the whole history. fn only reads; it must
  // not write a file, wait or take another lock.
  template <class Fn>
  auto read_rows(Fn&& fn) const {
    std::lock_guard lock(rows_mu_);
    return fn(std::as_const(rows_));
  }
  // The rows in their command-result form as compact text
  // (rows_command_text), with the number of the change it shows. The page
  // asks for it every second over a history that is never pruned, so the
  // text is kept and handed out again until a row changes, and two answers
  // of one queue with the same version are the same text.
  struct Text {
    std::shared_ptr<const std::string> json;  // never null
    uint64_t version = 0;
  };
  Text snapshot_text() const;

  // How long the worker loop may sleep: until the earliest due retry among
  // waiting rows whose kind has a free slot, at most 60 s.
  std::chrono::milliseconds sleep_for(int64_t now_ms,
                                      config::Provider default_provider = config::Provider::anthropic) const;

  rt::WakeSignal& wake() { return wake_; }
  int64_t now_ms() const { return clock_(); }
  // True when "queue.json" could not be read and could not be moved aside:
  // this run keeps the queue in memory only.
  bool memory_only() const { return memory_only_; }

 private:
  // Numbers a change made under the row lock; write(change) then puts it on
  // disk, unless a write that took its copy later has already done so.
  uint64_t change_locked();
  void write(uint64_t change);

  const std::optional<config::Paths> paths_;  // none: memory only

  mutable std::mutex rows_mu_;
  std::vector<QueueItem> rows_;
  uint64_t next_seq_ = 1;
  // The text of snapshot_text and the next_seq_ it was written at. Every
  // change is numbered, so while next_seq_ stays, no row has changed.
  mutable std::shared_ptr<const std::string> text_;
  mutable uint64_t text_seq_ = 0;

  // Held for a whole write, the copy taken inside it; the row lock is taken
  // after it, never before.
  std::mutex write_mu_;
  uint64_t written_seq_ = 0;  // the newest change on disk

  rt::WakeSignal wake_;
  Clock clock_;
  bool memory_only_ = false;
};

}  // namespace korvanel::queue
