/*
 * Drives the on-device note path through a fake module whose replies, status and languages are
 * scripted beforehand. A reply's code decides what follows: 0 is text, 1 a refusal, 2 a prompt
 * that is too long, 3 an unsupported language, and other codes are plain failures. Replies are
 * used in the order they were queued, so a test's queue spells out the expected requests: sections
 * from first to last, a halved section left before right, then a title pass over the points. The
 * recorded calls are then checked against that order.
 */
#include "distill/apple.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "apple_bridge/korvanel_apple.h"
#include "config/language.hpp"
#include "config/msg.hpp"
#include "fakes/apple_fake.hpp"

namespace korvanel::distill::apple {
namespace {

namespace fake = korvanel::testing::apple_fake;
using transcript::Segment;
using transcript::Transcript;

std::string repeat_words(std::size_t n, std::string_view word = "w") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += word;
  }
  return out;
}

// Segments 10 s apart, each of `words` words led by "cN".
Transcript video(std::size_t segments, std::size_t words, std::string language = "en") {
  // The word count must be at least 1, since words - 1 is unsigned and would wrap at 0. With 1100
  // words a segment fills a section by itself, so video(3, 1100) leads to three section requests,
  // while video(5, 20) holds 100 words and fits in one.
  Transcript t;
  t.video_id = "AbCdEfGhI_-";
  t.title = "The Video";
  t.language = std::move(language);
  for (std::size_t i = 0; i < segments; ++i)
    t.segments.push_back({i * 10'000, "c" + std::to_string(i) + " " + repeat_words(words - 1)});
  return t;
}

std::string kept_block(const Transcript& t, std::size_t first, std::size_t last, std::string_view lang = "en") {
  // Expected text for captions kept from segments first to last, both included. The two times in
  // the notice are start times, so a block of one segment names the same time twice, as in "from
  // 0:10 to 0:10". The language given here is that of the interface, not of the note.
  std::string out = "\n> " +
                    i18n::render_in(lang, i18n::msg("note.apple.declined")
                                              .var("from", format_ts(t.segments[first].start_ms))
                                              .var("to", format_ts(t.segments[last].start_ms))
                                              .text()) +
                    "\n>\n";
  for (std::size_t i = first; i <= last; ++i)
    out += "> [" + format_ts(t.segments[i].start_ms) + "] " + t.segments[i].text + "\n";
  return out + "\n";
}

std::string keyed(std::string key) { return i18n::msg(std::move(key)).text(); }

class ApplePath : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    i18n::set_current("en");
  }
  void TearDown() override {
    // Checked after each test of the fixture, so a path that forgets to free a reply is caught
    // even where the test itself looks only at the note.
    EXPECT_EQ(fake::outstanding(), 0u) << "a text from the module was not freed";
    EXPECT_EQ(fake::foreign_frees(), 0u);
    i18n::set_current("en");
  }
};

// ---------------------------------------------------------------------------

TEST(AppleSections, CloseOnTheSegmentThatReachesTheLimit) {
  std::vector<Segment> segs;
  for (int i = 0; i < 250; ++i) segs.push_back({uint64_t(i), repeat_words(10)});
  // Ten words a segment reach 1100 at the 110th, giving sections of 110, 110 and the remaining 30.
  auto s = sections(segs, 1100);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].size(), 110u);
  EXPECT_EQ(s[1].size(), 110u);
  EXPECT_EQ(s[2].size(), 30u);
  // Sections are views into the caller's vector: the second starts at element 110 of the original,
  // so the segments must outlive them.
  EXPECT_EQ(s[1].data(), segs.data() + 110);

  // The second text counts as four words: a no-break space and an ideographic space both separate
  // words, and the double space adds no empty one. The first segment passes the limit alone and is
  // not split.
  std::vector<Segment> odd = {{0, repeat_words(1200)}, {1, "a\u00A0b\u3000c  d"}, {2, repeat_words(1096)}, {3, "x"}};
  s = sections(odd, 1100);
  ASSERT_EQ(s.size(), 3u);  // 1200 alone; then 4 + 1096 reaches the limit; "x" is left
  EXPECT_EQ(s[0].size(), 1u);
  EXPECT_EQ(s[1].size(), 2u);
  EXPECT_EQ(s[2].size(), 1u);
  EXPECT_EQ(sections(std::vector<Segment>{}, 1100).size(), 0u);
  EXPECT_EQ(sections(odd, 100000).size(), 1u);
}

TEST(AppleText, RenderAndWritesIn) {
  // 3,723,000 ms is 3723 s, or one hour, two minutes and three seconds. Hours appear only when
  // there are some, hence the short form for 0.
  std::vector<Segment> segs = {{0, "a"}, {3'723'000, "b c"}};
  EXPECT_EQ(timestamped_lines(segs), "[0:00] a\n[1:02:03] b c\n");
  EXPECT_EQ(writes_in(""), "in the language the transcript is in");
  EXPECT_EQ(writes_in("?"), "in the language the transcript is in");
  EXPECT_EQ(writes_in("fr"), "in French");
  EXPECT_NE(section_instructions("de").find("Write in German. Give 3 to 6 points"), std::string::npos);
  EXPECT_NE(title_instructions("?").find("Write in the language the transcript is in. Answer"), std::string::npos);
}

TEST(AppleText, CleanQuote) {
  // Quote marks, brackets, bars and spaces around the words are dropped, and so is a leading label
  // in any letter case. The labels removed here have their colon at offset 5 or 6. "(a: b)" loses
  // its brackets but keeps its colon, because what stands before it is no quote label. Input made
  // of nothing but marks ends up empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  \u201CQUOTE: the very words\u201D ", "the very words"},
      {"(the words here)", "the words here"},
      {"(a: b)", "a: b"},
      {"quotes: \"x y\" |", "x y"},
      {"Quote:", ""},
      {"[<\"|", ""},
      {"quotation: far", "quotation: far"},  // colon at offset 9
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_quote(in), out) << in;
}

TEST(AppleText, KeepPoints) {
  // A point needs a list marker: a dash, star, bullet, or one or two digits with a dot or bracket,
  // so "123." does not count. A quote may follow on the same line or on a later one. Lines that
  // are neither are dropped, as are a quote with no point before it and a point with no text. In
  // the last case the first quote line sets an empty quote, and the later one does not replace it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Here are the points:\r\n"
       "1. First point || QUOTE: \"the first words\"\r\n"
       "* Second point without separator\n"
       "Quote: (the second words)\n",
       "- First point || QUOTE: the first words\n- Second point without separator || QUOTE: the second words"},
      // A marked point about quotas reads as a quote line and fills the last
      // point's quote.
      {"- Costs rise || QUOTE: prices went up\n- Quotas matter for everyone\n- Next\n\"QUOTE: next words\"",
       "- Costs rise || QUOTE: prices went up\n- Next || QUOTE: next words"},
      {"\u2022 Bullet QUOTE: exact case words\n\u2013 Dash || \n\u2014 Em ||| || x\n12) Twelve || y\n123. No marker",
       "- Bullet || QUOTE: exact case words\n- Dash\n- Em || QUOTE: x\n- Twelve || QUOTE: y"},
      {"- || only a quote\nunmarked line\nQuote: orphan\n-   \n", ""},
      {"- A\nquote: \"\"\nquote: late", "- A || QUOTE: "},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(keep_points(in), out) << in;
}

// ---------------------------------------------------------------------------

TEST_F(ApplePath, DeclinedMiddleSectionKeepsItsCaptions) {
  const Transcript t = video(3, 1100);
  // The unmarked second line is no point and must not reach the note or the title prompt.
  fake::queue_reply(0, "- Point A || QUOTE: words of a\nnoise line");
  fake::queue_reply(1, "I can't help with that");
  fake::queue_reply(0, "1. Point C || QUOTE: words of c");
  // The summary stops in mid-sentence, so its unfinished last sentence is cut from the note.
  fake::queue_reply(0, "# A Title\n\nIt explains things. It ends mid");

  auto body = distill(t, NotePlan::single("?"));
  ASSERT_TRUE(body.ok()) << body.error().message;
  // The kept captions stand where the declined section's points would have been, so the note stays
  // in the order of the video.
  EXPECT_EQ(*body, "# A Title\n\nIt explains things.\n\n## Key claims\n- Point A || QUOTE: words of a\n" +
                       kept_block(t, 1, 1) + "- Point C || QUOTE: words of c");

  EXPECT_NE(body->find("\n\n> Apple's model declined the section from 0:10 to 0:10. Its captions are kept here:\n>\n> [0:10] c1 w w"),
            std::string::npos);

  const auto calls = fake::calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].instructions, section_instructions("?"));
  EXPECT_EQ(calls[0].prompt, "Video: The Video\n\nTranscript part, with [timestamps]:\n\n[0:00] " +
                                 t.segments[0].text + "\n");
  EXPECT_EQ(calls[3].instructions, title_instructions("?"));
  // The title request sees the points alone. Captions kept for a declined section are left out of
  // it, since the model has already refused that text.
  EXPECT_EQ(calls[3].prompt, "- Point A || QUOTE: words of a\n- Point C || QUOTE: words of c");
}

TEST_F(ApplePath, NoticeIsInTheInterfaceLanguage) {
  i18n::set_current("fr");
  const Transcript t = video(2, 1100);
  fake::queue_reply(1, "");
  fake::queue_reply(0, "- P || QUOTE: q");
  // A refused title pass does not fail the note: it falls back to the video's title and has no
  // summary.
  fake::queue_reply(1, "");
  auto body = distill(t, NotePlan::single("en"));
  ASSERT_TRUE(body.ok());
  // The note is asked for in English while the interface is French, so the notice alone is
  // translated.
  EXPECT_EQ(*body, "# The Video\n\n## Key claims\n" + kept_block(t, 0, 0, "fr") + "- P || QUOTE: q");
}

TEST_F(ApplePath, TooLongSectionIsHalved) {
  const Transcript t = video(5, 20);
  // Five segments split into 2 and 3, and the 3 into 1 and 2; the left half takes the smaller
  // share and is asked first. The part still too long is split again, so one section costs five
  // requests here before the title pass.
  fake::queue_reply(2, "too long");                         // 5 segments
  fake::queue_reply(1, "");                                 // first 2 declined
  fake::queue_reply(2, "");                                 // last 3 too long
  fake::queue_reply(0, "- Left || QUOTE: l");               // 1 of them
  fake::queue_reply(0, "- Right || QUOTE: r");              // the other 2
  fake::queue_reply(0, "# T\n\nS.");
  auto body = distill(t, NotePlan::single("en"));
  ASSERT_TRUE(body.ok()) << body.error().message;
  // The refused half adds no captions of its own: its section still gave points from the other
  // half, unlike a section declined as a whole.
  EXPECT_EQ(*body, "# T\n\nS.\n\n## Key claims\n- Left || QUOTE: l\n- Right || QUOTE: r");

  const auto calls = fake::calls();
  ASSERT_EQ(calls.size(), 6u);
  auto segments_in = [](const std::string& prompt) {
    // The prompt's heading lines hold four line breaks, and each segment adds one more.
    return std::count(prompt.begin(), prompt.end(), '\n') - 4;
  };
  EXPECT_EQ(segments_in(calls[0].prompt), 5);
  EXPECT_EQ(segments_in(calls[1].prompt), 2);
  EXPECT_EQ(segments_in(calls[2].prompt), 3);
  EXPECT_EQ(segments_in(calls[3].prompt), 1);
  EXPECT_EQ(segments_in(calls[4].prompt), 2);
  // The last request covers segments 3 and 4, so it opens at 30 s.
  EXPECT_NE(calls[4].prompt.find("[0:30] c3 "), std::string::npos);
}

TEST_F(ApplePath, OneSegmentTooLongKeepsCaptionsAndTitleFallsBack) {
  const Transcript t = video(2, 1100);
  // A section of one segment cannot be halved, so it is handled like a refusal and its captions
  // are kept.
  fake::queue_reply(2, "");
  fake::queue_reply(0, "- P || QUOTE: q");
  fake::queue_reply(2, "context full");  // the title pass
  auto body = distill(t, NotePlan::single("en"));
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(*body, "# The Video\n\n## Key claims\n" + kept_block(t, 0, 0) + "- P || QUOTE: q");
}

TEST_F(ApplePath, TitleWithoutHeadingGetsTheVideoTitle) {
  const Transcript t = video(1, 5);
  fake::queue_reply(0, "- P || QUOTE: q");
  // Three repairs in one reply: the missing heading is filled from the video's title, the
  // unfinished "And a cut" is dropped, and the sentence about being a language model is removed
  // from the second paragraph while the rest of it stays.
  fake::queue_reply(0, "  A summary sentence. And a cut\n\nAs an AI language model, I summarise. Second part.  ");
  auto body = distill(t, NotePlan::single("en"));
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(*body, "# The Video\n\nA summary sentence.\n\nSecond part.\n\n## Key claims\n- P || QUOTE: q");
}

TEST_F(ApplePath, EveryDeclinedSectionFailsWithoutTitlePass) {
  const Transcript t = video(2, 1100);
  fake::queue_reply(1, "");
  // A reply without a single point line counts for nothing, so together with the refusal no
  // section has given any points. The run then ends in a permanent error, and two calls show that
  // no title was asked for.
  fake::queue_reply(0, "Nothing useful here.");  // no point lines: empty points text
  auto body = distill(t, NotePlan::single("en"));
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().message, keyed("err.apple.declined_all"));
  EXPECT_TRUE(body.error().permanent);
  EXPECT_EQ(fake::calls().size(), 2u);

  // No segments means no sections, which ends in the same error instead of an empty note.
  auto empty = distill(video(0, 1), NotePlan::single("en"));
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, keyed("err.apple.declined_all"));
}

TEST_F(ApplePath, FailuresStopTheRun) {
  struct Case {
    int32_t code;
    std::string text;
    std::string message;
    bool permanent;
  };
  // Unknown code 9 is treated like 4: its text becomes the detail, and a retry may help. Code 3 is
  // permanent and names the language that was asked for, not the module's own text.
  const std::vector<Case> cases = {
      {4, "model crashed", i18n::msg("err.apple.failed").var("detail", "model crashed").text(), false},
      {9, "odd code", i18n::msg("err.apple.failed").var("detail", "odd code").text(), false},
      {3, "unsupported", i18n::msg("err.apple.language").var("language", "German").text(), true},
  };
  for (const auto& c : cases) {
    // The third reply is never asked for, so it has to be cleared before the next round or it
    // would answer that round's first request.
    fake::reset();
    fake::queue_reply(0, "- P || QUOTE: q");
    fake::queue_reply(c.code, c.text);
    fake::queue_reply(0, "- never asked || QUOTE: x");
    auto body = distill(video(3, 1100), NotePlan::single("de"));
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error().message, c.message);
    EXPECT_EQ(body.error().permanent, c.permanent);
    // One good section and one failed one: the points already gathered are given up, and the third
    // section is not sent.
    EXPECT_EQ(fake::calls().size(), 2u);
    EXPECT_EQ(fake::outstanding(), 0u);
  }
}

TEST_F(ApplePath, ModuleWaitRunsOutAsTransientFailure) {
  fake::set_time_limit(std::chrono::milliseconds(50));
  // The reply takes 400 ms against a limit of 50 ms, so the wait ends first. The failure is marked
  // as one worth retrying, unlike a refusal.
  fake::queue_reply(0, "- late || QUOTE: x", std::chrono::milliseconds(400));
  auto body = distill(video(1, 5), NotePlan::single("en"));
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().message, i18n::msg("err.apple.failed").var("detail", "timed out").text());
  EXPECT_FALSE(body.error().permanent);
}

TEST_F(ApplePath, StatusGatesEveryRequest) {
  // Codes outside the known range, such as 5 and -7, give the same message as code 1.
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {1, "models.note.apple_needs_macos26"},   {2, "models.note.apple_not_eligible"},
      {3, "models.note.apple_intelligence_off"}, {4, "models.note.apple_not_ready"},
      {5, "models.note.apple_needs_macos26"},   {-7, "models.note.apple_needs_macos26"},
  };
  for (const auto& [status, key] : cases) {
    fake::set_status(status);
    auto body = distill(video(1, 5), NotePlan::single("en"));
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error().message, keyed(key)) << status;
    EXPECT_TRUE(body.error().permanent);
  }
  // No reset runs inside the loop, so this one check covers the requests of all the rounds.
  EXPECT_TRUE(fake::calls().empty());
}

TEST_F(ApplePath, LanguageCheckBeforeAnyRequest) {
  struct Case {
    std::string languages;
    NotePlan plan;
    std::string transcript_language;
    std::string refused;  // language name, empty: passes
  };
  // Both the note's languages and the transcript's must be on the module's list. A transcript tag
  // is reduced to its base code in lower case, so "PT_br" is looked up as "pt", but the plan's
  // "EN" is compared as written and refused. An unknown transcript language passes when empty, yet
  // "?" is looked up like a code. An empty list turns the check off, and empty entries in a list
  // are skipped.
  const std::vector<Case> cases = {
      {"de,en,es", NotePlan::both("fr", "en"), "fr", "French"},
      {"de,en,es", NotePlan::both("en", "pt"), "en", "Portuguese"},
      {"de,en,es,pt", NotePlan::single("?"), "pt-BR", ""},
      {"de,en,es", NotePlan::single(""), "PT_br", "Portuguese"},
      {"de,en,es", NotePlan::single("?"), "", ""},
      {"de,en,es", NotePlan::single("?"), "?", "the language with code ?"},
      {"", NotePlan::single("?"), "?", ""},
      {",,en,", NotePlan::single("en"), "en", ""},
      {"en", NotePlan::single("EN"), "en", "the language with code EN"},
  };
  for (const auto& c : cases) {
    fake::reset();
    fake::set_languages(c.languages);
    auto body = distill(video(1, 5, c.transcript_language), c.plan);
    if (c.refused.empty()) {
      // Passing the check reaches the model, which has nothing scripted.
      ASSERT_FALSE(body.ok());
      EXPECT_EQ(body.error().message, i18n::msg("err.apple.failed").var("detail", "no reply scripted").text());
      EXPECT_EQ(fake::calls().size(), 1u) << c.languages;
    } else {
      ASSERT_FALSE(body.ok());
      EXPECT_EQ(body.error().message, i18n::msg("err.apple.language").var("language", c.refused).text());
      EXPECT_TRUE(body.error().permanent);
      EXPECT_TRUE(fake::calls().empty()) << c.languages;
    }
  }
}

TEST_F(ApplePath, BothLanguagesRunTheWholePipelineTwice) {
  fake::set_languages("en,fr");
  const Transcript t = video(1, 5, "fr-CA");
  // Each language has its own section pass and title pass, so the points are asked for again and
  // not translated. One section in two languages makes four requests.
  fake::queue_reply(0, "- Point fr || QUOTE: q");
  fake::queue_reply(0, "# Titre\n\nR\u00E9sum\u00E9.");
  fake::queue_reply(0, "- Point en || QUOTE: q");
  fake::queue_reply(0, "# Title\n\nSummary.");
  auto body = distill(t, NotePlan::both("fr", "en"));
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(*body,
            "# Titre\n\nR\u00E9sum\u00E9.\n\n## Key claims\n- Point fr || QUOTE: q\n\n"
            "# Title\n\nSummary.\n\n## Key claims\n- Point en || QUOTE: q");
  const auto calls = fake::calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].instructions, section_instructions("fr"));
  EXPECT_EQ(calls[1].instructions, title_instructions("fr"));
  EXPECT_EQ(calls[2].instructions, section_instructions("en"));
}

TEST_F(ApplePath, DebugBlocksForSectionRequests) {
  ASSERT_EQ(setenv("KORVANEL_APPLE_DEBUG", "", 1), 0);
  const Transcript t = video(3, 20);
  fake::queue_reply(2, "dropped detail");
  fake::queue_reply(1, "dropped too");
  fake::queue_reply(0, "- P || QUOTE: q");
  fake::queue_reply(0, "# T\n\nS.");
  ::testing::internal::CaptureStderr();
  auto body = distill(t, NotePlan::single("en"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Cleared before the assertion below, which would otherwise return early and leave debug output
  // on for later tests.
  unsetenv("KORVANEL_APPLE_DEBUG");
  ASSERT_TRUE(body.ok());
  // Halves get a block each, after the block of the section they came from. The text sent along
  // with codes 1 and 2 is dropped earlier, so those blocks are blank. The title pass prints none.
  EXPECT_EQ(err,
            "[apple] section 0:00 to 0:20 (3 segments): too_long\n\n[apple] end\n"
            "[apple] section 0:00 to 0:00 (1 segments): declined\n\n[apple] end\n"
            "[apple] section 0:10 to 0:20 (2 segments): text\n- P || QUOTE: q\n[apple] end\n");

  fake::queue_reply(0, "- P || QUOTE: q");
  fake::queue_reply(0, "# T\n\nS.");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(distill(t, NotePlan::single("en")).ok());
  // Silent within the same process, so the variable is looked up again on each run and not
  // remembered from the first.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ApplePath, CallsThroughTheCInterface) {
  fake::set_languages("en,,fr");
  EXPECT_EQ(languages(), (std::vector<std::string>{"en", "fr"}));

  fake::queue_reply(0, "ok \xFF");
  // The lengths are given because a plain literal would end at its first NUL. C strings cannot
  // carry NULs, so they are removed instead of cutting the prompt short: "pro\0mpt\0" arrives as
  // "prompt".
  const Reply r = ffi::respond(std::string("in\0st", 5), std::string("pro\0mpt\0", 8));
  EXPECT_EQ(r.code, 0);
  // A byte that is not valid UTF-8 comes back as the replacement character.
  EXPECT_EQ(r.text, "ok \uFFFD");
  ASSERT_EQ(fake::calls().size(), 1u);
  EXPECT_EQ(fake::calls()[0].instructions, "inst");
  EXPECT_EQ(fake::calls()[0].prompt, "prompt");

  EXPECT_EQ(ffi::take(nullptr), "");
  // An address that is never read, used as a mark: if it is still there after the call, a request
  // with a missing argument did not write to the output.
  char* out = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(korvanel_apple_model_respond("i", nullptr, &out), 4);
  EXPECT_EQ(out, reinterpret_cast<char*>(0x1));
  EXPECT_EQ(korvanel_apple_model_respond("i", "p", nullptr), 4);
  korvanel_apple_free(nullptr);

  // Codes 1-3 drop their text; unknown codes become 4 and keep it.
  fake::queue_reply(1, "refusal text");
  EXPECT_EQ(respond("i", "p").text, "");
  fake::queue_reply(42, "strange");
  const Reply odd = respond("i", "p");
  EXPECT_EQ(odd.code, 4);
  EXPECT_EQ(odd.text, "strange");
}

}  // namespace
}  // namespace korvanel::distill::apple
