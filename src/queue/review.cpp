/*
 * Decides whether now is the moment to ask for a review, and records the ask. The queue's rows are
 * read first and reduced to one flag; the remaining conditions are then checked and the ask
 * entered inside a single update, so two threads cannot both pass on the same log. The request
 * follows after the log's lock is released, so one that fails still counts as an ask.
 */
#include "queue/review.hpp"

#include <algorithm>

#include "base/diag.hpp"
#include "base/version.hpp"
#include "queue/rating.hpp"

namespace korvanel::rating {

namespace {

// There is no store on this system: the review prompt does nothing.
Status request_review() { return {}; }

bool idle_and_last_done(const std::vector<queue::QueueItem>& rows) {
  const queue::QueueItem* last = nullptr;
  for (const auto& r : rows) {
    if (r.status == queue::Status::queued || r.status == queue::Status::working ||
        r.status == queue::Status::waiting)
      return false;
    // On equal finish times the later row wins; with no finished row, last stays null and the
    // answer is no.
    if (r.finished_at && (!last || *r.finished_at >= *last->finished_at)) last = &r;
  }
  return last && last->status == queue::Status::done;
}

}  // namespace

bool rating_moment(const config::Paths& paths, const queue::Queue& queue, int64_t now_s) {
  // Read first: the queue's lock is never held with the rating log's.
  const bool idle = queue.read_rows(idle_and_last_done);
  const std::string version = app_version();
  const bool ask = update(paths, [&](RatingLog& log) {
    if (!idle) return false;
    // An ask exactly a year old no longer counts.
    const auto recent = std::count_if(log.asked.begin(), log.asked.end(),
                                      [&](int64_t a) { return now_s - a < kYearSeconds; });
    if (recent >= 3) return false;
    if (std::find(log.versions.begin(), log.versions.end(), version) != log.versions.end()) return false;
    if (log.filed.size() < 10 || distinct_days(log.filed) < 3) return false;
    log.record_ask(now_s, version);
    return true;
  });
  if (ask) {
    if (auto st = request_review(); !st)
      diag::line("the rating request failed: the review request was refused (" + st.error() + ")");
  }
  return ask;
}

bool rating_moment(const config::Paths& paths, const queue::Queue& queue) {
  return rating_moment(paths, queue, queue.now_ms() / 1000);
}

}  // namespace korvanel::rating
