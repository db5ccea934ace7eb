#include "queue/queue.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/diag.hpp"
#include "base/files.hpp"
#include "config/settings.hpp"
#include "queue/rating.hpp"
#include "queue/rows_json.hpp"

namespace korvanel::queue {

bool is_local_job(const QueueItem& row, config::Provider default_provider) {
  if (row.mode != Mode::distill) return false;
  return config::is_local(row.provider.value_or(default_provider));
}

std::optional<int64_t> backoff_ms(uint32_t attempts) {
  if (attempts <= 1) return kFirstBackoffMs;
  if (attempts <= kLastRetriedAttempt) return kLaterBackoffMs[attempts - 2];
  return std::nullopt;
}

namespace {

bool claimable(const QueueItem& r, int64_t now_ms) {
  if (r.status == Status::queued) return true;
  return r.status == Status::waiting && (!r.next_attempt_at || *r.next_attempt_at <= now_ms);
}

struct Running {
  std::size_t local = 0, non_local = 0;
};

Running count_running(const std::vector<QueueItem>& rows, config::Provider default_provider) {
  Running n;
  for (const auto& r : rows)
    if (r.status == Status::working) ++(is_local_job(r, default_provider) ? n.local : n.non_local);
  return n;
}

}  // namespace

std::optional<std::size_t> next_claimable(const std::vector<QueueItem>& rows, int64_t now_ms,
                                          config::Provider default_provider) {
  const Running n = count_running(rows, default_provider);
  const bool local_free = n.local < kMaxLocal;
  const bool non_local_free = n.non_local < kMaxNonLocal;
  if (!local_free && !non_local_free) return std::nullopt;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    if (!claimable(r, now_ms)) continue;
    if (is_local_job(r, default_provider) ? local_free : non_local_free) return i;
  }
  return std::nullopt;
}

Queue::Queue(config::Paths paths, std::vector<QueueItem> rows, Clock clock)
    : paths_(std::move(paths)), rows_(std::move(rows)), clock_(std::move(clock)) {}

Queue::Queue(std::vector<QueueItem> rows, Clock clock) : rows_(std::move(rows)), clock_(std::move(clock)) {}

std::shared_ptr<Queue> Queue::load(config::Paths paths, Clock clock) {
  std::vector<QueueItem> rows;
  bool memory_only = false;
  auto text = config::load_queue_text(paths);
  std::string problem;
  if (!text) {
    problem = text.error();
  } else if (*text) {
    if (auto read = rows_from_text(**text); !read)
      problem = read.error();
    else
      rows = std::move(*read);
  }
  if (!problem.empty()) {
    // Keep what could not be read: move it aside before any change rewrites
    // the file. When even that fails, this run must not touch the file.
    auto dir = config::data_dir(paths);
    if (!dir) {
      // Nothing can be read or written there; every change tries again.
      diag::line("queue.json could not be read: " + problem);
    } else {
      const auto from = *dir / "queue.json";
      const auto to = *dir / ("queue.json.unreadable-" + std::to_string(clock()));
      if (std::rename(from.c_str(), to.c_str()) == 0) {
        diag::line("queue.json could not be read (" + problem + "); moved aside to " + to.string());
      } else {
        const int e = errno;
        if (e == ENOENT) {
          // Nothing on disk to keep (the data directory itself failed).
          diag::line("queue.json could not be read: " + problem);
        } else {
          diag::line("queue.json could not be read (" + problem + ") nor moved aside (" +
                     files::io_error_text(e) + "); the queue is kept in memory for this run");
          memory_only = true;
        }
      }
    }
  }
  for (auto& r : rows)
    if (r.status == Status::working) r.status = Status::queued;
  for (const auto& line : give_repeated_ids_fresh(rows, new_id)) diag::line(line);
  auto q = std::make_shared<Queue>(std::move(paths), std::move(rows), std::move(clock));
  q->memory_only_ = memory_only;
  return q;
}

uint64_t Queue::change_locked() { return next_seq_++; }

void Queue::write(uint64_t change) {
  if (!paths_) return;
  std::lock_guard lock(write_mu_);
  // A write that took its copy after this change is on disk: it holds this
  // change, and writing an older copy now would undo what came after.
  if (change <= written_seq_) return;
  if (memory_only_) {
    written_seq_ = change;
    diag::line("queue not persisted: the unreadable queue.json is kept as it is for this run");
    return;
  }
  // The copy is taken now, when this write's turn has come, so that it holds
  // every change made while the previous write went on: those changes find
  // themselves on disk and write nothing. The copy is the file's text, written
  // from the rows under their lock. At 10,000 rows that holds the lock about
  // 4 ms where a copy of the rows would hold it 2 ms, but the text would then
  // still have to be written from the copy: 6 ms of work and twice the memory
  // for each write instead of 4 ms.
  std::string text;
  {
    std::lock_guard rows(rows_mu_);
    written_seq_ = next_seq_ - 1;
    try {
      text = rows_file_text(rows_);
    } catch (const std::exception& e) {
      diag::line(std::string("queue not serialisable: ") + e.what());
      return;
    }
  }
  if (auto st = config::save_queue_text(*paths_, text); !st) diag::line("queue not persisted: " + st.error());
}

QueueItem Queue::enqueue(QueueItem row) {
  uint64_t change;
  {
    std::lock_guard lock(rows_mu_);
    rows_.push_back(row);
    change = change_locked();
  }
  write(change);
  wake_.raise();
  return row;
}

void Queue::record(QueueItem row) {
  uint64_t change;
  {
    std::lock_guard lock(rows_mu_);
    rows_.push_back(std::move(row));
    change = change_locked();
  }
  write(change);
}

std::optional<QueueItem> Queue::claim(int64_t now_ms, config::Provider default_provider) {
  uint64_t change;
  QueueItem claimed;
  {
    std::lock_guard lock(rows_mu_);
    auto pos = next_claimable(rows_, now_ms, default_provider);
    if (!pos) return std::nullopt;
    auto& r = rows_[*pos];
    r.status = Status::working;
    // A hand-edited count at the largest value stays there: wrapping to 0
    // would give the row its retries again.
    if (r.attempts < UINT32_MAX) ++r.attempts;
    r.next_attempt_at.reset();
    claimed = r;
    change = change_locked();
  }
  write(change);
  return claimed;
}

void Queue::settle(const std::string& id, const Outcome& outcome) {
  const int64_t t = clock_();
  if (outcome && paths_) rating::update(*paths_, [t](rating::RatingLog& log) { log.record_filed(t); });
  uint64_t change;
  {
    std::lock_guard lock(rows_mu_);
    auto it = std::find_if(rows_.begin(), rows_.end(), [&](const QueueItem& r) { return r.id == id; });
    if (it != rows_.end()) {
      auto& r = *it;
      if (outcome) {
        const Distilled& d = *outcome;
        r.status = Status::done;
        r.title = d.title;
        r.note_path = d.note_path;
        r.fetched_by = d.fetched_by;
        r.source_words = d.source_words;
        r.fell_back = d.fell_back;
        r.last_error.reset();
        r.next_attempt_at.reset();
        r.finished_at = t;
      } else {
        const failure::Failure& f = outcome.error();
        r.last_error = f.message;
        const auto backoff = f.permanent ? std::nullopt : backoff_ms(r.attempts);
        if (backoff) {
          r.status = Status::waiting;
          r.next_attempt_at = t + *backoff;
        } else {
          r.status = Status::failed;
          r.next_attempt_at.reset();
          r.finished_at = t;
        }
      }
    }
    change = change_locked();
  }
  write(change);
}

void Queue::retry_now(const std::string& id) {
  uint64_t change;
  {
    std::lock_guard lock(rows_mu_);
    auto it = std::find_if(rows_.begin(), rows_.end(), [&](const QueueItem& r) { return r.id == id; });
    if (it != rows_.end()) {
      // Its job still runs; queuing it again would run the job twice.
      if (it->status == Status::working) return;
      it->status = Status::queued;
      it->attempts = 0;
      it->next_attempt_at.reset();
      it->finished_at.reset();
    }
    change = change_locked();
  }
  write(change);
  wake_.raise();
}

void Queue::remove(const std::string& id) {
  uint64_t change;
  {
    std::lock_guard lock(rows_mu_);
    std::erase_if(rows_, [&](const QueueItem& r) { return r.id == id; });
    change = change_locked();
  }
  write(change);
}

std::vector<QueueItem> Queue::snapshot() const {
  std::lock_guard lock(rows_mu_);
  return rows_;
}

Queue::Text Queue::snapshot_text() const {
  // Written under the lock, straight from the rows: that takes about as long
  // as the copy that writing outside it would need, and a change completed
  // before this call is always in the text.
  std::lock_guard lock(rows_mu_);
  if (!text_ || text_seq_ != next_seq_) {
    text_ = std::make_shared<const std::string>(rows_command_text(rows_));
    text_seq_ = next_seq_;
  }
  return {text_, text_seq_};
}

std::chrono::milliseconds Queue::sleep_for(int64_t now_ms, config::Provider default_provider) const {
  std::optional<int64_t> earliest;
  {
    std::lock_guard lock(rows_mu_);
    const Running n = count_running(rows_, default_provider);
    const bool local_free = n.local < kMaxLocal;
    const bool non_local_free = n.non_local < kMaxNonLocal;
    for (const auto& r : rows_) {
      if (r.status != Status::waiting || !r.next_attempt_at) continue;
      // A due row whose kind has no free slot cannot start before a running
      // job ends, and every job end raises the wake signal.
      if (!(is_local_job(r, default_provider) ? local_free : non_local_free)) continue;
      if (!earliest || *r.next_attempt_at < *earliest) earliest = *r.next_attempt_at;
    }
  }
  if (!earliest) return kLongestWait;
  const int64_t wait = std::clamp<int64_t>(*earliest - now_ms, 0, kLongestWait.count());
  return std::chrono::milliseconds(wait);
}

}  // namespace korvanel::queue
