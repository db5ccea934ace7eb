// The two JSON forms of a row: the command-result form (keys in field order)
// and the form of "queue.json" (keys in byte order), and the all-or-nothing
// reader of the file form.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "queue/item.hpp"

namespace korvanel::queue {

// Compact command-result form: all sixteen keys in field order, null for none.
nlohmann::ordered_json to_command_json(const QueueItem& row);
nlohmann::ordered_json to_command_json(const std::vector<QueueItem>& rows);

// The command-result form of the rows as compact text, invalid UTF-8
// replaced: equal to to_command_json(rows).dump() with the replacing error
// handler, written directly because the page asks for every row every second.
std::string rows_command_text(const std::vector<QueueItem>& rows);

// File form: all sixteen keys (sorted by nlohmann::json), null for none.
nlohmann::json to_file_json(const QueueItem& row);
nlohmann::json to_file_json(const std::vector<QueueItem>& rows);

// The text of "queue.json": the file form pretty-printed with two spaces per
// level, no final line break. Equal to to_file_json(rows).dump(2), written
// directly because the history is never pruned and is rewritten at every
// change.
std::string rows_file_text(const std::vector<QueueItem>& rows);

// Reads the text of "queue.json" in one pass, without building a JSON tree.
// Any unreadable row makes the whole text unreadable.
Result<std::vector<QueueItem>> rows_from_text(std::string_view text);

// Every row whose id repeats the id of a row before it gets a fresh one from
// make_id, unlike every other row's, so that each command acts on one row of
// a file edited by hand. Answers one diagnostic line per row changed.
std::vector<std::string> give_repeated_ids_fresh(std::vector<QueueItem>& rows,
                                                 const std::function<std::string()>& make_id);

// Reads the content of "queue.json" as a JSON value. Any unreadable row makes the whole value
// unreadable; the error names the row and the problem.
Result<std::vector<QueueItem>> rows_from_json(const nlohmann::json& value);

}  // namespace korvanel::queue
