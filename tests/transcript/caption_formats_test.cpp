#include <gtest/gtest.h>

#include "config/msg.hpp"
#include "transcript/caption_formats.hpp"
#include "transcript/fixture.hpp"

namespace korvanel::transcript {
namespace {

using testing::transcript_fixture;

TEST(XmlCaptions, TimedTextDocument) {
  // Markup dropped before entities are decoded, "&amp;" decoded first, line
  // breaks become spaces, inner spacing kept, empty lines skipped, and the
  // older <text> elements ignored once <p> elements gave something.
  const std::vector<Segment> want = {
      {1500, "Hello world"},
      {0, "It's \"quoted\""},
      {12, "<b> stays <i>text</i> &#10; a > b"},
      {4000, "line one line two  with two spaces"},
  };
  EXPECT_EQ(parse_xml_captions(transcript_fixture("captions.xml")), want);
}

TEST(XmlCaptions, OlderTextElements) {
  // "<p>" without attributes is no element; start is in seconds; a negative
  // start gives 0; an element without its close text ends the pass.
  const std::vector<Segment> want = {{1250, "It's here"}, {0, "negative"}, {0, "no start"}};
  EXPECT_EQ(parse_xml_captions(transcript_fixture("captions_legacy.xml")), want);
}

TEST(XmlCaptions, Edges) {
  struct Case {
    std::string body;
    std::vector<Segment> want;
  };
  const Case cases[] = {
      // p elements with nothing in them fall back to the text elements
      {R"(<p t="1"> <b></b> </p><text start="2">two</text>)", {{2000, "two"}}},
      {R"(<p t="1e3">sci</p><p t="+7">plus</p><p t="nan">n</p><p t="-5">neg</p>)",
       {{1000, "sci"}, {7, "plus"}, {0, "n"}, {0, "neg"}}},
      {R"(<p t="1e30">huge</p>)", {{UINT64_MAX, "huge"}}},
      // t wins over start; an unterminated quote leaves the attribute absent
      {R"(<p start="9" t="3">both</p><p t="5>odd</p>)", {{3, "both"}, {0, "odd"}}},
      {R"(<p t="1">a</p><p t="2">never closed)", {{1, "a"}}},
      {"no markup at all", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_xml_captions(c.body), c.want) << c.body;
}

TEST(Json3Captions, EventsAndPieces) {
  const std::vector<Segment> want = {
      {0, "Hi there"},
      {2100, "two  spaces and a break"},
      {0, "fractional start"},
      {0, "no start"},
      {90000, "caf\u00e9"},
  };
  auto got = parse_json3_captions(transcript_fixture("captions.json3"));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, want);
}

TEST(Json3Captions, MembersReadAsTheDocumentHoldsThem) {
  // A member given twice counts with its last value; members of another type
  // count as absent; members nested below the expected places are not read.
  struct Case {
    std::string body;
    std::vector<Segment> want;
  };
  const Case cases[] = {
      {R"({"events":[{"segs":[{"utf8":"a"}]}],"events":{}})", {}},
      {R"({"events":{},"events":[{"segs":[{"utf8":"a"}]}]})", {{0, "a"}}},
      {R"({"events":[{"tStartMs":7,"segs":[{"utf8":"a"}],"segs":[{"utf8":"b","utf8":"c"}],"tStartMs":"x"}]})",
       {{0, "c"}}},
      {R"({"events":[{"segs":[{"utf8":"a"}],"segs":5,"tStartMs":3}]})", {}},
      {R"({"events":[{"segs":[{"utf8":"a","more":{"utf8":"z"}},{"utf8":["b"]}],"inner":{"segs":[{"utf8":"q"}]}}]})",
       {{0, "a"}}},
      {R"({"events":[1,"x",null,[{"segs":[{"utf8":"no"}]}],{"tStartMs":-4,"segs":[{"utf8":"ok"}]}]})", {{0, "ok"}}},
      {R"({"x":{"events":[{"segs":[{"utf8":"nested"}]}]}})", {}},
      {R"([{"events":[{"segs":[{"utf8":"in an array"}]}]}])", {}},
  };
  for (const auto& c : cases) {
    auto got = parse_json3_captions(c.body);
    ASSERT_TRUE(got) << c.body;
    EXPECT_EQ(*got, c.want) << c.body;
  }
  // Nesting around and inside the events is passed over up to 512 levels in
  // all; one level more makes the document unreadable.
  auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  auto got = parse_json3_captions(R"({"x":)" + nested(511) + R"(,"events":[{"segs":[{"utf8":"a","y":)" + nested(507) +
                                  R"(}],"z":)" + nested(509) + "}]}");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (std::vector<Segment>{{0, "a"}}));
  got = parse_json3_captions(R"({"events":[{"segs":[{"utf8":"a","y":)" + nested(508) + "}]}]}");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), i18n::msg("err.transcript.unparsable")
                             .var("error", "parse error at line 1, column 544: nesting deeper than 512 levels")
                             .text());
}

TEST(Json3Captions, OtherShapesGiveNothingAndNonJsonFails) {
  for (const char* body : {"{}", R"({"events":{}})", "[1,2]", R"({"events":[{"segs":"x"}]})", "null"}) {
    auto got = parse_json3_captions(body);
    ASSERT_TRUE(got) << body;
    EXPECT_TRUE(got->empty()) << body;
  }
  auto bad = parse_json3_captions("garbage");
  ASSERT_FALSE(bad);
  const auto decoded = i18n::decode(bad.error());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->k, "err.transcript.unparsable");
  EXPECT_NE(decoded->v.at("error").find("line 1, column 1"), std::string::npos) << decoded->v.at("error");
}

}  // namespace
}  // namespace korvanel::transcript
