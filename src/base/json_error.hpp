// The text of a JSON reader's error for messages the user may see.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvanel::text {

// A JSON reader exception's message without its "[json.exception.parse_error.101] "
// tag; what is left names the position ("parse error at line 1, column 1: ...").
std::string json_error_text(std::string_view what);
std::string json_error_text(const std::exception& e);

// The compact text of a value as dump() writes it (invalid UTF-8 replaced),
// cut at max_code_points: what an error may quote of a tree from outside.
// Only that much is written, however large the tree.
std::string json_excerpt(const nlohmann::json& value, std::size_t max_code_points);

}  // namespace korvanel::text
