/*
 * Turns JSON text, or an already parsed value, into a Transcript, ending at the first problem with
 * its message as the error. The text readers parse with a rule that refuses repeats of known keys,
 * then hand the value to transcript_from_json. That lines the fields up through fields_of and
 * reads them in declared order, each with a reader for its type. Segments and chapters take the
 * same two steps, one element at a time. Nothing is kept between calls.
 */
#include "transcript/json_reader.hpp"

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace korvanel::transcript {

namespace {

using nlohmann::json;

constexpr std::size_t kQuotedStringLimit = 64;

// How a JSON value is named in a type error.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::string: {
      // Quoted back only when short: the text may be megabytes long.
      const auto& text = v.get_ref<const std::string&>();
      // The limit counts bytes, not characters: 64 bytes are still quoted, 65 give "a string of 65
      // bytes".
      if (text.size() > kQuotedStringLimit) return "a string of " + std::to_string(text.size()) + " bytes";
      // dump adds the quotes and escapes. The replace handler matters for invalid UTF-8, on which
      // dump would throw by default.
      return "string " + v.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

Result<uint64_t> read_u64(const json& v) {
  // Must come before the signed test: is_number_integer is true for unsigned values too, and
  // reading one above 2^63-1 as int64_t would make it negative.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    const auto n = v.get<int64_t>();
    if (n >= 0) return static_cast<uint64_t>(n);
    return err("invalid value: integer `" + std::to_string(n) + "`, expected u64");
  }
  // A float is refused even when it is whole: 5.0 gives "invalid type: floating point `5.0`,
  // expected u64".
  return err(invalid_type(v, "u64"));
}

Result<std::string> read_string(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  return err(invalid_type(v, "a string"));
}

Result<bool> read_bool(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return err(invalid_type(v, "a boolean"));
}

// The fields of a record, looked up by name in an object or by position in an
// array. `optional_tail` fields may be left out of an object (absent gives
// nullptr); an array holds every field.
template <std::size_t N>
Result<std::array<const json*, N>> fields_of(const json& v, const char* record,
                                             const std::array<const char*, N>& names,
                                             std::size_t optional_tail = 0) {
  // The pointers lead into v, so v must outlive the result. They all start as null, and an
  // optional field that is left out stays so.
  std::array<const json*, N> out{};
  if (v.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      const auto it = v.find(names[i]);
      if (it != v.end()) {
        // With N = 8 and optional_tail = 1, indexes 0 to 6 are required and only index 7 may be
        // missing. The first missing name in declared order is the one reported.
        out[i] = &*it;
      } else if (i < N - optional_tail) {
        return err(std::string("missing field `") + names[i] + "`");
      }
    }
    return out;
  }
  if (v.is_array()) {
    const std::size_t n = v.size();
    // The array form needs exactly N elements, since position alone tells the fields apart.
    // optional_tail does not count here: a Transcript of 7 elements is refused although the object
    // form may have 7 members.
    if (n < N)
      return err("invalid length " + std::to_string(n) + ", expected struct " + record + " with " +
                 std::to_string(N) + " elements");
    if (n > N) return err("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    for (std::size_t i = 0; i < n; ++i) out[i] = &v[i];
    return out;
  }
  return err(invalid_type(v, std::string("struct ") + record));
}

// A list of records: each element read by `one`.
template <class T, class F>
Result<std::vector<T>> read_list(const json& v, F one) {
  if (!v.is_array()) return err(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  // The first element that fails ends the reading, and its error is passed on as it is, without
  // the element's position.
  for (const auto& e : v) {
    auto r = one(e);
    if (!r) return err(std::move(r).error());
    out.push_back(std::move(r).value());
  }
  return out;
}

Result<Segment> read_segment(const json& v) {
  // Without an optional tail a successful fields_of leaves no null pointer, so both can be
  // dereferenced below. Missing fields are reported before wrong types: a segment with a bad
  // start_ms and no text fails with "missing field `text`".
  auto f = fields_of<2>(v, "Segment", {"start_ms", "text"});
  if (!f) return err(std::move(f).error());
  auto start = read_u64(*(*f)[0]);
  if (!start) return err(std::move(start).error());
  auto text = read_string(*(*f)[1]);
  if (!text) return err(std::move(text).error());
  return Segment{*start, std::move(text).value()};
}

Result<Chapter> read_chapter(const json& v) {
  auto f = fields_of<2>(v, "Chapter", {"start_ms", "title"});
  if (!f) return err(std::move(f).error());
  auto start = read_u64(*(*f)[0]);
  if (!start) return err(std::move(start).error());
  auto title = read_string(*(*f)[1]);
  if (!title) return err(std::move(title).error());
  return Chapter{*start, std::move(title).value()};
}

}  // namespace

Result<nlohmann::json> parse_json_no_duplicates(std::string_view text) {
  // No repeat rule is passed, so the parser's default decides, unlike in parse_transcript_text.
  // Only the text of the parser's error is kept.
  auto doc = jsonread::parse(text);
  if (!doc) return err(std::move(doc).error().text);
  return std::move(doc).value();
}

jsonread::Repeat transcript_repeat(std::span<const std::string_view> path, std::string_view key) {
  using jsonread::Repeat;
  auto one_of = [&](std::initializer_list<std::string_view> names) {
    for (auto n : names)
      if (n == key) return Repeat::refuse;
    return Repeat::keep_later;
  };
  // An empty path means that the key sits in the transcript's own object.
  if (path.empty())
    return one_of({"video_id", "title", "channel", "length_seconds", "language", "auto_generated", "segments",
                   "chapters"});
  // Array elements appear in the path as "[]", so a key of a segment has the path "segments",
  // "[]". Anything shallower or deeper belongs to an unknown part, where a repeat does no harm to
  // the record and the later value is kept.
  if (path.size() != 2 || path[1] != "[]") return Repeat::keep_later;
  if (path[0] == "segments") return one_of({"start_ms", "text"});
  if (path[0] == "chapters") return one_of({"start_ms", "title"});
  // A segment or chapter object inside the array form of a transcript.
  if (path[0] == "[]") return one_of({"start_ms", "text", "title"});
  return Repeat::keep_later;
}

namespace {

// Reads the text with the transcript's own rule for repeated keys.
Result<nlohmann::json> parse_transcript_text(std::string_view text) {
  // The whole text is the transcript, so the parser's path already starts at the transcript's own
  // value, as transcript_repeat needs.
  auto doc = jsonread::parse(text, [](const jsonread::Path& path, std::string_view key) {
    return transcript_repeat(path, key);
  });
  if (!doc) return err(std::move(doc).error().text);
  return std::move(doc).value();
}

}  // namespace

Result<Transcript> transcript_from_json(const nlohmann::json& value) {
  // "chapters", the last field, may be left out.
  auto f = fields_of<8>(value, "Transcript",
                        {"video_id", "title", "channel", "length_seconds", "language",
                         "auto_generated", "segments", "chapters"},
                        1);
  if (!f) return err(std::move(f).error());
  // The indexes below follow the order of the names given to fields_of; a field added or moved
  // there shifts them. The order of the reads also decides which error is reported when several
  // fields are wrong.
  const auto& v = *f;
  Transcript t;
  auto video_id = read_string(*v[0]);
  if (!video_id) return err(std::move(video_id).error());
  t.video_id = std::move(video_id).value();
  auto title = read_string(*v[1]);
  if (!title) return err(std::move(title).error());
  t.title = std::move(title).value();
  auto channel = read_string(*v[2]);
  if (!channel) return err(std::move(channel).error());
  t.channel = std::move(channel).value();
  auto length = read_u64(*v[3]);
  if (!length) return err(std::move(length).error());
  t.length_seconds = *length;
  auto language = read_string(*v[4]);
  if (!language) return err(std::move(language).error());
  t.language = std::move(language).value();
  auto automatic = read_bool(*v[5]);
  if (!automatic) return err(std::move(automatic).error());
  t.auto_generated = *automatic;
  auto segments = read_list<Segment>(*v[6], read_segment);
  if (!segments) return err(std::move(segments).error());
  t.segments = std::move(segments).value();
  // Null only when an object leaves "chapters" out; the list then stays empty. A "chapters" member
  // holding a JSON null is present, and read_list refuses it.
  if (v[7]) {
    auto chapters = read_list<Chapter>(*v[7], read_chapter);
    if (!chapters) return err(std::move(chapters).error());
    t.chapters = std::move(chapters).value();
  }
  return t;
}

Result<Transcript> read_transcript_json(std::string_view text) {
  auto doc = parse_transcript_text(text);
  if (!doc) return err(std::move(doc).error());
  return transcript_from_json(*doc);
}

Result<std::optional<Transcript>> read_optional_transcript_json(std::string_view text) {
  auto doc = parse_transcript_text(text);
  if (!doc) return err(std::move(doc).error());
  // Tested before the record is read, because transcript_from_json would refuse null as a wrong
  // type. An empty optional is thus a success, distinct from an error.
  if (doc->is_null()) return std::optional<Transcript>();
  auto t = transcript_from_json(*doc);
  if (!t) return err(std::move(t).error());
  return std::optional<Transcript>(std::move(t).value());
}

}  // namespace korvanel::transcript
