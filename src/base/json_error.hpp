// The text of a JSON reader's error for messages the user may see.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace korvanel::text {

// A JSON reader exception's message without its "[json.exception.parse_error.101] "
// tag; what is left names the position ("parse error at line 1, column 1: ...").
std::string json_error_text(std::string_view what);
std::string json_error_text(const std::exception& e);

// Why an answer body is not readable JSON, quoting nothing of it: "not JSON
// (at byte 12)" for a syntax error, "not JSON (a number out of range)" for a
// number no type holds (1e999), which the reader throws as another error.
std::string not_json_detail(const std::exception& e);

}  // namespace korvanel::text
