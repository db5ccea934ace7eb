/*
 * Checks how the quotes in a note are looked up in the transcript and replaced by timed links. The
 * helpers for tokens, timestamps, digit runs and common subsequences are tested first, then apply
 * as a whole. From the first level-two heading on, apply takes each bullet's quote, searches the
 * captions and writes either a link with the captions' own words or a "not found" marker, while
 * counting found, total and missed. Other lines just get their timestamps linked. Expected notes
 * are put together by the small builders at the top.
 */
#include "distill/sourcewords.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "config/msg.hpp"
#include "transcript/video_id.hpp"

namespace korvanel::sourcewords {
namespace {

using transcript::Segment;
using transcript::Transcript;

// Shared by make and link; the expected addresses match only if both use the same id.
constexpr const char* kId = "AbCdEfGhI_-";

// A length of 0 stands for unknown and sets no upper limit on timestamps; the timestamp test
// relies on that.
Transcript make(std::vector<Segment> segments, uint64_t length_seconds = 0) {
  Transcript t;
  t.video_id = kId;
  t.title = "A talk";
  t.language = "en";
  t.length_seconds = length_seconds;
  t.segments = std::move(segments);
  return t;
}

// One segment per word, a second apart.
Transcript words(std::string_view text, uint64_t first_ms = 0) {
  std::vector<Segment> segs;
  std::istringstream in{std::string(text)};
  std::string w;
  // Word n, counted from 0, starts at first_ms + n * 1000, so an expected link can be read off a
  // word's position.
  uint64_t ms = first_ms;
  while (in >> w) {
    segs.push_back({ms, w});
    ms += 1000;
  }
  return make(std::move(segs));
}

// Label and seconds are passed separately because the label is rewritten: [05:07] is expected as
// "5:07" with 307 seconds.
std::string link(std::string_view label, uint64_t seconds) {
  return "[" + std::string(label) + "](" + transcript::watch_address_at(kId, seconds) + ")";
}

std::string not_found(std::string_view lang = "en") {
  // The marker is rendered in the note's language, so a test that applies "fr" has to ask for "fr"
  // here too.
  return i18n::render_in(lang, i18n::msg("note.source.not_found").text());
}

std::string number_missing(std::string_view numbers, std::string_view lang = "en") {
  return i18n::render_in(lang, i18n::msg("note.source.number_missing").var("numbers", numbers).text());
}

// Puts the bullets under a level-two heading, since bullets before one are not treated as claims.
// The caller supplies the line feeds.
std::string region(std::string_view bullets) { return "# T\n\n## Key claims\n" + std::string(bullets); }

// ---------------------------------------------------------------------------

TEST(NormTokens, Cases) {
  struct Case {
    std::string in;
    std::vector<std::string> out;
  };
  // An apostrophe vanishes without splitting the word, so "Don't" gives "dont", while other
  // punctuation separates: "3.5" gives "3" and "5". Text written without spaces stays a single
  // token however long it is, which matters where matching counts tokens.
  const std::vector<Case> cases = {
      {"Don't STOP now", {"dont", "stop", "now"}},
      {"it\u2019s OK", {"its", "ok"}},
      {"a-b_c 3.5 x2", {"a", "b", "c", "3", "5", "x2"}},
      {"''' --- ", {}},
      {"", {}},
      {"\u0130stanbul", {"i\u0307stanbul"}},       // full mapping of dotted capital I
      {"\u039F\u0394\u039F\u03A3", {"\u03BF\u03B4\u03BF\u03C3"}},  // no final sigma
      {"\u00C9T\u00C9, \u00FCber", {"\u00E9t\u00E9", "\u00FCber"}},
      {"\u0645\u0631\u062D\u0628\u0627\u060C \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
       {"\u0645\u0631\u062D\u0628\u0627", "\u0628\u0627\u0644\u0639\u0627\u0644\u0645"}},
      // Vowel signs are Alphabetic and stay inside the word; the virama is not.
      {"\u0926\u0941\u0928\u093F\u092F\u093E \u0928\u092E\u0938\u094D\u0924\u0947",
       {"\u0926\u0941\u0928\u093F\u092F\u093E", "\u0928\u092E\u0938", "\u0924\u0947"}},
      {"\u216B and \u00BD", {"\u217B", "and", "\u00BD"}},  // Nl and No numbers
      {"\U00010400x \U0001F600y", {"\U00010428x", "y"}},    // outside the BMP
      {"\xFF" "ab\xC3", {"ab"}},                            // invalid bytes separate
      {"東京は大きい", {"東京は大きい"}},
  };
  for (const auto& c : cases) EXPECT_EQ(norm_tokens(c.in), c.out) << c.in;

  std::vector<std::string> streamed;
  // The callback gets a view, so each token is copied at once and the result does not depend on
  // how long that view stays valid.
  for_each_token("Don't STOP", [&](std::string_view t) { streamed.emplace_back(t); });
  EXPECT_EQ(streamed, (std::vector<std::string>{"dont", "stop"}));
}

TEST(StripStamps, Cases) {
  // A stamp is a closed pair of brackets holding nothing but digits and at least one colon, so
  // "[:]" goes while "[12]", "()" and "[1:2a]" stay. Removal adds no space, hence "ab"; afterwards
  // runs of white space, no-break spaces included, shrink to one and the ends are trimmed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(1:23) said  [12:05] so", "said so"},
      {"a[1:02:03]b", "ab"},
      {"[1:2a] [12] () [...] [:]", "[1:2a] [12] () [...]"},
      {"(1:2 open", "(1:2 open"},
      {"  \u00A0spaced\tout\n", "spaced out"},
      {"[", "["},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_stamps(in), out) << in;
}

TEST(DigitRuns, Cases) {
  // A comma or a dot ends a run, so "1,000" comes out as "1" and "000" with its zeros kept.
  EXPECT_EQ(digit_runs("1,000 users, 3.5x and 42"),
            (std::vector<std::string>{"1", "000", "3", "5", "42"}));
  EXPECT_TRUE(digit_runs("none \u0663").empty());  // only ASCII digits count
}

TEST(Lcs, BitParallelAgreesWithTable) {
  // The fixed seed gives the same sequences on each run, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    // n runs from 1 to 150 and m from 0 to 149. That covers an empty second sequence and lengths
    // past 64 and 128, where a bit-parallel version has to carry between 64-bit words.
    const std::size_t n = 1 + rng() % 150, m = rng() % 150;
    std::vector<uint32_t> a(n), b(m);
    // Between one and six different values keeps matches frequent. With one value the sequences
    // are uniform and the answer is the smaller length.
    const uint32_t alphabet = 1 + rng() % 6;
    for (auto& x : a) x = rng() % alphabet;
    for (auto& x : b) x = rng() % alphabet;
    // The plain table method serves as reference and keeps two rows. Column 0 stays 0 for the
    // empty prefix, and after each swap prev holds the finished row, so prev[m] is the answer at
    // the end.
    std::vector<std::size_t> prev(m + 1, 0), cur(m + 1, 0);
    for (std::size_t i = 1; i <= n; ++i) {
      for (std::size_t j = 1; j <= m; ++j)
        cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
      std::swap(prev, cur);
    }
    ASSERT_EQ(lcs_length(a, b), prev[m]) << "n=" << n << " m=" << m;
  }
}

// ---------------------------------------------------------------------------

TEST(Apply, FoundBulletBecomesLinkAndTranscriptWords) {
  Transcript t = make({{0, "Welcome back."},
                       {61'500, "Today we talk about Why caching, matters so much"},
                       {70'000, "for fast systems."}});
  // The quote is matched without regard to case or commas and runs over two segments. Its link
  // takes the start of the segment holding the first word, 61'500 ms, cut to 61 seconds. The words
  // shown come from the captions, comma included, and the quote line is indented two spaces deeper
  // than the bullet.
  const auto r = apply(region("  - Caching is key || QUOTE: \"why caching matters so much for fast\"\n"), t, "en");
  EXPECT_EQ(r.note, "# T\n\n## Key claims\n  - Caching is key " + link("1:01", 61) +
                        "\n    > \"Why caching, matters so much for fast\"\n");
  EXPECT_EQ(r.found, 1u);
  EXPECT_EQ(r.total, 1u);
  EXPECT_TRUE(r.missed.empty());
}

TEST(Apply, BulletForms) {
  Transcript t = words("one two three four five six seven eight nine ten");
  struct Case {
    std::string line;
    bool counted;
    bool found;
  };
  // A claim starts with "-" or "*" and a space; a tab, "+" or a number does not count. The QUOTE
  // label may be missing or in any case, and marks or stamps around the quote are ignored. A
  // bullet without a usable quote still counts and is missed, but one whose point is empty once
  // its stamps are stripped is not counted at all.
  const std::vector<Case> cases = {
      {"- P || QUOTE: two three four five", true, true},
      {"* P||quote:two three four five", true, true},
      {"- P || Quote: \u201Ctwo three four five\u201D", true, true},
      {"- P || <two three four five> [0:03]", true, true},
      {"- P || QUOTE:", true, false},
      {"- P without any quote", true, false},
      {"-P || QUOTE: two three four five", false, false},
      {"-\tP || QUOTE: two three four five", false, false},
      {"+ P || QUOTE: two three four five", false, false},
      {"1. P || QUOTE: two three four five", false, false},
      {"- || QUOTE: two three four five", false, false},
      {"- [0:05] || QUOTE: two three four five", false, false},
  };
  for (const auto& c : cases) {
    const auto r = apply(region(c.line + "\n"), t, "en");
    EXPECT_EQ(r.total, c.counted ? 1u : 0u) << c.line;
    EXPECT_EQ(r.found, c.found ? 1u : 0u) << c.line;
    // Each counted bullet ends up either found or in the missed list, so the three results must
    // add up.
    EXPECT_EQ(r.total, r.found + r.missed.size());
  }
  // A line that is not a bullet stays as written.
  EXPECT_EQ(apply(region("+ P || QUOTE: x\n"), t, "en").note, region("+ P || QUOTE: x\n"));
  // A bullet whose point is empty is dropped with its quote.
  EXPECT_EQ(apply(region("- [0:05] || QUOTE: two three four five\nafter\n"), t, "en").note,
            region("after\n"));
}

TEST(Apply, RegionStartsAtFirstLevelTwoHeading) {
  // The words start at 5 seconds, so a link to 0:05 can come from the match alone and not from a
  // stamp in the note.
  Transcript t = words("alpha beta gamma delta epsilon", 5000);
  const std::string note =
      "# Title [0:02]\n"
      "- early || QUOTE: alpha beta gamma delta\n"
      "### Sub before\n"
      "- also early || QUOTE: alpha beta gamma delta\n"
      "  ## Key claims\n"
      "### Deeper\n"
      "- counted [0:09] point || QUOTE: alpha beta gamma delta\n"
      "1. numbered [0:03]\n";
  const auto r = apply(note, t, "en");
  // Level-three headings do not open the region, but the indented "##" does. Before it the bullets
  // keep their quotes, though the title's stamp is linked. Inside, the bullet's own [0:09] is
  // dropped in favour of the matched 0:05, while the numbered line is plain text and has its stamp
  // linked.
  EXPECT_EQ(r.note,
            "# Title " + link("0:02", 2) + "\n"
            "- early || QUOTE: alpha beta gamma delta\n"
            "### Sub before\n"
            "- also early || QUOTE: alpha beta gamma delta\n"
            "  ## Key claims\n"
            "### Deeper\n"
            "- counted point " + link("0:05", 5) + "\n  > \"alpha beta gamma delta\"\n"
            "1. numbered " + link("0:03", 3) + "\n");
  EXPECT_EQ(r.found, 1u);
  EXPECT_EQ(r.total, 1u);
}

TEST(Apply, NotFoundMarkerAndMissedList) {
  Transcript t = words("one two three four five");
  // The first quote is not in the captions and the second bullet has none; both get the same
  // marker. The missed list holds the cleaned points in note order, with the double space reduced
  // and no marker.
  const auto r = apply(region("- First  point || QUOTE: six seven eight nine\n* Second\n"), t, "fr");
  EXPECT_EQ(r.note, region("- First point " + not_found("fr") + "\n* Second " + not_found("fr") + "\n"));
  EXPECT_EQ(r.found, 0u);
  EXPECT_EQ(r.total, 2u);
  EXPECT_EQ(r.missed, (std::vector<std::string>{"First point", "Second"}));
}

TEST(Apply, PiecesAndCutMarkers) {
  Transcript t = words("we start here and then much later the ending comes right now");
  struct Case {
    std::string quote;
    bool found;
    std::string words;
  };
  // A quote in one piece needs more than three tokens, but two pieces of three are enough. Every
  // remaining piece must be found, in any order. In the last row "ok" and "we" are too short and
  // dropped, which leaves one piece of three. The different cut markers all come out as a single
  // ellipsis character.
  const std::vector<Case> cases = {
      {"start here and", false, ""},  // one piece of three tokens
      {"start here and \u2026 ending comes right", true, "start here and \u2026 ending comes right"},
      {"start here and ... ending comes right", true, "start here and \u2026 ending comes right"},
      {"start here and [...] ending comes right", true, "start here and \u2026 ending comes right"},
      {"ending comes right \u2026 start here and", true, "ending comes right \u2026 start here and"},
      {"start here and \u2026 nothing like this", false, ""},
      {"start here and \u2026 ok \u2026 we", false, ""},  // short parts dropped: one short piece
  };
  for (const auto& c : cases) {
    const auto r = apply(region("- P || QUOTE: " + c.quote + "\n"), t, "en");
    EXPECT_EQ(r.found, c.found ? 1u : 0u) << c.quote;
    // The words are compared for found quotes alone; a missed one has no quote line to look at.
    EXPECT_TRUE(!c.found || r.note.find("> \"" + c.words + "\"") != std::string::npos) << r.note;
  }
  // The link is at the first piece's time, not the earliest one.
  const auto far = apply(region("- P || QUOTE: ending comes right \u2026 start here and\n"), t, "en");
  // "ending" is the ninth word and so starts at 8 seconds; "start" would have given 0:01.
  EXPECT_NE(far.note.find(link("0:08", 8)), std::string::npos) << far.note;
}

TEST(Apply, LooseMatchingThresholds) {
  const std::string base =
      "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november";
  Transcript t = words("intro words first " + base + " outro words last");
  struct Case {
    std::string name;
    std::string quote;
    bool found;
    std::string words;
  };
  // Measured as twice the shared tokens over the sum of both lengths, the refused one-word errors
  // reach at most 10/12, or 0.83, and the accepted rows start at 16/18, or 0.89. A wrong word at
  // an end costs less because a shorter window leaves it out: five of six tokens against five
  // score 10/11. The last quote has 28 tokens against 20 in the transcript, too many even for a
  // window two shorter.
  const std::vector<Case> cases = {
      {"12 tokens, one wrong in the middle",
       "bravo charlie delta echo foxtrot WRONG hotel india juliet kilo lima mike", true,
       "bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike"},
      {"6 tokens, one wrong in the middle", "bravo charlie WRONG echo foxtrot golf", false, ""},
      {"6 tokens, one wrong at the end", "bravo charlie delta echo foxtrot WRONG", true,
       "bravo charlie delta echo foxtrot"},
      {"4 tokens, one wrong", "bravo charlie WRONG echo", false, ""},
      {"4 tokens lacking one word", "bravo charlie echo foxtrot", true, "bravo charlie delta echo foxtrot"},
      {"10 tokens, a wrong word at each end: window n - 2",
       "WRONG bravo charlie delta echo foxtrot golf hotel india OTHER", true,
       "bravo charlie delta echo foxtrot golf hotel india"},
      {"10 tokens lacking two words: window n + 2",
       "bravo charlie echo foxtrot golf hotel juliet kilo lima mike", true,
       "bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike"},
      {"more tokens than the transcript", base + " " + base, false, ""},
  };
  for (const auto& c : cases) {
    const auto r = apply(region("- P || QUOTE: " + c.quote + "\n"), t, "en");
    EXPECT_EQ(r.found, c.found ? 1u : 0u) << c.name;
    EXPECT_TRUE(!c.found || r.note.find("> \"" + c.words + "\"") != std::string::npos) << c.name << "\n" << r.note;
  }
}

TEST(Apply, FirstOccurrenceWinsAndWordTextIsKept) {
  // "state-of-the-art" is one word of four tokens; only its first token
  // carries the text.
  Transcript t = make({{1000, "It is state-of-the-art work, truly."}, {9000, "It is state-of-the-art work, truly."}});
  // Both segments hold these words; the link must go to 1 second, not 9. The whole hyphenated word
  // appears because the match includes its first token.
  auto r = apply(region("- P || QUOTE: state of the art work\n"), t, "en");
  EXPECT_NE(r.note.find(link("0:01", 1) + "\n  > \"state-of-the-art work,\""), std::string::npos) << r.note;
  // This match starts at "of", past the token that carries the text, so the hyphenated word is
  // missing from the quote line.
  r = apply(region("- P || QUOTE: of the art work truly\n"), t, "en");
  EXPECT_NE(r.note.find("> \"work, truly.\""), std::string::npos) << r.note;

  // Two loose matches of equal score: the earlier one wins.
  Transcript loose = make({{2000, "mary had a big little lamb"}, {30000, "mary had a small little lamb"}});
  r = apply(region("- P || QUOTE: mary had a little lamb\n"), loose, "en");
  // Each segment fits the five-word quote with one extra word, "big" or "small". The tie goes to
  // 0:02 rather than 0:30.
  EXPECT_EQ(r.note, region("- P " + link("0:02", 2) + "\n  > \"mary had a big little lamb\"\n"));
}

TEST(Apply, ScriptsWithoutCaseOrSpaces) {
  // Arabic and Devanagari have no letter case, while the third segment tests lower-casing in
  // Turkish and Greek. Each quote below has four tokens, so a single differing word is enough to
  // lose the match.
  Transcript t = make({{3000, "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641\u064A "
                               "\u0647\u0630\u0627 \u0627\u0644\u062F\u0631\u0633 \u0627\u0644\u064A\u0648\u0645"},
                       {8000, "\u0906\u091C \u0939\u092E \u0928\u092F\u093E \u0935\u093F\u0937\u092F "
                              "\u0938\u0940\u0916\u0947\u0902\u0917\u0947"},
                       {12000, "\u0130STANBUL \u039F\u0394\u039F\u03A3 \u0391\u03A0\u039F \u0395\u0394\u03A9"}});
  const auto r = apply(region(
                           "- ar || QUOTE: \u0628\u0643\u0645 \u0641\u064A \u0647\u0630\u0627 "
                           "\u0627\u0644\u062F\u0631\u0633\n"
                           "- hi || QUOTE: \u0939\u092E \u0928\u092F\u093E \u0935\u093F\u0937\u092F "
                           "\u0938\u0940\u0916\u0947\u0902\u0917\u0947\n"
                           "- tr el || QUOTE: i\u0307stanbul \u03BF\u03B4\u03BF\u03C2 \u03B1\u03C0\u03BF "
                           "\u03B5\u03B4\u03C9\n"),
                       t, "en");
  // The normaliser lower-cases code point by code point: the captions'
  // capital sigma gives the medial form, so a quote written with a final
  // sigma differs in one of its four tokens and is not found.
  EXPECT_EQ(r.found, 2u) << r.note;
  EXPECT_EQ(r.missed, std::vector<std::string>{"tr el"});
  // The quote begins with the segment's second word, yet the link is the segment's start, since
  // words have no times of their own.
  EXPECT_NE(r.note.find("- ar " + link("0:03", 3)), std::string::npos);
  EXPECT_NE(r.note.find("- hi " + link("0:08", 8)), std::string::npos);

  // U+0130 lower-cases to "i" and a combining dot, so a plain "i" differs.
  const auto dotted = apply(region("- tr || QUOTE: \u0130stanbul \u03BF\u03B4\u03BF\u03A3 \u03B1\u03C0\u03BF \u03B5\u03B4\u03C9\n"
                                   "- plain || QUOTE: istanbul \u03BF\u03B4\u03BF\u03C3 \u03B1\u03C0\u03BF \u03B5\u03B4\u03C9\n"),
                            t, "en");
  // The first bullet's capital sigma is lower-cased just like the captions' and matches. In the
  // second, "istanbul" is the one token that differs, and three of four is too few.
  EXPECT_EQ(dotted.found, 1u) << dotted.note;
  EXPECT_EQ(dotted.missed, std::vector<std::string>{"plain"});
  // The quote line shows the captions' capitals, not the lower-cased tokens used for matching.
  EXPECT_NE(dotted.note.find("> \"\u0130STANBUL \u039F\u0394\u039F\u03A3 \u0391\u03A0\u039F \u0395\u0394\u03A9\""),
            std::string::npos);
}

TEST(Apply, TimestampsInPlainLines) {
  Transcript t = words("a b c");
  struct Case {
    std::string line;
    uint64_t length;
    std::string out;
  };
  // Labels are rewritten in the shortest form: [75:00] is 4500 seconds, so 1:15:00. Seconds above
  // 59, one or four parts, a missing minute and a stamp already followed by "(" are left alone.
  // The video's length itself is still allowed, so 12:00 is linked at 720 but not at 600. The
  // first huge number does not fit 64 bits; the second gives 307445734561825860 * 60 + 15 = 2^64 -
  // 1 and stays unlinked too.
  const std::vector<Case> cases = {
      {"at [05:07] and [0:05:07]", 0, "at " + link("5:07", 307) + " and " + link("5:07", 307)},
      {"long [75:00]", 0, "long " + link("1:15:00", 4500)},
      {"bad [0:65] [1:2a] [1:05](x) [1] [1:2:3:4] [:05]", 0, "bad [0:65] [1:2a] [1:05](x) [1] [1:2:3:4] [:05]"},
      {"nested [x [1:05]] end [", 0, "nested [x " + link("1:05", 65) + "] end ["},
      {"bound [12:00]", 720, "bound " + link("12:00", 720)},
      {"bound [12:00]", 600, "bound [12:00]"},
      {"huge [99999999999999999999:00] [307445734561825860:15]", 0,
       "huge [99999999999999999999:00] [307445734561825860:15]"},
  };
  for (const auto& c : cases) {
    t.length_seconds = c.length;
    // The same line stands in the title and after the heading, which shows that plain text is
    // treated alike on both sides. The missing final line feed is added.
    EXPECT_EQ(apply("# " + c.line + "\n## H\n" + c.line, t, "en").note,
              "# " + c.out + "\n## H\n" + c.out + "\n")
        << c.line;
  }
}

TEST(Apply, NumberNotes) {
  Transcript t = make({{0, "About forty percent of a thousand users,"},
                       {1000, "some twenty-five of them paid 1,200 dollars; twelve left."}});
  struct Case {
    std::string point;
    std::string missing;  // empty: no note
  };
  // Number words count as numbers: "forty" covers 40, "thousand" covers 1,000 and "twelve" covers
  // 12. "twenty-five" gives 20 and 5 but not 25. Thousands commas make no difference, so 1200
  // matches 1,200. Missing numbers are listed once each, in the order they appear.
  const std::vector<Case> cases = {
      {"40% of 1,000 users in 2023", "2023"},
      {"Paid 1200 or 1,200", ""},
      {"12 left, not 25 or 25", "25"},
      {"20 and 5", ""},
      {"3.5 or 11, and 3", "3, 11"},  // "twenty-five" says 5
  };
  for (const auto& c : cases) {
    const auto r = apply(region("- " + c.point + "\n"), t, "en");
    const std::string note = c.missing.empty() ? "" : " " + number_missing(c.missing);
    // These bullets have no quote, so the marker follows as well; the number note comes before it.
    EXPECT_EQ(r.note, region("- " + c.point + note + " " + not_found() + "\n")) << c.point;
  }
  // Numbers of a found bullet are flagged too, before the link.
  const auto found = apply(region("- 7 users || QUOTE: forty percent of a thousand\n"), t, "en");
  // The 7 is missing from the captions although the quote is there: a match does not excuse a
  // wrong number in the point.
  EXPECT_EQ(found.note, region("- 7 users " + number_missing("7") + " " + link("0:00", 0) +
                               "\n  > \"forty percent of a thousand\"\n"));
}

TEST(Apply, EmptyTranscriptFindsNothing) {
  const auto r = apply(region("- 5 things || QUOTE: one two three four\n"), make({}), "en");
  // Both English messages are written out here instead of being built from their keys, so
  // rewording either one means changing this line.
  EXPECT_EQ(r.note, region("- 5 things (number not in the captions: 5) (source words not found)\n"));
  EXPECT_EQ(r.total, 1u);
}

TEST(Apply, LineEnds) {
  Transcript t = words("a b c");
  // Empty input stays empty, and a lone line feed is not doubled.
  EXPECT_EQ(apply("", t, "en").note, "");
  EXPECT_EQ(apply("\n", t, "en").note, "\n");
  // CRLF becomes LF, and the last line gains the line feed it lacked. "- p" has no quote, so it
  // gets the marker.
  EXPECT_EQ(apply("# T\r\n\r\nSummary\r\n## H\r\n- p", t, "en").note,
            "# T\n\nSummary\n## H\n- p " + not_found() + "\n");
  // Without a level-two heading there are no claims to check, but timestamps are still linked.
  EXPECT_EQ(apply("no heading [0:01]", t, "en").note, "no heading " + link("0:01", 1) + "\n");
}

}  // namespace
}  // namespace korvanel::sourcewords
