// Reading outside JSON in one pass, with a say over keys given twice.
//
// The library's DOM parser keeps the last of two equal keys without a word,
// and its parse callback, the usual way to notice them, rescans the parent
// array at the end of every object: a transcript of 150,000 segments then
// takes minutes. This reader builds the value from the library's SAX events,
// asks the caller's rule only when an object meets a key it already holds,
// and never quotes the input in its errors (a body may hold a secret, or be
// megabytes long): line and column are enough.
//
// Every reader of outside data refuses a text nested deeper than kMaxDepth:
// the library copies, compares and writes a tree by recursion, so a value
// nested a hundred thousand levels deep (200 KB of brackets) would overflow
// the stack of whichever thread touched it next.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace korvanel::jsonread {

// Where an object sits: the keys leading to it from the outermost value,
// an array element written as "[]". The outermost object has an empty path.
using Path = std::vector<std::string_view>;

// No answer, page or file the program reads nests anywhere near this deep.
inline constexpr std::size_t kMaxDepth = 512;

enum class Repeat { refuse, keep_later };

// Decides what a key given twice in the object at `path` does: refuse the
// text, or let the later value replace the earlier one.
using RepeatRule = std::function<Repeat(const Path& path, std::string_view key)>;

// Every repeat refuses the text.
Repeat refuse_every_repeat(const Path&, std::string_view);
// The later value wins, as the library's own parser has it.
Repeat keep_every_later(const Path&, std::string_view);

struct Position {
  std::size_t line = 1, column = 1;
};

struct Fault {
  enum class Kind { syntax, number_out_of_range, too_deep, repeated_key };
  Kind kind = Kind::syntax;
  // "duplicate field `key` at line 3, column 9", or the reader's own text
  // ("parse error at line 1, column 5: syntax error while parsing value -
  // invalid literal; expected ..."), never holding bytes of the input.
  std::string text;
  // The key given twice, when that is the fault; empty otherwise.
  std::string repeated_key;
  // Where the reader stopped (for a repeat: the end of the second key; for
  // nesting: the bracket that goes one level too deep), and its byte offset.
  Position where;
  std::size_t offset = 0;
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

// Why an answer body is not JSON, quoting nothing of it: "not JSON (at byte
// 12)", "not JSON (a number out of range)" or "not JSON (nested deeper than
// 512 levels)".
std::string not_json_detail(const Fault& fault);

// For readers that take the library's SAX events themselves: counts the
// containers open and refuses the one that would pass kMaxDepth.
class DepthLimit {
 public:
  // False (and passed() from then on) when this container is one too many.
  bool enter() { return ++open_ <= kMaxDepth; }
  void leave() { --open_; }
  bool passed() const { return open_ > kMaxDepth; }

 private:
  std::size_t open_ = 0;
};

// The byte offset of the bracket that opens level kMaxDepth + 1 (brackets
// inside strings do not count), or none when the text stays within it.
std::optional<std::size_t> too_deep_offset(std::string_view text);

// "parse error at line L, column C: nesting deeper than 512 levels", naming
// that bracket: the error of a text refused for its nesting, in the form of
// the reader's syntax errors.
std::string too_deep_text(std::string_view text);

}  // namespace korvanel::jsonread
