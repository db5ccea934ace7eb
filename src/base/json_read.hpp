// Reading outside JSON in one pass, with a say over keys given twice.
//
// The library's DOM parser keeps the last of two equal keys without a word,
// and its parse callback, the usual way to notice them, rescans the parent
// array at the end of every object: a transcript of 150,000 segments then
// takes minutes. This reader builds the value from the library's SAX events,
// asks the caller's rule only when an object meets a key it already holds,
// and never quotes the input in its errors (a body may hold a secret, or be
// megabytes long): line and column are enough.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace korvanel::jsonread {

// Where an object sits: the keys leading to it from the outermost value,
// an array element written as "[]". The outermost object has an empty path.
using Path = std::vector<std::string_view>;

enum class Repeat { refuse, keep_later };

// Decides what a key given twice in the object at `path` does: refuse the
// text, or let the later value replace the earlier one.
using RepeatRule = std::function<Repeat(const Path& path, std::string_view key)>;

// Every repeat refuses the text.
Repeat refuse_every_repeat(const Path&, std::string_view);

struct Position {
  std::size_t line = 1, column = 1;
};

struct Fault {
  // "duplicate field `key` at line 3, column 9", or the reader's own text
  // ("parse error at line 1, column 5: syntax error while parsing value -
  // invalid literal; expected ..."), never holding bytes of the input.
  std::string text;
  // The key given twice, when that is the fault; empty otherwise.
  std::string repeated_key;
  // Where the reader stopped (for a repeat: the end of the second key).
  Position where;
};

// Reads one JSON value; only white space may follow it.
Result<nlohmann::json, Fault> parse(std::string_view text, const RepeatRule& rule = refuse_every_repeat);

// Line and column (1-based, counted in bytes) of a byte offset.
Position position_at(std::string_view text, std::size_t offset);

// Where the key of the outermost object named `key` ends (its last
// occurrence), or line 1, column 1 when it is not there. For error messages:
// it reads the text again, so call it only once something has failed.
Position top_key_position(std::string_view text, std::string_view key);

// " at line L, column C".
std::string at(Position p);

}  // namespace korvanel::jsonread
