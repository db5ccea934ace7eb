#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "transcript/chapters.hpp"
#include "transcript/fixture.hpp"
#include "transcript/initial_data_scan.hpp"

namespace korvanel::transcript {
namespace {

using nlohmann::json;
using testing::transcript_fixture;

json player_with_description(const std::string& description) {
  return {{"videoDetails", {{"shortDescription", description}}}};
}

const std::string kDescription = "0:00 Intro\n1:00 Middle\n2:00 End";
const std::vector<Chapter> kFromDescription = {{0, "Intro"}, {60000, "Middle"}, {120000, "End"}};

// A page whose initial data holds one chapter list given as JSON.
std::string page_with_chapters(const std::string& list) {
  return "<script>var ytInitialData = {\"x\":{\"chapters\":" + list + "}};</script>";
}

std::string chapter(uint64_t ms, const std::string& title) {
  return R"({"chapterRenderer":{"title":{"simpleText":")" + title + R"("},"timeRangeStartMillis":)" +
         std::to_string(ms) + "}}";
}

TEST(Chapters, LabelledListFromThePageWins) {
  // The page holds an unlabelled list before the labelled one, braces and
  // escaped quotes inside strings, and more script after the object.
  const std::vector<Chapter> want = {
      {0, "Opening remarks"}, {61000, "The {brace} and \"quote\" part"}, {125500, "Close } \\"}};
  EXPECT_EQ(chapters_for(transcript_fixture("watch_initial_data.html"), player_with_description(kDescription)),
            want);
}

TEST(Chapters, WalkOrderPicksTheFirstUnlabelledList) {
  // Members are visited in ascending name order, an object's own list before
  // anything inside it: "a" comes before "b", and the outer list before the
  // one nested in its own members.
  const json data = json::parse(R"({
    "b": {"chapters": [)" + chapter(0, "b0") + "," + chapter(1, "b1") + R"(]},
    "a": {"zz": {"chapters": [)" + chapter(0, "inner0") + "," + chapter(1, "inner1") + R"(]},
          "chapters": [)" + chapter(0, "a0") + "," + chapter(9, "a1") + R"(]}
  })");
  EXPECT_EQ(chapters_from_initial_data(data), (std::vector<Chapter>{{0, "a0"}, {9, "a1"}}));

  std::vector<LabelledChapters> lists;
  chapter_lists(data, std::nullopt, lists);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[1].chapters.front().title, "inner0");
  EXPECT_EQ(lists[2].chapters.front().title, "b0");
}

// The page's initial data is read while it is parsed; what it gives must be
// what the walk over the parsed document gives.
TEST(Chapters, ReadingWhileParsingMatchesTheParsedDocument) {
  const std::string a = "[" + chapter(0, "a0") + "," + chapter(1, "a1") + "]";
  const std::string b = "[" + chapter(0, "b0") + "," + chapter(2, "b1") + "]";
  const std::string labelled = R"("key":"DESCRIPTION_CHAPTERS")";
  const std::string cases[] = {
      R"({"b":{"chapters":)" + b + R"(},"a":{"chapters":)" + a + "}}",
      // the label comes after the list, on the object or on an ancestor
      R"({"a":{"chapters":)" + a + R"(},"b":{"chapters":)" + b + "," + labelled + "}}",
      R"({"a":{"chapters":)" + a + R"(},"z":{"x":[{"y":{"chapters":)" + b + "}}]," + labelled + "}}",
      // an inner label wins over an outer one; a non-text key inherits
      R"({"key":"DESCRIPTION_CHAPTERS","a":{"key":"OTHER","chapters":)" + a + R"(},"b":{"key":5,"chapters":)" + b + "}}",
      // the outer list before lists inside its own members, elements in order
      R"({"x":{"zz":{"chapters":)" + b + R"(},"chapters":)" + a + "}}",
      R"([{"chapters":)" + b + R"(},{"chapters":)" + a + "}]",
      R"({"k":[[1,2,3],[{"chapters":)" + b + R"(}],{"chapters":)" + a + "}]}",
      // prefixes and byte order of names
      R"({"ab":{"chapters":)" + b + R"(},"a":{"zz":{"chapters":)" + a + "}}}",
      R"({"é":{"chapters":)" + b + R"(},"z":{"chapters":)" + a + "}}",
      // a list nested inside a chapter element comes after the outer list
      R"({"chapters":[{"chapterRenderer":{"title":{"simpleText":"o"},"timeRangeStartMillis":0,"chapters":)" + b +
          R"(}},)" + chapter(3, "p") + "]}",
      R"({"x":{"chapters":[{"chapterRenderer":{"title":{"runs":[{"text":"r"}],"simpleText":"s"},"timeRangeStartMillis":0}},)"
          R"({"chapterRenderer":{"title":{"runs":[{"text":" r1 "},7,{"text":"r2"}]},"timeRangeStartMillis":4}},)"
          R"({"chapterRenderer":{"title":"flat","timeRangeStartMillis":5}},)"
          R"({"chapterRenderer":{"title":{"simpleText":"late"},"timeRangeStartMillis":{"n":6}}},)"
          R"([1],5,{"chapterRenderer":[]},{"chapterRenderer":{"title":{"simpleText":"last"},"timeRangeStartMillis":9}}]}})",
      R"({"chapters":[],"a":{"chapters":"none"},"b":{"chapters":[{"x":1}]},"c":{"chapters":)" + a + "}}",
      // repeated names: the parsed document keeps the last value
      R"({"a":{"chapters":)" + a + R"(},"a":5,"b":{"chapters":)" + b + "}}",
      R"({"a":{"chapters":)" + a + R"(,"key":"DESCRIPTION_CHAPTERS","key":"X"},"b":{"chapters":)" + b + "}}",
      R"({"c":[{"chapters":)" + a + R"(,"chapters":)" + b + "}]}",
      "{}",
      "[]",
  };
  // Objects with many members, with and without a repeated name.
  std::string many = "{";
  for (int i = 0; i < 40; ++i) many += "\"m" + std::to_string(i) + "\":{\"chapters\":" + (i % 2 ? a : b) + "},";
  const std::string extra[] = {many + R"("m0x":1})", many + R"("m0":5})"};
  std::vector<std::string> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(extra), std::end(extra));
  for (const auto& data : all) {
    const auto want = chapters_from_initial_data(json::parse(data));
    EXPECT_EQ(chapters_for("var ytInitialData = " + data + ";", json()), want) << data;
  }
}

TEST(Chapters, HostileShapesAreReadFromTheParsedDocument) {
  const std::string list = "[" + chapter(0, "a") + "," + chapter(1, "b") + "]";
  // Many lists under a very long name: their paths would dwarf the text.
  std::string lists = "{\"" + std::string(100'000, 'n') + "\":[";
  for (int i = 0; i < 200; ++i) lists += std::string(i ? "," : "") + "{\"chapters\":" + list + "}";
  lists += "]}";
  const std::string repeated = R"({"a":{"chapters":)" + list + R"(},"a":1})";
  for (const auto& data : {lists, repeated}) {
    EXPECT_EQ(scan_initial_data(data).outcome, InitialDataScan::Outcome::needs_document) << data.substr(0, 12);
    EXPECT_EQ(chapters_for("ytInitialData = " + data, json()), chapters_from_initial_data(json::parse(data)));
  }
  EXPECT_EQ(scan_initial_data(R"({"a":)").outcome, InitialDataScan::Outcome::not_json);
}

TEST(Chapters, TitlesFromRunsAndBadElements) {
  const json data = json::parse(R"({"chapters": [
    {"chapterRenderer": {"title": {"runs": [{"text": " Part\n"}, {"bold": true}, {"text": "  one "}]},
                         "timeRangeStartMillis": 0}},
    {"chapterRenderer": {"title": {"simpleText": "fraction"}, "timeRangeStartMillis": 1.5}},
    {"chapterRenderer": {"title": {"simpleText": "negative"}, "timeRangeStartMillis": -1}},
    {"other": {}},
    {"chapterRenderer": {"timeRangeStartMillis": 500}},
    {"chapterRenderer": {"title": {"simpleText": "Two"}, "timeRangeStartMillis": 1000}}
  ]})");
  // The untitled chapter at 500 is read, then dropped by the validity check.
  EXPECT_EQ(chapters_from_initial_data(data), (std::vector<Chapter>{{0, "Part one"}, {1000, "Two"}}));
}

TEST(Chapters, InvalidPageListsFallBackToTheDescription) {
  const auto player = player_with_description(kDescription);
  const std::string pages[] = {
      page_with_chapters("[" + chapter(0, "only") + "]"),
      page_with_chapters("[" + chapter(5000, "a") + "," + chapter(9000, "b") + "]"),
      page_with_chapters("[" + chapter(0, "a") + "," + chapter(60000, "b") + "," + chapter(60000, "c") + "]"),
      "<script>var ytInitialData = {\"x\":{\"chapters\":[" + chapter(0, "a") + "," + chapter(1, "b"),  // cut short
      "<script>var ytInitialData = {\"x\": nope};</script>",  // not JSON
      "<html>no initial data</html>",
  };
  for (const auto& page : pages) EXPECT_EQ(chapters_for(page, player), kFromDescription) << page;
  EXPECT_TRUE(chapters_for("", json::object()).empty());
  EXPECT_TRUE(chapters_for("", json{{"videoDetails", {{"shortDescription", 5}}}}).empty());
}

TEST(Chapters, SecondMarkerAndItsRules) {
  const std::string list = "[" + chapter(0, "a") + "," + chapter(1, "b") + "]";
  const std::vector<Chapter> want = {{0, "a"}, {1, "b"}};
  EXPECT_EQ(chapters_for(R"({"ytInitialData":{"c":{"chapters":)" + list + "}}}", json()), want);
  // When the first marker's text does not parse, the second is not tried.
  EXPECT_TRUE(chapters_for(R"(ytInitialData = {bad} "ytInitialData":{"c":{"chapters":)" + list + "}}}", json())
                  .empty());
}

TEST(Chapters, JsonAfter) {
  EXPECT_EQ(json_after(R"(m = x {"a":"}\"{",  "b":{"c":[{}]}} tail})", "m = "),
            R"({"a":"}\"{",  "b":{"c":[{}]}})");
  EXPECT_EQ(json_after(R"(m {"a":"x\\"} })", "m"), R"({"a":"x\\"})");
  EXPECT_EQ(json_after("m {{}", "m"), std::nullopt);
  EXPECT_EQ(json_after("{} m", "m"), std::nullopt);
  EXPECT_EQ(json_after("no marker {}", "m ="), std::nullopt);
}

TEST(Chapters, InitialDataNestedDeeperThan512LevelsIsNotRead) {
  // Initial data is outside input: nested up to 512 levels it is read, by
  // the scan or from the document; deeper, it counts as malformed and the
  // description gives the chapters, however deep it goes.
  const std::string list = "[" + chapter(0, "a") + "," + chapter(1, "b") + "]";
  const auto player = player_with_description(kDescription);
  // A name given twice first sends the reading to the document.
  for (const std::string repeat : {"", R"("r":1,"r":2,)"}) {
    for (const std::size_t levels : {511u, 512u, 200'000u}) {
      std::string data = "{" + repeat + "\"x\":";
      data.append(levels, '[');
      data.append(levels, ']');
      data += ",\"y\":{\"chapters\":" + list + "}}";
      const auto got = chapters_for("var ytInitialData = " + data + ";", player);
      if (levels < 512) {
        EXPECT_EQ(got, (std::vector<Chapter>{{0, "a"}, {1, "b"}})) << levels << repeat;
      } else {
        EXPECT_EQ(got, kFromDescription) << levels << repeat;
        if (repeat.empty()) {
          EXPECT_EQ(scan_initial_data(data).outcome, InitialDataScan::Outcome::not_json);
        }
      }
    }
  }
}

TEST(Chapters, DescriptionLines) {
  struct Case {
    std::string line;
    std::optional<Chapter> want;
  };
  const Case cases[] = {
      {"0:00 Intro", Chapter{0, "Intro"}},
      {"1:05 - Setup", Chapter{65000, "Setup"}},
      {"12:30 | Results", Chapter{750000, "Results"}},
      {"\u2022 00:00 Intro", Chapter{0, "Intro"}},
      {"(0:00) Intro", Chapter{0, "Intro"}},
      {"[1:00] \u2014 Em", Chapter{60000, "Em"}},
      {"  *-1:02:03 x", Chapter{3723000, "x"}},
      {"99:59 max  first   part", Chapter{5999000, "max first part"}},
      {"0:00 \u2013", Chapter{0, ""}},
      {"0:00: Intro", std::nullopt},
      {"1:60 x", std::nullopt},
      {"1:5 x", std::nullopt},
      {"100:00 x", std::nullopt},
      {"1:02:03:04 x", std::nullopt},
      {"12 x", std::nullopt},
      {"Intro 0:00", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(leading_timestamp(c.line), c.want) << c.line;
}

TEST(Chapters, DescriptionValidity) {
  struct Case {
    std::string description;
    std::vector<Chapter> want;
  };
  const Case cases[] = {
      {"0:00 Intro\r\n1:05 - Setup\r\n12:30 | Results", {{0, "Intro"}, {65000, "Setup"}, {750000, "Results"}}},
      {"Intro text\n0:00 A\nnot a line\n0:10 B\n0:20 C\n", {{0, "A"}, {10000, "B"}, {20000, "C"}}},
      {"0:00 A\n0:10 B", {}},                     // fewer than three
      {"0:00 A\n0:05 B\n0:30 C", {}},             // under ten seconds apart
      {"0:10 A\n1:00 B\n2:00 C", {}},             // no start at zero
      {"0:00 A\n0:10 \u2014\n0:20 B\n0:30 C", {{0, "A"}, {20000, "B"}, {30000, "C"}}},  // untitled dropped
      {"0:00 A\n0:10 |\n0:20 B", {}},  // the untitled one does not count
  };
  for (const auto& c : cases) EXPECT_EQ(chapters_from_description(c.description), c.want) << c.description;
}

TEST(Chapters, Squash) {
  EXPECT_EQ(text::squash(" \t a \n\u00a0 b\u3000"), "a b");
  EXPECT_EQ(text::squash("\ufeffa"), "\ufeffa");  // U+FEFF is not white space
  EXPECT_EQ(text::squash(""), "");
}

}  // namespace
}  // namespace korvanel::transcript
