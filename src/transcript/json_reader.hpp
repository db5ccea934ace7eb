// Reading the transcript record from JSON (the browser extension's form).
// Key order is free, unknown keys are skipped whatever their value, a known
// key given twice is an error, numbers must be non-negative integers that fit
// 64 bits, and an array of all the values in declared order stands for an
// object. "chapters" may be left out of the object form.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/json_read.hpp"
#include "base/result.hpp"
#include "transcript/transcript.hpp"

namespace korvanel::transcript {

// Reads one transcript from JSON text (white space around it allowed).
// Errors are the reader's texts, e.g. "missing field `text`".
Result<Transcript> read_transcript_json(std::string_view text);

// As above, but the literal null (after leading white space) reads as none.
Result<std::optional<Transcript>> read_optional_transcript_json(std::string_view text);

// Reads a transcript from an already parsed value. The value must come from a
// parse that refused the repeats transcript_repeat refuses, since the parsed
// form no longer shows them.
Result<Transcript> transcript_from_json(const nlohmann::json& value);

// What a key given twice does inside a transcript's JSON; `path` leads from
// the transcript's own value to the object holding the key. Keys of the
// record, its segments and chapters refuse the text; others are skipped.
jsonread::Repeat transcript_repeat(std::span<const std::string_view> path, std::string_view key);

// Parses JSON text, failing with "duplicate field `name` at line L, column
// C" when an object holds a key twice (at any depth). Other errors are the
// parser's text, without the bytes it read.
Result<nlohmann::json> parse_json_no_duplicates(std::string_view text);

}  // namespace korvanel::transcript
