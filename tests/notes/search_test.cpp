/*
 * Checks the search over a folder of notes: which passages match, in what order they come, and
 * what each hit carries. The fixture writes three notes of the program and three files that must
 * stay out of the results, with modification times set by hand because newer notes come first. A
 * query goes to search on a freshly opened folder; the last test goes through the settings and the
 * grant instead. The plain tests cover the step that turns a Markdown passage into the text shown
 * in a hit.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "notes/note_test_support.hpp"
#include "notes/search.hpp"
#include "vault/vault_env.hpp"

namespace korvanel::notes {
namespace {

using testing::spit;

const std::string W = "https://www.youtube.com/watch?v=AbCdEfGhI_-";

void put(const std::filesystem::path& p, const std::string& content, int64_t mtime_s) {
  spit(p, content);
  struct timespec times[2] = {{mtime_s, 0}, {mtime_s, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

const std::string kDistilled =
    "---\ntitle: \"Reef \\\"Care\\\" basics\"\nsource: " + W +
    "\nfrontword: yes\ntool: Korvanel\n---\n\n"
    "# Reef headingword\n\n"
    "Corals need stable water and\nsteady light, says the summary.\n\n"
    "## Key claims\n\n"
    "- Corals bleach when water warms [1:23](" + W + "&t=83s)\n"
    "  > \"warm water makes the coral bleach\"\n"
    "- Algae feed the coral [2:05](" + W + "&t=125s)\n"
    "  > \"the algae inside feed it\"\n"
    "* Starred item about don\xE2\x80\x99t touching\n\n"
    "Second paragraph mentions water only.\n";

const std::string kCaptions =
    "---\ntitle: Reef captions\nsource: " + W + "\ntool: Korvanel\nmode: captions\n---\n\n"
    "# Reef captions\n\n*line*\n\n[0:10](" + W + "&t=10s) coral talk in captions\n";

// It names a file and has no source address, so its hits have an empty url.
const std::string kFileNote =
    "---\ntitle: \"lecture\"\nsource_file: \"lecture.vtt\"\ncaptured: 2026-03-14\ntool: Korvanel\nmode: captions\n---\n\n"
    "# lecture\n\n0:00 coral from a file\n";

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    put(dir() / "distilled.md", kDistilled, 3000);
    put(dir() / "captions.md", kCaptions, 2000);
    put(dir() / "file.md", kFileNote, 1000);
    const std::string foreign = "---\ntitle: x\n---\n\ncoral water warms foreignword\n";
    put(dir() / "foreign.md", foreign, 5000);
    put(dir() / "CAPS.MD", "---\ntool: Korvanel\n---\n\ncoral capsword\n", 5000);
    std::filesystem::create_directory(dir() / "sub");
    put(dir() / "sub" / "deep.md", "---\ntool: Korvanel\n---\n\ncoral deepword\n", 5000);
  }
  std::filesystem::path dir() const { return tmp_.path(); }
  // Opens the folder anew for each query; the temporary lives until search has returned its hits
  // by value.
  std::vector<Hit> find(std::string_view q) { return search(testing::open_folder(tmp_.path()), q); }

  testing::TempDir tmp_;
};

TEST_F(Search, PassagesAreTheUnitOfAMatch) {
  // A passage must hold all the query's words, in any order and case. In "bleach warm" the word
  // "warm" stands only in the quoted line, so the hit shows that a quote belongs to the list item
  // above it.
  struct Case {
    std::string query;
    std::vector<std::string> texts;
  } cases[] = {
      {"", {}},
      {"?! ...", {}},
      {"headingword", {}},                        // headings belong to no passage
      {"frontword", {}},                          // nor does the front matter
      {"foreignword capsword deepword", {}},      // never searched
      {"LIGHT corals", {"Corals need stable water and steady light, says the summary."}},  // two lines, one passage
      {"light algae", {}},                        // words in different passages
      {"bleach warm", {"Corals bleach when water warms 1:23 \"warm water makes the coral bleach\""}},
      {"dont", {"Starred item about don\xE2\x80\x99t touching"}},
      {"water only second", {"Second paragraph mentions water only."}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> texts;
    for (const auto& h : find(c.query)) texts.push_back(h.text);
    EXPECT_EQ(texts, c.texts) << c.query;
  }
}

TEST_F(Search, HitsCarryNoteTitleAndTheRightLink) {
  auto hits = find("coral");
  // Four, not five: the summary paragraph has only "Corals", and a query word must equal a whole
  // word. The first item also begins with "Corals" but matches through "coral" in its quote.
  ASSERT_EQ(hits.size(), 4u);
  // Newest file first, document order within a file.
  EXPECT_EQ(hits[0], (Hit{"distilled.md", "Reef \\\"Care\\\" basics",
                          "Corals bleach when water warms 1:23 \"warm water makes the coral bleach\"", W + "&t=83s"}));
  EXPECT_EQ(hits[1].url, W + "&t=125s");
  EXPECT_EQ(hits[2], (Hit{"captions.md", "Reef captions", "0:10 coral talk in captions", W + "&t=10s"}));
  EXPECT_EQ(hits[3], (Hit{"file.md", "lecture", "0:00 coral from a file", ""}));

  // A passage without a link of its own takes the note's source address.
  auto summary = find("stable");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].url, W);

  // A word found only inside a link target still matches.
  auto host = find("youtube bleach");
  // Matching looks at the passage with its link targets, while the text of a hit keeps only the
  // labels. That is why "youtube" can match without being visible in the result.
  ASSERT_EQ(host.size(), 1u);
  EXPECT_EQ(host[0].url, W + "&t=83s");

  // An ordered object keeps the order in which the keys were added, so the dump can be compared as
  // one string.
  nlohmann::ordered_json j = hits[3];
  EXPECT_EQ(j.dump(), R"({"note":"file.md","title":"lecture","text":"0:00 coral from a file","url":""})");
}

TEST(SearchLimit, SixtyHitsNewestFirst) {
  testing::TempDir tmp;
  // 61 matching passages over two notes: the newer note's 31 come first.
  auto make = [](int n, const std::string& tag) {
    // The blank line before each needle makes it a passage of its own; without it they would run
    // together into one paragraph and give a single hit.
    std::string s = "---\ntool: Korvanel\n---\n";
    for (int i = 0; i < n; ++i) s += "\nneedle " + tag + std::to_string(i) + "\n";
    return s;
  };
  put(tmp.path() / "older.md", make(30, "o"), 100);
  put(tmp.path() / "newer.md", make(31, "n"), 200);
  auto hits = search(testing::open_folder(tmp.path()), "needle");
  ASSERT_EQ(hits.size(), kMaxHits);
  EXPECT_EQ(hits.front().text, "needle n0");
  EXPECT_EQ(hits[30].text, "needle n30");
  // The limit of 60 leaves 60 - 31 = 29 places for the older note, o0 to o28, so only o29 is
  // dropped.
  EXPECT_EQ(hits.back().text, "needle o28");
}

TEST(Plain, LinksBecomeLabelsAndMarkersGo) {
  // A hyphen behind a star is kept, so "* - order" loses only the star. A "](" with no opening
  // bracket before it leaves the rest as it is, even the complete link after it. Lines are trimmed
  // and joined by one space each, so the blank line in the last case leaves two spaces.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"- point [1:23](https://x/y)\n> \"quote\"", "point 1:23 \"quote\""},
      {"- - * * > > deep", "deep"},
      {"* - order matters", "- order matters"},
      {"[a](u) and [b](v) end", "a and b end"},
      {"[[nested](u)", "[nested"},
      {"unclosed [a](u", "unclosed [a](u"},
      {"no bracket](u) [b](v)", "no bracket](u) [b](v)"},
      {"  spaced  \n\n  lines  ", "spaced  lines"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(c.in), c.out) << c.in;
}

TEST(SearchNotes, UnderTheGrantOrEmpty) {
  testing::VaultEnv env;
  put(env.notes() / "a.md", kFileNote, 10);
  EXPECT_EQ(search_notes(env.settings_file, *env.grant(), "coral file").size(), 1u);
  testing::VaultEnv none(/*choose_folder=*/false);
  put(none.notes() / "a.md", kFileNote, 10);
  EXPECT_TRUE(search_notes(none.settings_file, *none.grant(), "coral").empty());
}

}  // namespace
}  // namespace korvanel::notes
