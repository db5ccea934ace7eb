// The rating log "rating.json" and the decision to ask for a review.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "config/paths.hpp"

namespace korvanel::rating {

inline constexpr int64_t kYearSeconds = 31'536'000;
inline constexpr std::size_t kMaxFiled = 200;

struct RatingLog {
  std::vector<int64_t> asked;         // Unix s, oldest first
  std::vector<std::string> versions;  // in the order first asked
  std::vector<int64_t> filed;         // Unix s, oldest first, at most 200

  // Records an ask at now: drops asks a year old or older, remembers version.
  void record_ask(int64_t now_s, const std::string& version);
  // Appends a filed note at the given Unix ms, keeping the last 200.
  void record_filed(int64_t unix_ms);
  bool operator==(const RatingLog&) const = default;
};

// The lenient reader: anything unreadable is the empty log.
RatingLog parse(std::string_view text);
// Pretty JSON, keys asked, versions, filed; no final line break.
std::string to_text(const RatingLog& log);

// The number of different UTC days among the entries.
std::size_t distinct_days(const std::vector<int64_t>& filed);

// The lock around every read-modify-write of "rating.json".
std::mutex& file_lock();

// The log from "rating.json" of the data directory, or the empty log. Never
// fails.
RatingLog read(const config::Paths& paths);

// Read, change, write back under the lock; a write failure is a diagnostic
// line only. Answers the change's result.
template <class F>
auto update(const config::Paths& paths, F&& change) -> decltype(change(std::declval<RatingLog&>()));

void write_log(const config::Paths& paths, const RatingLog& log);

// This copy has no store page: review_page answers none and
// open_review_page fails with a plain text.
std::optional<std::string> review_page();
Status open_review_page();

template <class F>
auto update(const config::Paths& paths, F&& change) -> decltype(change(std::declval<RatingLog&>())) {
  std::lock_guard lock(file_lock());
  RatingLog log = read(paths);
  if constexpr (std::is_void_v<decltype(change(log))>) {
    change(log);
    write_log(paths, log);
  } else {
    auto result = change(log);
    write_log(paths, log);
    return result;
  }
}

}  // namespace korvanel::rating
