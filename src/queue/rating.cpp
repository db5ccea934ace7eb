/*
 * Keeps the rating log, from JSON text to a struct and back to disk. The header's update ties the
 * steps together: under file_lock it calls read, lets the caller change the log in memory, then
 * calls write_log. Neither read nor write_log takes the lock, so code that pairs them by hand must
 * hold it across both. A log that cannot be read or understood counts as empty, and a failed write
 * leaves only a diagnostic line.
 */
#include "queue/rating.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "base/diag.hpp"
#include "base/json_read.hpp"
#include "base/files.hpp"
#include "config/paths.hpp"

namespace korvanel::rating {

void RatingLog::record_ask(int64_t now_s, const std::string& version) {
  asked.push_back(now_s);
  // An ask exactly kYearSeconds old goes; rating_moment counts asks by the same boundary.
  std::erase_if(asked, [now_s](int64_t a) { return now_s - a >= kYearSeconds; });
  if (std::find(versions.begin(), versions.end(), version) == versions.end()) versions.push_back(version);
}

void RatingLog::record_filed(int64_t unix_ms) {
  filed.push_back(unix_ms / 1000);
  // The front goes, where the oldest entries lie: with 201 entries, end() - 200 is begin() + 1, so
  // one is dropped.
  if (filed.size() > kMaxFiled) filed.erase(filed.begin(), filed.end() - kMaxFiled);
}

std::size_t distinct_days(const std::vector<int64_t>& filed) {
  std::set<int64_t> days;
  for (int64_t s : filed) {
    // Division rounds toward zero: -1 / 86,400 is 0 with remainder -1, and the step below moves it
    // to day -1, apart from day 0.
    int64_t day = s / 86'400;
    if (s % 86'400 < 0) --day;  // floor for times before 1970
    days.insert(day);
  }
  return days.size();
}

namespace {

using json = nlohmann::json;

bool read_ints(const json& v, std::vector<int64_t>& out) {
  if (!v.is_array()) return false;
  for (const auto& e : v) {
    // Unsigned comes first because is_number_integer also holds for unsigned values, and one above
    // INT64_MAX would turn negative in the cast.
    if (e.is_number_unsigned()) {
      if (e.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
      out.push_back(static_cast<int64_t>(e.get<uint64_t>()));
    } else if (e.is_number_integer()) {
      out.push_back(e.get<int64_t>());
    } else {
      return false;
    }
  }
  return true;
}

bool read_texts(const json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return false;
  for (const auto& e : v) {
    if (!e.is_string()) return false;
    out.push_back(e.get<std::string>());
  }
  return true;
}

}  // namespace

RatingLog parse(std::string_view text) {
  // An object naming one key twice is refused (the DOM parser would keep
  // the last silently).
  const auto parsed = jsonread::parse(text);
  if (!parsed) return {};
  const json& v = *parsed;
  RatingLog log;
  bool ok = true;
  if (v.is_object()) {
    if (auto it = v.find("asked"); it != v.end()) ok = ok && read_ints(*it, log.asked);
    if (auto it = v.find("versions"); it != v.end()) ok = ok && read_texts(*it, log.versions);
    if (auto it = v.find("filed"); it != v.end()) ok = ok && read_ints(*it, log.filed);
  } else if (v.is_array() && v.size() == 3) {
    ok = read_ints(v[0], log.asked) && read_texts(v[1], log.versions) && read_ints(v[2], log.filed);
  } else {
    ok = false;
  }
  // A list that failed halfway has left entries in log, so the whole log is given up rather than
  // returned in part.
  return ok ? log : RatingLog{};
}

std::string to_text(const RatingLog& log) {
  nlohmann::ordered_json o;
  o["asked"] = log.asked;
  o["versions"] = log.versions;
  o["filed"] = log.filed;
  return o.dump(2, ' ', false, json::error_handler_t::replace);
}

std::mutex& file_lock() {
  static std::mutex mu;
  return mu;
}

RatingLog read(const config::Paths& paths) {
  auto dir = config::data_dir(paths);
  if (!dir) return {};
  auto text = files::read_file(*dir / "rating.json", 16 * 1024 * 1024);
  if (!text) return {};
  return parse(*text);
}

void write_log(const config::Paths& paths, const RatingLog& log) {
  auto dir = config::data_dir(paths);
  if (!dir) {
    diag::line("could not write rating.json: " + dir.error());
    return;
  }
  if (auto st = files::write_atomic(*dir / "rating.json", to_text(log)); !st)
    diag::line("could not write rating.json: " + st.error());
}

std::optional<std::string> review_page() { return std::nullopt; }

Status open_review_page() { return err("this copy has no store page to rate it on"); }

}  // namespace korvanel::rating
