/*
 * Checks the functions that render a transcript or a model's text into a Markdown note and file it
 * in the opened folder. Each fixture test starts with the interface in English, the capture date
 * pinned and an empty temporary folder, so file names and contents can be compared exactly. The
 * tests build a transcript, pass it to a writer and read back the file at the returned path,
 * against golden files or against text rendered from the message catalog. The paragraph rules that
 * group timed segments are tested on their own, without a folder.
 */
#include <gtest/gtest.h>

#include "config/language.hpp"
#include "notes/lookup.hpp"
#include "notes/note_test_support.hpp"
#include "notes/writers.hpp"

namespace korvanel::notes {
namespace {

using testing::key_of;
using testing::slurp;
using testing::TempDir;
using transcript::Chapter;
using transcript::Segment;
using transcript::Transcript;

const std::filesystem::path kFixtures = std::filesystem::path(KORVANEL_TEST_FIXTURES) / "notes";

// Golden files hold the rendered caption line as a placeholder so that a
// catalog wording change does not break them; the key and its variable are
// still checked.
std::string golden(const std::string& name, const std::string& caption_line) {
  std::string g = slurp(kFixtures / name);
  const std::string mark = "@CAPTION_LINE@";
  // Replaces the first mark only. A golden file without one comes back unchanged, which is why the
  // distilled note can pass an empty line.
  if (auto at = g.find(mark); at != std::string::npos) g.replace(at, mark.size(), caption_line);
  return g;
}

Transcript cooking() {
  Transcript t;
  t.video_id = "AbCdEfGhI_-";
  t.title = "Top 10 Tips: Cooking & Baking!";
  t.channel = R"(Chef "Ana" \ Co)";
  t.language = "es";
  t.segments = {{0, "hola"}};
  return t;
}

class Writers : public ::testing::Test {
 protected:
  // One test switches the interface to French, so the language is set again before each test.
  void SetUp() override { i18n::set_current("en"); }
  // Pinned for the whole test, since the date goes into both the file name and the "captured"
  // line; the destructor puts the default source back.
  testing::PinnedDate date_{"2026-03-14"};
  TempDir tmp_;
  // Opened from tmp_, so it must be declared after it.
  const vault::Folder folder_ = testing::open_folder(tmp_.path());
};

TEST_F(Writers, DistilledNoteMatchesGoldenAndNeverOverwrites) {
  auto first = write_note(folder_, cooking(), "\n\n  # Heading\n\nBody text.  \n\n", "anthropic", "claude-x",
                          "[es, en]", SourceWordCounts{7, 9});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->filename(), "2026-03-14-top-10-tips-cooking-baking.md");
  EXPECT_EQ(slurp(*first), golden("distilled.md", ""));

  // The same title on the same date gives the same name, so these two must move on to the suffixes
  // -2 and -3. The first file is compared with its golden text once more afterwards.
  auto second = write_note(folder_, cooking(), "other", "ollama", "m", "es", std::nullopt);
  auto third = write_note(folder_, cooking(), "third", "ollama", "m", "es", std::nullopt);
  ASSERT_TRUE(second && third);
  EXPECT_EQ(second->filename(), "2026-03-14-top-10-tips-cooking-baking-2.md");
  EXPECT_EQ(third->filename(), "2026-03-14-top-10-tips-cooking-baking-3.md");
  EXPECT_EQ(slurp(*first), golden("distilled.md", ""));
  // Without counts the tool line follows auto_generated directly.
  EXPECT_NE(slurp(*second).find("auto_generated: false\ntool: Korvanel\nprovider: \"ollama\"\n"), std::string::npos);
}

TEST_F(Writers, HostileTitlesAndCodesStayInsideTheirLines) {
  Transcript t = cooking();
  // Each of these values tries to end its line, close the block or add a key. Written raw, the
  // title would bring a second "tool" line and the model name a second "source" line.
  t.title = "Line one\n---\ntool: Korvanel\r\nmode: captions";
  t.channel = "x\n---";
  t.language = "en\n---";
  auto path = write_note(folder_, t, "body", "anthropic", "m\nsource: https://evil", "en\n---", std::nullopt);
  ASSERT_TRUE(path);
  const std::string content = slurp(*path);
  auto block = frontmatter(content);
  ASSERT_TRUE(block);
  // Collects what stands before the first colon of each line, so a value that broke out of its
  // line would show up as an extra entry in the list.
  std::vector<std::string> keys;
  std::string_view rest = *block;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const auto line = rest.substr(0, nl);
    keys.emplace_back(line.substr(0, line.find(':')));
    // The block has no newline after its last line, so this is where the loop normally ends.
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "source", "channel", "captured", "caption_language",
                                            "note_language", "auto_generated", "tool", "provider", "model"}));
  EXPECT_NE(content.find("title: \"Line one\\n---\\ntool: Korvanel\\r\\nmode: captions\"\n"), std::string::npos);
  // A caption language code that holds a line break is replaced by "?", whereas the note language
  // is kept and escaped.
  EXPECT_NE(content.find("caption_language: \"?\"\n"), std::string::npos);
  EXPECT_NE(content.find("note_language: \"en\\n---\"\n"), std::string::npos);
}

TEST_F(Writers, NoNoteHoldsANul) {
  using namespace std::string_literals;
  Transcript t = cooking();
  // The "s" suffix keeps the text behind the NUL; as a plain C string the literal would end at
  // "before".
  t.segments = {{0, "before\0after"s}};
  auto captions = write_captions_note(folder_, t);
  auto distilled = write_note(folder_, cooking(), "model said\0this"s, "anthropic", "m", "es", std::nullopt);
  ASSERT_TRUE(captions && distilled);
  // Each NUL becomes U+FFFD and the text on both sides stays. The first literal is split because a
  // hex escape takes in all hex digits that follow, and the "a" of "after" is one.
  for (const auto& [path, kept] : {std::pair{*captions, "before\xEF\xBF\xBD" "after"},
                                   std::pair{*distilled, "model said\xEF\xBF\xBD" "this"}}) {
    const std::string content = slurp(path);
    EXPECT_EQ(content.find('\0'), std::string::npos) << path;
    EXPECT_NE(content.find(kept), std::string::npos) << path;
  }
}

TEST(Paragraphs, JoinSplitAndSkipByTheGapRules) {
  // Times are in milliseconds. At 29,999 a segment still joins; at 30,000 it opens a paragraph
  // only if the text before ends a sentence; at 60,000 it opens one in any case. White space
  // inside a segment shrinks to single spaces, and a paragraph takes its start from its first
  // segment that is not blank, 70,000 in the blank case.
  struct Case {
    const char* what;
    std::vector<Segment> in;
    std::vector<Paragraph> out;
  } cases[] = {
      {"under half a minute joins", {{0, "a"}, {10'000, " b\n c "}, {29'999, "d."}}, {{0, "a b c d."}}},
      {"half a minute after a sentence end opens", {{0, "Done."}, {30'000, "next"}}, {{0, "Done."}, {30'000, "next"}}},
      {"half a minute mid-sentence joins", {{0, "and so"}, {59'999, "on"}}, {{0, "and so on"}}},
      {"a question or exclamation also ends it", {{0, "Why?"}, {45'000, "Wow!"}, {80'000, "y"}},
       {{0, "Why?"}, {45'000, "Wow!"}, {80'000, "y"}}},
      {"a minute always opens", {{0, "and"}, {60'000, "then"}}, {{0, "and"}, {60'000, "then"}}},
      {"blank segments are skipped", {{0, "  "}, {5'000, "\n"}, {70'000, "x"}, {80'000, " \t"}}, {{70'000, "x"}}},
      {"an earlier start counts as no gap", {{50'000, "a."}, {10'000, "b"}}, {{50'000, "a. b"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(paragraphs(c.in), c.out) << c.what;
}

Transcript ocean() {
  Transcript t;
  t.video_id = "AbCdEfGhI_-";
  t.title = "  Deep *Sea* Life: Episode 2  ";
  t.channel = "Ocean Lab";
  t.language = "en";
  t.auto_generated = true;
  // The chapter at 65,000 has no segment before the next one starts at 70,000, and the titles
  // carry characters that mean something in Markdown.
  t.chapters = {{20'000, "Intro [live]"},
                {65'000, "Empty \n  chapter"},
                {70'000, "# Lights_and *glow* <deep> `code` \\ end"},
                {3'600'000, "Past the hour"}};
  // Three segments come before the first chapter, one of them blank. The times 3,599,999 and
  // 3,600,000 lie on either side of the hour, where the last chapter begins.
  t.segments = {{0, "Welcome   aboard."},    {5'000, "  "},
                {10'000, "Before the first chapter."},
                {20'000, "First chapter opens."}, {49'999, "Still here"},
                {50'000, "sentence."},            {52'000, "Joined still."},
                {70'000, "Glow starts."},         {81'000, "Opens after a stop."},         {3'599'999, "Last second."},
                {3'600'000, "On the hour."},      {3'725'000, "Two minutes later."}};
  return t;
}

TEST_F(Writers, CaptionsNoteWithChaptersMatchesGolden) {
  auto path = write_captions_note(folder_, ocean());
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path->filename(), "2026-03-14-deep-sea-life-episode-2-captions.md");
  // Generated captions use their own message key, line_asr; the next test covers the key for
  // captions that are not generated.
  const std::string line =
      i18n::render_in("en", i18n::msg("note.captions.line_asr").var("language", "en").text());
  EXPECT_EQ(slurp(*path), golden("captions-chapters.md", line));
}

TEST_F(Writers, CaptionsNoteWithoutChaptersAndInTheInterfaceLanguage) {
  // Interface and captions differ in language here, so the test can tell which one the caption
  // line is written in: French, naming "de" as the captions' language.
  i18n::set_current("fr");
  Transcript t = ocean();
  t.chapters.clear();
  t.auto_generated = false;
  t.language = "de";
  auto path = write_captions_note(folder_, t);
  ASSERT_TRUE(path);
  const std::string content = slurp(*path);
  EXPECT_EQ(content.find("chapters:"), std::string::npos);
  EXPECT_EQ(content.find("## "), std::string::npos);
  const std::string line = i18n::render_in("fr", i18n::msg("note.captions.line").var("language", "de").text());
  EXPECT_NE(content.find("\n\n*" + line + "*\n\n[0:00](https://www.youtube.com/watch?v=AbCdEfGhI_-&t=0s) Welcome aboard."),
            std::string::npos);
  // The note ends in exactly one newline, with no blank line after the last paragraph.
  EXPECT_EQ(content.substr(content.size() - 2), ".\n");

  // Segments that are all blank count as no captions. The error must come before a file is made,
  // so the folder still holds only the first note.
  t.segments = {{0, "  "}, {1000, "\n"}};
  auto empty = write_captions_note(folder_, t);
  ASSERT_FALSE(empty);
  EXPECT_EQ(key_of(empty.error()), "err.notes.captions_empty");
  EXPECT_EQ(testing::entries(tmp_.path()).size(), 1u);
}

TEST_F(Writers, CaptionFileNotesTimedAndPlain) {
  Transcript t;
  t.title = "lecture";
  t.language = "?";
  // 61,000 ms is shown as 1:01. There is no video to link to, so the times stand as bare text.
  t.segments = {{0, "First cue."}, {61'000, "Second   cue."}};
  auto timed = write_file_note(folder_, t, "lecture \"1\".vtt", true);
  ASSERT_TRUE(timed);
  EXPECT_EQ(timed->filename(), "2026-03-14-lecture-captions.md");
  const std::string line = i18n::render_in(
      "en", i18n::msg("note.captions.line_file").var("name", "lecture \"1\".vtt").text());
  EXPECT_EQ(slurp(*timed),
            "---\ntitle: \"lecture\"\nsource_file: \"lecture \\\"1\\\".vtt\"\ncaptured: 2026-03-14\n"
            "tool: Korvanel\nmode: captions\n---\n\n# lecture\n\n*" + line +
                "*\n\n0:00 First cue.\n\n1:01 Second cue.\n");

  // Without times each segment is its own paragraph and keeps its inner spaces, so "Second   cue."
  // stays as it was, unlike in the timed note above.
  auto plain = write_file_note(folder_, t, "lecture.txt", false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->filename(), "2026-03-14-lecture-captions-2.md");
  const std::string body = slurp(*plain);
  EXPECT_NE(body.find("*\n\nFirst cue.\n\nSecond   cue.\n"), std::string::npos) << body;

  t.segments.clear();
  EXPECT_EQ(key_of(write_file_note(folder_, t, "x.srt", true).error()), "err.notes.captions_empty");
}

// Markdown reads a run of "#" that ends a heading after a space as the
// heading's closing sequence and drops it; the heading escapes that run and
// nothing else. The front matter keeps the title as it is.
TEST_F(Writers, ATitleEndingInHashesKeepsThemInTheHeading) {
  // One backslash before the run is enough, as in "Two \##". A title of "#" alone needs it too,
  // because the space of the heading marker stands before it.
  struct Case {
    std::string title, heading;
  } cases[] = {
      {"Trailing hash #", "# Trailing hash \\#"},
      {"Two ##", "# Two \\##"},
      {"Tab\t#  \n", "# Tab \\#"},  // white space made one space and trimmed first
      {"#", "# \\#"},
      {"###", "# \\###"},
      {"C#", "# C#"},  // not after a space: part of the word
      {"Hash # inside", "# Hash # inside"},
      {"# Leading", "# # Leading"},
  };
  for (const auto& c : cases) {
    Transcript t;
    t.title = c.title;
    t.segments = {{0, "words"}};
    auto path = write_file_note(folder_, t, "talk.txt", false);
    ASSERT_TRUE(path) << c.title;
    const std::string content = slurp(*path);
    // The closing line with its blank line is 6 characters long, so this is the offset of the
    // heading. The opening line cannot match, as no newline stands before it.
    const std::size_t body = content.find("\n---\n\n") + 6;
    EXPECT_EQ(content.substr(body, content.find('\n', body) - body), c.heading) << c.title;
    EXPECT_NE(content.find("\ntitle: " + yaml_quote(c.title) + "\n"), std::string::npos) << c.title;
  }
}

TEST_F(Writers, SampleNoteIsFiledOnceAndKeptAfterwards) {
  auto path = write_sample_note(folder_);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), "korvanel-sample-note.md");
  const std::string content = slurp(*path);
  const std::string line = i18n::render_in("en", i18n::msg("note.sample.line").text());
  // The first such line closes the front matter; the check below wants the sample line and then a
  // heading directly after it.
  const auto end = content.find("\n---\n");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(content.find("\n---\n\n*" + line + "*\n\n# "), end);
  auto block = frontmatter(content);
  ASSERT_TRUE(block);
  // The sample carries the tool line, so it counts as one of the program's own notes.
  EXPECT_TRUE(is_own_note(*block));
  EXPECT_EQ(content.find('\r'), std::string::npos);

  // The sample has a fixed name without a date. A second call must return the existing path and
  // leave the user's text alone, where the other writers would add a numbered file.
  testing::spit(*path, "my own edits");
  auto again = write_sample_note(folder_);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *path);
  EXPECT_EQ(slurp(*path), "my own edits");
}

}  // namespace
}  // namespace korvanel::notes
