#include <gtest/gtest.h>

#include "config/msg.hpp"
#include "transcript/capfile.hpp"
#include "transcript/fixture.hpp"

namespace korvanel::capfile {
namespace {

using testing::transcript_fixture;
using transcript::Segment;
using namespace std::string_literals;

const std::string kSrt = "1\n00:00:01,000 --> 00:00:02,500\nfirst\n\n2\n00:00:03,000 --> 00:00:04,000\nsecond\n";

TEST(CaptionFile, WebVttWithByteOrderMarkCrlfAndRollingCues) {
  // Named .txt: the header after the byte-order mark makes it WebVTT. Header,
  // NOTE and STYLE blocks and cue ids are skipped; a line repeating the last
  // kept line is dropped even across cues; a bad stamp drops its cue.
  auto parsed = parse("rolling.txt", transcript_fixture("rolling.vtt"));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->kind, Kind::vtt);
  const std::vector<Segment> want = {
      {1000, "welcome to the talk"},
      {3000, "today we cover <caching>"},
      {62500, "Top line here"},
      {3723250, "a > b and &#39;kept&#39;"},
  };
  EXPECT_EQ(parsed->transcript.segments, want);
  const auto& t = parsed->transcript;
  EXPECT_EQ(t.title, "rolling");
  EXPECT_EQ(t.length_seconds, 3723u);
  EXPECT_EQ(t.language, "?");
  EXPECT_EQ(t.video_id, "");
  EXPECT_EQ(t.channel, "");
  EXPECT_FALSE(t.auto_generated);
  EXPECT_TRUE(t.chapters.empty());
}

TEST(CaptionFile, KindDetection) {
  struct Case {
    std::string name;
    std::string text;
    Kind want;
  };
  const Case cases[] = {
      {"talk.VTT", "anything", Kind::vtt},
      {"talk.txt", "\ufeff\ufeffWEBVTT - title", Kind::vtt},
      {"talk.txt", " WEBVTT", Kind::plain},
      {"talk.Srt", "anything", Kind::srt},
      {"talk.txt", kSrt, Kind::srt},
      {"talk.txt", "\n  \n+4294967295 \n\t00:00:01,000 --> 00:00:02,000\n", Kind::srt},
      {"talk.txt", "x1\n00:00:01,000 --> 00:00:02,500\nfirst\n", Kind::plain},
      {"talk.txt", "4294967296\n00:00:01,000 --> 00:00:02,500\nfirst\n", Kind::plain},
      {"talk.txt", "1\nno arrow\n", Kind::plain},
      {"talk.txt", "1", Kind::plain},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_kind(c.name, c.text), c.want) << c.name << ": " << c.text;
}

TEST(CaptionFile, Stamps) {
  struct Case {
    std::string stamp;
    std::optional<uint64_t> want;
  };
  const Case cases[] = {
      {"00:01:02.5", 62500},  {"1:02:03,250", 3723250}, {"00:00:00.05", 50},
      {"00:00:00.0509", 50},  {"00:75", 75000},         {" 01 : +02 .", 62000},
      {"12.5", std::nullopt}, {"aa:10", std::nullopt},  {"1:2:3:4", std::nullopt},
      {":10", std::nullopt},  {"00:01.5x", std::nullopt}, {"00:01.-5", std::nullopt},
      {"99999999999999999999:00", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(stamp_ms(c.stamp), c.want) << c.stamp;
}

TEST(CaptionFile, CueReading) {
  struct Case {
    std::string text;
    std::vector<Segment> want;
  };
  const Case cases[] = {
      // A cue of nothing but repeats is dropped.
      {"00:01.000 --> 00:02.000\na\n\n00:02.000 --> 00:03.000\na\n\n00:03.000 --> 00:04.000\na\nb\n",
       {{1000, "a"}, {3000, "b"}}},
      // Markup switches: "<" and "{" open, a closer with nothing open is text.
      {"00:01.000 --> 00:02.000\n<i>x</i> {y} z\n} stays > too\n", {{1000, "x z } stays > too"}}},
      // An arrow inside the text ends the cue and opens another at its stamp.
      {"00:01.000 --> 00:02.000\nbefore\n00:05.000 --> later\nafter\n", {{1000, "before"}, {5000, "after"}}},
      {"00:01.000 --> 00:02.000\nbefore\nnot a stamp --> x\nlost\n", {{1000, "before"}}},
      // Without blank lines, SubRip's cue numbers are read as text.
      {"1\n00:00:01,000 --> 00:00:02,000\nfirst\n2\n00:00:03,000 --> 00:00:04,000\nsecond\n",
       {{1000, "first 2"}, {3000, "second"}}},
      {"00:01.000 --> 00:02.000\n&amp;lt;b&amp;gt;&nbsp;&quot;\n", {{1000, "<b> &quot;"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(cues(c.text), c.want) << c.text;
}

TEST(CaptionFile, SubRipAndPlainText) {
  auto srt = parse("talk.srt", "1\r\n00:00:01,000 --> 00:00:02,500\r\nfirst\r\n\r\n2\r\n00:59:59,999 --> 01:00:00,000\r\nlast\r\n");
  ASSERT_TRUE(srt) << srt.error();
  EXPECT_EQ(srt->kind, Kind::srt);
  EXPECT_EQ(srt->transcript.segments, (std::vector<Segment>{{1000, "first"}, {3599999, "last"}}));
  EXPECT_EQ(srt->transcript.length_seconds, 3599u);

  // Pasted text: blocks split at blank lines, squashed, markup kept, all at 0.
  auto plain = parse("Pasted transcript.txt",
                     "First  paragraph\nstill first.\r\n\r\n<b>Second</b> &amp; more\r\rThird\n\n\n\n  \n");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->kind, Kind::plain);
  EXPECT_EQ(plain->transcript.title, "Pasted transcript");
  EXPECT_EQ(plain->transcript.segments,
            (std::vector<Segment>{{0, "First paragraph still first."}, {0, "<b>Second</b> &amp; more"}, {0, "Third"}}));
  EXPECT_EQ(plain->transcript.length_seconds, 0u);
}

// Text read by the page comes without its leading byte order mark, text of a
// file opened with the application keeps it: both read alike. A NUL never
// reaches a segment.
TEST(CaptionFile, LeadingByteOrderMarksAreDroppedAndNulBecomesAReplacementCharacter) {
  struct Case {
    std::string name, text;
    std::vector<Segment> want;
  };
  const Case cases[] = {
      // SubRip without cue numbers: the mark stands before the first stamp.
      {"talk.srt", "00:00:01,000 --> 00:00:02,000\nfirst\n\n00:00:03,000 --> 00:00:04,000\nsecond\n",
       {{1000, "first"}, {3000, "second"}}},
      {"talk.txt", kSrt, {{1000, "first"}, {3000, "second"}}},
      {"Pasted transcript.txt", "Hello\n\nagain", {{0, "Hello"}, {0, "again"}}},
      {"talk.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\na\0b\n"s, {{1000, "a\xEF\xBF\xBD" "b"}}},
      {"talk.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\n\0\r\n"s, {{1000, "\xEF\xBF\xBD"}}},
      {"nul.txt", "x\0y"s, {{0, "x\xEF\xBF\xBDy"}}},
  };
  for (const auto& c : cases) {
    for (const std::string marks : {"", "\ufeff", "\ufeff\ufeff"}) {
      auto parsed = parse(c.name, marks + c.text);
      ASSERT_TRUE(parsed) << c.name << " after " << marks.size() << " bytes of marks";
      EXPECT_EQ(parsed->transcript.segments, c.want) << c.name << " after " << marks.size() << " bytes of marks";
    }
  }
}

TEST(CaptionFile, Titles) {
  struct Case {
    std::string name;
    std::string title;
  };
  const Case cases[] = {
      {"talk.en.vtt", "talk.en"}, {".notes", ".notes"}, {"dir/sub/talk.srt", "talk"},
      {"talk.", "talk"},          {"noext", "noext"},   {"", ""},
      {"..", ".."},               {"a/", "a"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.name, "00:01.000 --> 00:02.000\nhello\n");
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->transcript.title, c.title) << c.name;
  }
}

TEST(CaptionFile, NothingReadableFailsNamingTheFile) {
  const std::pair<std::string, std::string> cases[] = {
      {"talk.vtt", "\ufeffWEBVTT\r\n\r\nNOTE nothing here\r\n"},
      {"talk.srt", "1\n00:00:01,000 --> 00:00:02,000\n<i></i>\n"},
      {"blank.txt", " \n\n\t\n"},
      {"empty.txt", ""},
  };
  for (const auto& [name, text] : cases) {
    auto parsed = parse(name, text);
    ASSERT_FALSE(parsed) << name;
    const auto decoded = i18n::decode(parsed.error());
    ASSERT_TRUE(decoded) << parsed.error();
    EXPECT_EQ(decoded->k, "err.capfile.empty");
    EXPECT_EQ(decoded->v.at("name"), name);
  }
}

}  // namespace
}  // namespace korvanel::capfile
