/*
 * Feeds the transcript JSON reader a complete document and variations of it, then compares
 * accepted input by value and refused input by a piece of the error text. Most variations come
 * from a helper that swaps or drops one key of kFull, so a case differs from good input in a
 * single place; text that a JSON library would not write out is spelled by hand. The optional
 * reader is checked for telling a plain null from a bad document, and the bare parser for finding
 * repeated keys below the top level.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "transcript/json_reader.hpp"

namespace korvanel::transcript {
namespace {

// The second segment gives text before start_ms, so reading this document also shows that key
// order inside an object does not matter.
const std::string kFull =
    R"({"video_id":"AbCdEfGhI_-","title":"T","channel":"C","length_seconds":61,"language":"en",)"
    R"("auto_generated":true,"segments":[{"start_ms":0,"text":"a"},{"text":"hi","start_ms":1500}],)"
    R"("chapters":[{"start_ms":0,"title":"Intro"}]})";

// kFull with the value of one key replaced (or the key and value removed when
// value is empty).
std::string with(const std::string& key, const std::string& value) {
  // ordered_json keeps the keys in kFull's order, where plain json would sort them. A key that
  // kFull lacks is added at the end.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(kFull);
  if (value.empty()) {
    j.erase(key);
  } else {
    // The value is parsed, so it must be JSON text: 61.0 goes in as a number, while a string needs
    // its own quotes.
    j[key] = nlohmann::ordered_json::parse(value);
  }
  return j.dump();
}

TEST(TranscriptJson, ReadsEveryField) {
  auto t = read_transcript_json(kFull);
  ASSERT_TRUE(t) << t.error();
  const Transcript want{"AbCdEfGhI_-", "T", "C", 61, "en", true, {{0, "a"}, {1500, "hi"}}, {{0, "Intro"}}};
  EXPECT_EQ(*t, want);
}

TEST(TranscriptJson, AcceptsTheLooseForms) {
  // Unknown keys of any shape are skipped; chapters may be left out; arrays
  // stand for records at every level.
  auto extra = read_transcript_json(with("extra", R"({"nested":{"deep":[1,{"x":null}]}})"));
  ASSERT_TRUE(extra) << extra.error();
  EXPECT_EQ(extra->title, "T");

  auto no_chapters = read_transcript_json(with("chapters", ""));
  ASSERT_TRUE(no_chapters) << no_chapters.error();
  EXPECT_TRUE(no_chapters->chapters.empty());

  auto empty = read_transcript_json(with("segments", "[]"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->segments.empty());

  auto zero = read_transcript_json(with("length_seconds", "0"));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->length_seconds, 0u);

  // This is 2^64 - 1, the largest value the field can hold. One more is refused in the next test.
  auto big = read_transcript_json(with("length_seconds", "18446744073709551615"));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->length_seconds, UINT64_MAX);

  // A key the record does not name is skipped even when repeated, and so is
  // whatever repeats inside its value.
  std::string repeated_unknown = kFull;
  // Position 1 is just after the opening brace. The pair is spliced into the text because a parsed
  // object holds a key once.
  repeated_unknown.insert(1, R"("extra":1,"extra":{"a":1,"a":2},)");
  auto unknown = read_transcript_json(repeated_unknown);
  ASSERT_TRUE(unknown) << unknown.error();
  auto unknown_in_segment =
      read_transcript_json(with("segments", R"([{"start_ms":0,"text":"a","x":1,"x":2}])"));
  ASSERT_TRUE(unknown_in_segment) << unknown_in_segment.error();

  // Values are taken by position here. The segment is an array and the chapter an object with its
  // keys swapped, so both forms may be mixed in one document.
  auto array = read_transcript_json(R"(["id","t","c",10,"en",false,[[5,"x"]],[{"title":"y","start_ms":0}]])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(*array, (Transcript{"id", "t", "c", 10, "en", false, {{5, "x"}}, {{0, "y"}}}));
}

TEST(TranscriptJson, RejectsWithTheReadersErrors) {
  struct Case {
    std::string json;
    std::string error;
  };
  // The integer 18446744073709551616 does not fit 64 bits, so the helper's parser already turns it
  // into floating point and the digits are gone from the text. A short string is quoted in the
  // error, one of 100 bytes is described by its length. In the tru_secret case column 14 is the
  // underscore, the first character that cannot continue the word true.
  const Case cases[] = {
      {with("title", ""), "missing field `title`"},
      {with("segments", R"([{"start_ms":1500}])"), "missing field `text`"},
      {with("length_seconds", "61.0"), "invalid type: floating point `61.0`, expected u64"},
      {with("length_seconds", "-1"), "invalid value: integer `-1`, expected u64"},
      {with("length_seconds", "18446744073709551616"), "expected u64"},
      {with("length_seconds", R"("61")"), R"(invalid type: string "61", expected u64)"},
      {with("length_seconds", "\"" + std::string(100, '6') + "\""), "invalid type: a string of 100 bytes, expected u64"},
      {with("title", "null"), "invalid type: null, expected a string"},
      {with("auto_generated", "1"), "invalid type: integer `1`, expected a boolean"},
      {with("segments", R"({"start_ms":0})"), "invalid type: map, expected a sequence"},
      {with("chapters", R"([[0]])"), "invalid length 1, expected struct Chapter with 2 elements"},
      {with("segments", R"([[0,"a","b"]])"), "invalid length 3, expected fewer elements in array"},
      {R"(["id","t","c"])", "invalid length 3, expected struct Transcript with 8 elements"},
      // The array form has no optional tail: "chapters" must be there too.
      {R"(["id","t","c",10,"en",false,[]])", "invalid length 7, expected struct Transcript with 8 elements"},
      {"null", "invalid type: null, expected struct Transcript"},
      {R"({"video_id":"a","video_id":"b"})", "duplicate field `video_id`"},
      {R"({"segments":[{"start_ms":1,"text":"a","text":"b"}]})", "duplicate field `text`"},
      {R"(["id","t","c",1,"en",false,[{"start_ms":1,"start_ms":2,"text":"a"}],[]])", "duplicate field `start_ms`"},
      // Errors give the place, never the bytes read there.
      {R"({"title": tru_secret})", "parse error at line 1, column 14"},
      {"{", "parse error"},
  };
  for (const auto& c : cases) {
    auto t = read_transcript_json(c.json);
    ASSERT_FALSE(t) << c.json;
    // The expected text may stand anywhere in the error, so a case can leave out the position or
    // other details.
    EXPECT_NE(t.error().find(c.error), std::string::npos) << c.json << " -> " << t.error();
  }
}

TEST(TranscriptJson, OptionalTranscript) {
  auto none = read_optional_transcript_json(" \t\r\n null");
  // Two layers are checked: the read succeeded, and what it read is the absence of a transcript.
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());

  auto some = read_optional_transcript_json(kFull);
  ASSERT_TRUE(some) << some.error();
  ASSERT_TRUE(some->has_value());
  EXPECT_EQ((*some)->video_id, "AbCdEfGhI_-");

  // Only null means absent. Another scalar, or an object lacking a required field, is an error and
  // must not pass as no transcript.
  EXPECT_FALSE(read_optional_transcript_json("false"));
  EXPECT_FALSE(read_optional_transcript_json(with("language", "")));
}

TEST(TranscriptJson, DuplicateKeysAreCaughtAtAnyDepthButSiblingsMayShareNames) {
  EXPECT_TRUE(parse_json_no_duplicates(R"({"a":{"x":1},"b":{"x":2},"c":[{"x":1},{"x":2}]})"));
  auto dup = parse_json_no_duplicates(R"({"a":[{"deep":{"k":1,"k":2}}]})");
  ASSERT_FALSE(dup);
  // Counting from 1, the second k closes its quotes at column 24, and column 25 is the colon after
  // it.
  EXPECT_EQ(dup.error(), "duplicate field `k` at line 1, column 25");
  // The text ends inside a string. The JSON library's own message would quote the last characters
  // read, so it cannot be passed on as it is.
  auto bad = parse_json_no_duplicates(R"({"key": "sk-secret)");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().find("sk-secret"), std::string::npos) << bad.error();
}

}  // namespace
}  // namespace korvanel::transcript
