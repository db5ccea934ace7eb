/*
 * Builds the JSON trees of queue rows, gives repeated ids fresh ones and reads rows from a JSON
 * value. One template, row_json, serves both tree forms, so a member added there appears in each.
 * rows_text.cpp writes the same two forms by hand and has to change along with it. Reading turns
 * the value back into text for rows_from_text, which keeps the row rules in one place.
 */
#include "queue/rows_json.hpp"

#include <limits>
#include <unordered_set>

namespace korvanel::queue {

namespace {

template <class J>
J opt_text(const std::optional<std::string>& v) {
  return v ? J(*v) : J(nullptr);
}
template <class J>
J opt_int(const std::optional<int64_t>& v) {
  return v ? J(*v) : J(nullptr);
}

template <class J>
J source_words_json(const std::optional<SourceWords>& sw) {
  if (!sw) return J(nullptr);
  J o = J::object();
  o["found"] = sw->found;
  o["total"] = sw->total;
  o["missed"] = sw->missed;
  return o;
}

// Both forms carry the same members; only the key order differs, which the
// JSON type decides (ordered_json keeps this insertion order).
template <class J>
J row_json(const QueueItem& r) {
  J o = J::object();
  o["id"] = r.id;
  o["url"] = r.url;
  o["status"] = status_id(r.status);
  o["title"] = opt_text<J>(r.title);
  o["note_path"] = opt_text<J>(r.note_path);
  o["fetched_by"] = opt_text<J>(r.fetched_by);
  o["fell_back"] = r.fell_back;
  o["source_words"] = source_words_json<J>(r.source_words);
  o["last_error"] = opt_text<J>(r.last_error);
  o["attempts"] = r.attempts;
  o["next_attempt_at"] = opt_int<J>(r.next_attempt_at);
  o["provider"] = r.provider ? J(config::provider_id(*r.provider)) : J(nullptr);
  o["model"] = opt_text<J>(r.model);
  o["created_at"] = opt_int<J>(r.created_at);
  o["finished_at"] = opt_int<J>(r.finished_at);
  o["mode"] = mode_id(r.mode);
  return o;
}

}  // namespace

nlohmann::ordered_json to_command_json(const QueueItem& row) { return row_json<nlohmann::ordered_json>(row); }

nlohmann::ordered_json to_command_json(const std::vector<QueueItem>& rows) {
  auto a = nlohmann::ordered_json::array();
  // The JSON type has no reserve of its own; get_ref reaches the vector inside, so appending does
  // not regrow it.
  a.get_ref<nlohmann::ordered_json::array_t&>().reserve(rows.size());
  for (const auto& r : rows) a.push_back(to_command_json(r));
  return a;
}

nlohmann::json to_file_json(const QueueItem& row) { return row_json<nlohmann::json>(row); }

nlohmann::json to_file_json(const std::vector<QueueItem>& rows) {
  auto a = nlohmann::json::array();
  a.get_ref<nlohmann::json::array_t&>().reserve(rows.size());
  for (const auto& r : rows) a.push_back(to_file_json(r));
  return a;
}

std::vector<std::string> give_repeated_ids_fresh(std::vector<QueueItem>& rows,
                                                 const std::function<std::string()>& make_id) {
  // Two passes: all ids are gathered before the first fresh one is made, so a new id cannot clash
  // with a row further down. For ids a, b, a, a the positions 2 and 3 are repeats, and the first a
  // keeps its id.
  std::unordered_set<std::string> ids;
  std::vector<std::size_t> repeats;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!ids.insert(rows[i].id).second) repeats.push_back(i);
  std::vector<std::string> lines;
  for (const std::size_t i : repeats) {
    std::string id = make_id();
    while (!ids.insert(id).second) id = make_id();  // unlike any id in the file, earlier or later
    // Quoted as JSON: the id comes from the file and may hold anything.
    const std::string was = nlohmann::json(rows[i].id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Counted from 1, as in the reader's error messages. The line is built before the fresh id is
    // moved into the row.
    lines.push_back("queue.json: row " + std::to_string(i + 1) + " repeats the id " + was +
                    " of an earlier row; it now has the id \"" + id + "\"");
    rows[i].id = std::move(id);
  }
  return lines;
}

Result<std::vector<QueueItem>> rows_from_json(const nlohmann::json& value) {
  // Without the replacing handler, invalid UTF-8 in the value would make dump throw instead of
  // giving a Result.
  return rows_from_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace korvanel::queue
