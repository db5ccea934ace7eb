/*
 * Pins the exact text sent to the model and the clean-up of what comes back. note_plan settles the
 * languages of the note, and user_prompt joins that plan with a transcript whose times and
 * language names take the forms checked separately here. drop_self_talk and whole_sentences then
 * tidy text on the answer side. Most tests are tables of input and expected output compared byte
 * for byte, so a change of wording or spacing has to be made here as well.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "distill/prompts.hpp"

namespace korvanel::distill {
namespace {

using config::NoteLanguage;

// Binary mode keeps line ends untranslated, which the byte comparison needs. A file that cannot be
// opened gives an empty string, so the failure shows up in the caller's comparison.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KORVANEL_TEST_FIXTURES) + "/distill/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(NotePlan, ReducesToPrimarySubtagsAndAppliesTheChoice) {
  struct Case {
    NoteLanguage choice;
    const char* caption;
    const char* ui;
    NotePlan want;
  };
  // Codes are trimmed, lower-cased and cut at the first "-" or "_": " DE-at " becomes "de", equal
  // to the interface language, so one copy is enough. With an unknown caption language, "?" or
  // blank, the choice of both also shrinks to a single plan that keeps the unknown code.
  const Case cases[] = {
      {NoteLanguage::both, "en-US", "en", NotePlan::single("en")},
      {NoteLanguage::both, "pt_BR", "fr", NotePlan::both("pt", "fr")},
      {NoteLanguage::both, "?", "fr", NotePlan::single("?")},
      {NoteLanguage::both, "", "fr", NotePlan::single("")},
      {NoteLanguage::both, " DE-at ", "de", NotePlan::single("de")},
      {NoteLanguage::video, "  ", "fr", NotePlan::single("")},
      {NoteLanguage::video, "zh-Hant-TW", "en", NotePlan::single("zh")},
      {NoteLanguage::interface, "de", "ES", NotePlan::single("es")},
      {NoteLanguage::interface, "de", "fr-CA", NotePlan::single("fr")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(note_plan(c.choice, c.caption, c.ui), c.want)
        << config::note_language_id(c.choice) << " '" << c.caption << "' '" << c.ui << "'";
  }
}

TEST(FormatTs, ShortAndLongForms) {
  // Milliseconds are cut off, not rounded: 3'599'999 stays 59:59. 3'723'000 is 3600 + 120 + 3
  // seconds, hence 1:02:03. Hours are neither padded nor capped, and the last value needs more
  // than 32 bits.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0:00"},          {7'000, "0:07"},        {61'500, "1:01"},          {125'000, "2:05"},
      {3'599'999, "59:59"}, {3'600'000, "1:00:00"}, {3'723'000, "1:02:03"},    {36'000'000, "10:00:00"},
      {360'000'000'000, "100000:00:00"},
  };
  for (const auto& [ms, want] : cases) EXPECT_EQ(format_ts(ms), want) << ms;
}

TEST(LanguageName, NamedCodesAndTheRest) {
  EXPECT_EQ(language_name("zh"), "Chinese");
  EXPECT_EQ(language_name("de"), "German");
  EXPECT_EQ(language_name("ur"), "Urdu");
  // The lookup is case-sensitive, so "EN" gets the general wording; note_plan's lower-cased codes
  // avoid that.
  EXPECT_EQ(language_name("EN"), "the language with code EN");
  EXPECT_EQ(language_name("sv"), "the language with code sv");
  EXPECT_EQ(language_name("fil"), "the language with code fil");
  EXPECT_EQ(language_name(""), "the language with code ");
}

TEST(SystemPrompt, IsTheFixedTextByteForByte) {
  // The size counts bytes. Any edit of the prompt has to update this number and the fixture
  // together, and the fixture must not gain a final line feed.
  EXPECT_EQ(SYSTEM.size(), 1145u);
  EXPECT_EQ(SYSTEM, fixture("system_prompt.txt"));
  EXPECT_NE(SYSTEM.back(), '\n');
}

// The times are chosen to cross the minute and hour marks: 3725 seconds is 1:02:05 and 3'661'000
// ms is 1:01:01. The second segment has leading spaces, brackets and quotes to show that caption
// text passes through unchanged.
transcript::Transcript example() {
  transcript::Transcript t;
  t.video_id = "abcdefghijk";
  t.title = "Title";
  t.channel = "Someone";
  t.length_seconds = 3725;
  t.language = "en";
  t.auto_generated = true;
  t.segments = {{0, "hello there"}, {65'000, "  spaced [text] \"as is\""}, {3'661'000, "late"}};
  return t;
}

TEST(UserPrompt, SingleLanguageWithoutChapters) {
  // Three spaces follow [1:05]: one separator and the two that open the segment. Without chapters,
  // their heading is left out as well.
  const std::string want =
      "Video: Title\n"
      "Channel: Someone\n"
      "Length: 1:02:05\n"
      "Caption language: en (auto-generated; repair obvious mis-hearings from context)\n"
      "\n"
      "Write the whole note, section headings included, in German.\n"
      "\n"
      "Transcript, with [timestamps]:\n"
      "\n"
      "[0:00] hello there\n"
      "[1:05]   spaced [text] \"as is\"\n"
      "[1:01:01] late\n";
  EXPECT_EQ(user_prompt(example(), NotePlan::single("de")), want);
}

TEST(UserPrompt, ChaptersBothLanguagesAndTheVerbatimCaptionLanguage) {
  auto t = example();
  t.auto_generated = false;
  // The caption line repeats this code as it stands, while the writing instruction follows the
  // plan's "pt" and says Portuguese.
  t.language = "pt-BR";
  t.chapters = {{0, "Intro"}, {60'000, "Main"}};
  t.segments.resize(1);
  const std::string want =
      "Video: Title\n"
      "Channel: Someone\n"
      "Length: 1:02:05\n"
      "Caption language: pt-BR\n"
      "\n"
      "Write the note twice in one answer. First the whole structure in Portuguese, section headings "
      "included. Then the same structure again, its own title heading first, written in French: the same "
      "claims, numbers and timestamps, translated, with the section headings in French.\n"
      "\n"
      "The video's own chapters; follow them where they help organise the note:\n"
      "[0:00] Intro\n"
      "[1:00] Main\n"
      "\n"
      "Transcript, with [timestamps]:\n"
      "\n"
      "[0:00] hello there\n";
  EXPECT_EQ(user_prompt(t, NotePlan::both("pt", "fr")), want);
}

TEST(UserPrompt, LanguageLinesForUnknownAndUnnamedCodes) {
  auto t = example();
  t.segments.clear();
  const std::string unknown = user_prompt(t, NotePlan::single("?"));
  EXPECT_NE(unknown.find("\n\nWrite the whole note, section headings included, in the language the transcript "
                         "is in.\n\n"),
            std::string::npos);
  // "?" and the empty code mean the same to the prompt: the model is told to use the transcript's
  // language, with no code named.
  EXPECT_EQ(user_prompt(t, NotePlan::single("")), unknown);
  // No segments: the prompt ends with the heading and two line feeds.
  EXPECT_TRUE(unknown.ends_with("Transcript, with [timestamps]:\n\n"));
  EXPECT_NE(user_prompt(t, NotePlan::single("sv"))
                .find("Write the whole note, section headings included, in the language with code sv.\n"),
            std::string::npos);
}

TEST(SelfTalk, PhrasesMatchAfterFullLowerCasing) {
  EXPECT_TRUE(is_self_talk("As An AI Language Model, no."));
  EXPECT_TRUE(is_self_talk("I'M A LANGUAGE MODEL"));
  // The phrase "i am an ai" sits inside "xi am an aint", which shows that no word boundary is
  // asked for.
  EXPECT_TRUE(is_self_talk("xi am an aint"));  // substring anywhere
  EXPECT_FALSE(is_self_talk("I\u2019m an AI"));  // only the ASCII apostrophe counts
  // Mentioning an AI model is not enough; the text has to contain one of the first-person phrases.
  EXPECT_FALSE(is_self_talk("The AI model is large."));
}

TEST(DropSelfTalk, Cases) {
  // Only the offending sentence goes, so the rest of its line stays; a line left empty goes with
  // its line feed. Quoted lines starting with ">" are kept, indented or not, and CRLF becomes LF.
  // The dot in "2.0" splits nothing, and "Wow!!As" holds no sentence end, so "Wow" is dropped too.
  // Of several blank lines the first survives as written, even if it holds a space.
  const std::pair<const char*, const char*> cases[] = {
      {"As an AI language model, I cannot watch videos. The talk argues for X.\n", "The talk argues for X.\n"},
      {"> As an AI model I quote this\n", "> As an AI model I quote this\n"},
      {"  > As an AI model I quote this", "  > As an AI model I quote this"},
      {"a\r\n\r\n\r\nb", "a\n\nb"},
      {"As an AI assistant, hello", ""},
      {"x\nAs an AI assistant, hello\ny\n", "x\ny\n"},
      {"Version 2.0 is out. As an AI model I agree.", "Version 2.0 is out."},
      // A terminator followed by a letter or another terminator ends nothing.
      {"Wow!!As an AI model, sure. Next?", "Next?"},
      // Blank runs collapse anywhere, not only around dropped lines.
      {"a\n\n\n\nb\n\n\n", "a\n\nb\n\n"},
      {"a\n \n\t\nb", "a\n \nb"},
      // Non-Latin terminators split sentences too.
      {"\u4F60\u597D\u3002 As an AI model I think so\u3002", "\u4F60\u597D\u3002"},
      {"", ""},
      {"\n", "\n"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(drop_self_talk(in), want) << in;
}

TEST(WholeSentences, Cases) {
  // The text is cut after its last sentence end, together with any closing quote or bracket:
  // "First? Second! third" loses "third". Text without a sentence end is kept whole, less its
  // trailing space, rather than emptied.
  const std::pair<const char*, const char*> cases[] = {
      {"It works. And then the", "It works."},
      {"He said \"done.\"", "He said \"done.\""},
      {"(see above.)\u201D", "(see above.)\u201D"},
      {"no terminator here  ", "no terminator here"},
      {"Done. \n\n", "Done."},
      {"First? Second! third \u2019tail", "First? Second!"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(whole_sentences(in), want) << in;
}

}  // namespace
}  // namespace korvanel::distill
