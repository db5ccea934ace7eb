/*
 * Checks how queue rows are made and how they become text and come back. There are two JSON forms:
 * the command form keeps a fixed field order and is compact, the file form is sorted and indented.
 * Each exists as a JSON tree and as a text function, and the tests hold the text to the tree's
 * dump byte for byte. Reading goes through rows_from_text or rows_from_json, which give either all
 * the rows or an error.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "config/msg.hpp"
#include "queue/item.hpp"
#include "queue/rows_json.hpp"

namespace korvanel::queue {
namespace {

using nlohmann::json;

TEST(NewId, SixteenHexDigitsAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = new_id();
    ASSERT_EQ(id.size(), 16u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(NewId, FallsBackToTimeWhenRandomFails) {
  // The byte source reports failure, so the id is a t followed by decimal digits. As t is no hex
  // digit, such an id cannot equal a random one.
  const std::string id = new_id_with([](unsigned char*, std::size_t) { return false; });
  ASSERT_GT(id.size(), 10u);
  EXPECT_EQ(id[0], 't');
  EXPECT_EQ(id.find_first_not_of("0123456789", 1), std::string::npos) << id;
}

TEST(NewId, KeepsLeadingZeros) {
  // Fills the buffer with 0, 1, 2 and so on. Each byte must give two digits, first byte first;
  // without padding the id would shrink to 01234567.
  const std::string id = new_id_with([](unsigned char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i);
    return true;
  });
  EXPECT_EQ(id, "0001020304050607");
}

TEST(WithSelection, ModelRules) {
  // A model of blanks alone counts as none, but one with other text keeps its surrounding spaces.
  EXPECT_FALSE(QueueItem::with_selection("a", "u", std::nullopt, "  \t").model.has_value());
  EXPECT_FALSE(QueueItem::with_selection("a", "u", std::nullopt, std::nullopt).model.has_value());
  EXPECT_EQ(QueueItem::with_selection("a", "u", std::nullopt, " m ").model, " m ");

  const auto r = QueueItem::with_selection("id1", "link", config::Provider::ollama, "llama");
  EXPECT_EQ(r.status, Status::queued);
  EXPECT_EQ(r.mode, Mode::distill);
  EXPECT_EQ(r.attempts, 0u);
  EXPECT_FALSE(r.fell_back);
  EXPECT_TRUE(r.created_at.has_value());
  EXPECT_EQ(r.provider, config::Provider::ollama);
  EXPECT_FALSE(r.finished_at || r.title || r.note_path || r.last_error || r.next_attempt_at);
}

TEST(FiledFile, FinishedCaptionsRow) {
  const auto r = QueueItem::filed_file("id", "talk.vtt", "Talk", "/notes/x.md");
  EXPECT_EQ(r.url, "file:talk.vtt");
  EXPECT_EQ(r.status, Status::done);
  EXPECT_EQ(r.mode, Mode::captions);
  EXPECT_EQ(r.attempts, 0u);
  EXPECT_FALSE(r.provider || r.model || r.fetched_by || r.source_words || r.last_error);
  EXPECT_EQ(r.title, "Talk");
  EXPECT_EQ(r.note_path, "/notes/x.md");
  // Needed before the comparison below, since two empty optionals would also be equal.
  ASSERT_TRUE(r.created_at);
  EXPECT_EQ(r.finished_at, r.created_at);
}

// A finished row with most fields set; last_error and next_attempt_at stay empty. The bytes that
// open fetched_by are U+E000 in UTF-8, the marker of a keyed message.
QueueItem full_row() {
  QueueItem r;
  r.id = "abc";
  r.url = "https://youtu.be/dQw4w9WgXcQ";
  r.status = Status::done;
  r.title = "T";
  r.note_path = "/n/t.md";
  r.fetched_by = "\xEE\x80\x80{\"k\":\"fetch.direct\"}";
  r.fell_back = true;
  r.source_words = SourceWords{2, 3, {"a point"}};
  r.attempts = 2;
  r.provider = config::Provider::gemini;
  r.model = "m";
  r.created_at = 1;
  r.finished_at = 2;
  return r;
}

TEST(RowJson, CommandFormKeepsFieldOrder) {
  QueueItem r = QueueItem::with_selection("x", "u", std::nullopt, std::nullopt);
  // with_selection stamps the creation time, so it is pinned here to make the whole text
  // predictable.
  r.created_at = 5;
  EXPECT_EQ(to_command_json(r).dump(),
            R"({"id":"x","url":"u","status":"queued","title":null,"note_path":null,"fetched_by":null,)"
            R"("fell_back":false,"source_words":null,"last_error":null,"attempts":0,"next_attempt_at":null,)"
            R"("provider":null,"model":null,"created_at":5,"finished_at":null,"mode":"distill"})");
  EXPECT_EQ(to_command_json(full_row())["source_words"].dump(), R"({"found":2,"total":3,"missed":["a point"]})");
}

TEST(RowJson, FileFormSortedPretty) {
  QueueItem r = full_row();
  r.source_words->missed.clear();
  const std::string text = to_file_json(std::vector<QueueItem>{r}).dump(2);
  // The keys of the row as they stand in the text, one per line at depth 2.
  std::vector<std::string> keys;
  // Row keys follow a newline, four spaces and a quote, six characters in all, hence at + 6 for
  // the start of the name. Keys inside source_words are indented by six spaces and so do not
  // match.
  for (std::size_t at = text.find("\n    \""); at != std::string::npos; at = text.find("\n    \"", at + 1))
    keys.push_back(text.substr(at + 6, text.find('"', at + 6) - at - 6));
  EXPECT_EQ(keys, (std::vector<std::string>{"attempts", "created_at", "fell_back", "fetched_by", "finished_at",
                                            "id", "last_error", "mode", "model", "next_attempt_at", "note_path",
                                            "provider", "source_words", "status", "title", "url"}));
  EXPECT_NE(text.find("\"source_words\": {\n      \"found\": 2,\n      \"missed\": [],\n      \"total\": 3\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"last_error\": null"), std::string::npos);
  EXPECT_EQ(text.back(), ']');
  EXPECT_EQ(to_file_json(std::vector<QueueItem>{}).dump(2), "[]");
}

TEST(RowJson, FileTextIsThePrettyFileForm) {
  QueueItem odd = full_row();
  // The NUL is appended separately because building the string from a literal stops at the first
  // one.
  odd.title = std::string("quote \" back \\ tab \t nl \n cr \r \x01 \x1f del \x7f \u00e9 \U0001F600 ") + '\0';
  odd.source_words->missed = {"one", "two\n"};
  QueueItem empty_missed = full_row();
  empty_missed.source_words->missed.clear();
  QueueItem bare = QueueItem::with_selection("b", "u", std::nullopt, std::nullopt);
  bare.attempts = 4294967295u;
  bare.created_at = -5;
  const std::vector<QueueItem> rows{odd, empty_missed, bare};
  EXPECT_EQ(rows_file_text(rows), to_file_json(rows).dump(2));
  EXPECT_EQ(rows_file_text({}), "[]");
  auto back = rows_from_text(rows_file_text(rows));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, rows);
  // Invalid UTF-8 in outside text is written as U+FFFD, never as broken JSON.
  QueueItem bad_bytes = bare;
  // The byte 0xff never occurs in UTF-8. The library's plain dump throws on it, so this row is
  // read back instead of being compared with a dump.
  bad_bytes.title = "a\xff b";
  auto read_back = rows_from_text(rows_file_text({bad_bytes}));
  ASSERT_TRUE(read_back) << read_back.error();
  EXPECT_EQ(read_back->at(0).title, "a\uFFFD b");
}

// The text the page is sent is the JSON library's compact dump of the rows'
// tree, byte for byte, whatever the rows hold.
TEST(RowJson, CommandTextIsTheCompactCommandForm) {
  // Takes the row by value, so a case changes its own copy and bare stays as it was.
  auto with = [](QueueItem r, auto change) {
    change(r);
    return r;
  };
  const QueueItem bare = QueueItem::with_selection("b", "u", std::nullopt, std::nullopt);
  const struct Case {
    const char* name;
    QueueItem row;
  } cases[] = {
      {"all sixteen keys set", with(full_row(), [](QueueItem& r) {
         // These are the two fields full_row leaves empty.
         r.last_error = "\xEE\x80\x80{\"k\":\"err.distill.timeout\"}";
         r.next_attempt_at = 1'781'234'567'890;
       })},
      {"every optional none", with(bare, [](QueueItem& r) { r.created_at.reset(); })},
      {"empty texts and no missed points", with(full_row(), [](QueueItem& r) {
         r.id = r.url = "";
         r.title = r.model = "";
         r.source_words->missed.clear();
       })},
      {"keyed-message marker with arguments", with(bare, [](QueueItem& r) {
         r.fetched_by = i18n::msg("fetch.direct_because").var("reason", i18n::msg("err.bridge.no_answer")).text();
       })},
      {"non-ASCII", with(bare, [](QueueItem& r) {
         r.title = "\u0645\u062d\u0627\u0636\u0631\u0629 \u00e9t\u00e9 \u4e2d\u6587 \U0001F600 \uFFFD \uE000";
         r.note_path = "/home/\u00e9l\u00e8ve/Notes/\u0645.md";
       })},
      {"control characters, quote, backslash and DEL", with(bare, [](QueueItem& r) {
         std::string all;
         for (int c = 0; c < 0x20; ++c) all.push_back(static_cast<char>(c));
         r.title = all + "\" \\ / \x7f";
         // The explicit length of 10 keeps the text after the NUL.
         r.model = std::string("nul\0inside", 10);
       })},
      {"invalid UTF-8 everywhere text goes", with(full_row(), [](QueueItem& r) {
         r.id = "\xff";
         r.url = "https://youtu.be/\xc0\x80";
         r.title = "lone \x80 and cut \xe2\x82 short";
         // Well-shaped sequences that UTF-8 still forbids: U+D800, a value past U+10FFFF, and a
         // slash spelled in three bytes. The number of replacement characters must match the
         // library's as well.
         r.note_path = "surrogate \xed\xa0\x80 beyond \xf4\x90\x80\x80 overlong \xe0\x80\xaf";
         r.fetched_by = "\xEE\x80\x80{\"k\":\"fetch.direct\"}\xee\x80";
         r.last_error = "\xf5\xfe\xc2";
         // The first lead byte is broken off by a valid two-byte character, which must survive.
         r.model = "\xc2\xc2\xa9";
         r.source_words->missed = {"\xe2\x28\xa1", "ok", "\xf0\x9f\x98"};
       })},
      {"largest and smallest numbers", with(full_row(), [](QueueItem& r) {
         r.attempts = 4294967295u;
         r.next_attempt_at = std::numeric_limits<int64_t>::max();
         r.created_at = std::numeric_limits<int64_t>::min();
         r.finished_at = 0;
         r.source_words = SourceWords{4294967295u, 4294967295u, {"a", "b"}};
       })},
      {"captions row, failed", with(bare, [](QueueItem& r) {
         r.mode = Mode::captions;
         r.status = Status::failed;
         r.provider = config::Provider::ollama;
       })},
  };
  // Compact, with non-ASCII text left unescaped. The replace handler is needed because the default
  // one throws on invalid UTF-8.
  const auto dump = [](const nlohmann::ordered_json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); };
  std::vector<QueueItem> rows;
  for (const auto& c : cases) {
    // Each row is tried alone so that a failure names its case; the joined list further down also
    // covers the commas between rows.
    EXPECT_EQ(rows_command_text({c.row}), dump(to_command_json(std::vector<QueueItem>{c.row}))) << c.name;
    rows.push_back(c.row);
  }
  for (auto status : {Status::queued, Status::working, Status::waiting, Status::done})
    rows.push_back(with(bare, [status](QueueItem& r) { r.status = status; }));
  for (auto p : config::kAllProviders) rows.push_back(with(bare, [p](QueueItem& r) { r.provider = p; }));
  EXPECT_EQ(rows_command_text(rows), dump(to_command_json(rows)));
  EXPECT_EQ(rows_command_text({}), "[]");
}

TEST(RowJson, RoundTrip) {
  const std::vector<QueueItem> rows{full_row(), QueueItem::with_selection("q", "u", config::Provider::apple, "m")};
  auto back = rows_from_json(json::parse(to_file_json(rows).dump(2)));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, rows);
}

TEST(RowJson, MinimalRowTakesDefaults) {
  // These three keys are enough; the other fields must equal those of a default-built QueueItem.
  auto rows = rows_from_text(R"([{"id":"a","url":"u","status":"waiting"}])");
  ASSERT_TRUE(rows) << rows.error();
  QueueItem want;
  want.id = "a";
  want.url = "u";
  want.status = Status::waiting;
  EXPECT_EQ(rows->at(0), want);
}

TEST(RowJson, LegacySpellingsAreReadAndWrittenAnew) {
  // The old status error reads as failed and the old key error as last_error, while unknown keys
  // are skipped whatever they hold. The first missed list would be refused by itself, but the
  // later empty one replaces it, so only the last value of a repeated key is judged.
  auto rows = rows_from_text(
      R"([{"id":"a","url":"u","status":"error","error":"boom","provider":null,"title":null,"x":{"y":[1,{}]},)"
      R"("source_words":{"found":1,"total":1,"extra":{"missed":7},"missed":[1],"missed":[]},"id":"b"}])");
  ASSERT_TRUE(rows) << rows.error();
  const auto& r = rows->at(0);
  EXPECT_EQ(r.id, "b");  // a key given twice counts with its last value
  EXPECT_EQ(r.status, Status::failed);
  EXPECT_EQ(r.last_error, "boom");
  EXPECT_FALSE(r.provider || r.title);
  ASSERT_TRUE(r.source_words);
  EXPECT_TRUE(r.source_words->missed.empty());
  const json back = to_file_json(r);
  EXPECT_EQ(back["status"], "failed");
  EXPECT_EQ(back["last_error"], "boom");
  EXPECT_FALSE(back.contains("error"));
}

TEST(RowJson, OneBadRowMakesTheWholeFileUnreadable) {
  // Stands before each bad row, to show that rows already read are not returned when a later one
  // fails.
  const char* good = R"({"id":"g","url":"u","status":"queued"})";
  // A missing mode or attempts takes its default, but null is refused there, unlike for title or
  // provider. Counts must be written as integers, so 1.0 and 1e0 fail, and 4294967296 is one more
  // than 32 bits hold. error and last_error name the same field and may not appear together, even
  // when one is null.
  const std::vector<std::string> bad_rows = {
      R"({"url":"u","status":"queued"})",
      R"({"id":null,"url":"u","status":"queued"})",
      R"({"id":"a","url":"u","status":"paused"})",
      R"({"id":"a","url":"u","status":"queued","mode":null})",
      R"({"id":"a","url":"u","status":"queued","mode":"audio"})",
      R"({"id":"a","url":"u","status":"queued","attempts":null})",
      R"({"id":"a","url":"u","status":"queued","attempts":1.0})",
      R"({"id":"a","url":"u","status":"queued","attempts":1e0})",
      R"({"id":"a","url":"u","status":"queued","attempts":-1})",
      R"({"id":"a","url":"u","status":"queued","attempts":4294967296})",
      R"({"id":"a","url":"u","status":"queued","fell_back":null})",
      R"({"id":"a","url":"u","status":"queued","provider":"Anthropic"})",
      R"({"id":"a","url":"u","status":"queued","error":"x","last_error":"y"})",
      R"({"id":"a","url":"u","status":"queued","error":"x","last_error":null})",
      R"({"id":"a","url":"u","status":"queued","title":3})",
      R"({"id":"a","url":"u","status":"queued","created_at":9223372036854775808})",
      R"({"id":"a","url":"u","status":"queued","source_words":{"total":1}})",
      R"({"id":"a","url":"u","status":"queued","source_words":{"found":1,"total":1,"missed":[1]}})",
      R"({"id":"a","url":"u","status":"queued","source_words":{"found":1,"total":{"n":1}}})",
      R"({"id":"a","url":"u","status":"queued","source_words":[1,2]})",
      R"({"id":"a","url":"u","status":"queued","model":{"name":"m"}})",
      R"("a row")",
  };
  for (const auto& bad : bad_rows) {
    auto rows = rows_from_text("[" + std::string(good) + "," + bad + "]");
    EXPECT_FALSE(rows) << bad;
  }
  // The text must be exactly one array whose elements are objects; a second value after it, an
  // unclosed bracket or empty text is an error.
  for (const char* not_rows : {R"({"id":"a"})", "[", "[] []", "", "7", "[[]]"})
    EXPECT_FALSE(rows_from_text(not_rows)) << not_rows;
  // The outermost values still accepted: the largest 32-bit count, one below the refused one, and
  // the smallest 64-bit time.
  auto edge = rows_from_text(R"([{"id":"a","url":"u","status":"queued","attempts":4294967295,)"
                             R"("created_at":-9223372036854775808}])");
  ASSERT_TRUE(edge) << edge.error();
  EXPECT_EQ(edge->at(0).attempts, 4294967295u);
}

}  // namespace
}  // namespace korvanel::queue
