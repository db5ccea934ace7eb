#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "notes/note_file.hpp"
#include "notes/note_test_support.hpp"

namespace korvanel::notes {
namespace {

using testing::key_of;
using testing::TempDir;

TEST(YamlQuote, EscapesSoNoValueCanLeaveItsLineAndEveryReaderTakesIt) {
  struct Case {
    std::string in, out;
    bool cannot_stand_bare;  // has_yaml_escapes
  } cases[] = {
      {"plain", "\"plain\"", false},
      {R"(a\b"c)", R"("a\\b\"c")", false},  // backslash escaped first, then the quote
      {"two\nlines\r\n---", R"("two\nlines\r\n---")", true},
      {"tab\there", R"("tab\there")", true},
      {std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")", true},
      {"del\x7f", R"("del\u007F")", true},
      {"nel\xC2\x85sep\xE2\x80\xA8", R"("nel\u0085sep\u2028")", true},
      {"caf\xC3\xA9 \xE2\x80\x94 ok", "\"caf\xC3\xA9 \xE2\x80\x94 ok\"", false},
      // Outside YAML's printable set: YAML readers refuse the whole note.
      {"a\xEF\xBF\xBE" "b", R"("a\uFFFEb")", true},
      {"\xEF\xBF\xBF.vtt", R"("\uFFFF.vtt")", true},
      // Printable, kept raw: U+00A0, U+D7FF, U+E000, U+FFFD, U+1FFFE and
      // U+10FFFF (the ends of the ranges around the gaps).
      {"\xC2\xA0\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x9F\xBF\xBE\xF4\x8F\xBF\xBF",
       "\"\xC2\xA0\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x9F\xBF\xBE\xF4\x8F\xBF\xBF\"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(yaml_quote(c.in), c.out) << c.in;
    EXPECT_EQ(has_yaml_escapes(c.in), c.cannot_stand_bare) << c.in;
  }
}

TEST(Slugify, FollowsTheNamingRules) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Top 10 Tips: Cooking & Baking!", "top-10-tips-cooking-baking"},
      {"  --Hello__World--  ", "hello-world"},
      {"a -!- b", "a-b"},  // dropped characters do not break a run of hyphens
      {"tab\tjoined", "tabjoined"},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "untitled"},  // non-ASCII letters only
      {"?!?", "untitled"},
      {"", "untitled"},
      {"Caf\xC3\xA9 au lait", "caf-au-lait"},
      // 59 letters, a space, more text: cut at 60 leaves a hyphen, removed.
      {std::string(59, 'a') + " tail", std::string(59, 'a')},
      {std::string(70, 'b'), std::string(60, 'b')},
  };
  for (const auto& c : cases) EXPECT_EQ(slugify(c.in), c.out) << c.in;
}

TEST(CreateNote, NeverWritesOverAnyExistingEntry) {
  TempDir tmp;
  const auto folder = testing::open_folder(tmp.path());
  auto first = create_note(folder, "2026-03-14-talk", "one");
  auto second = create_note(folder, "2026-03-14-talk", "two");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->filename(), "2026-03-14-talk.md");
  EXPECT_EQ(second->filename(), "2026-03-14-talk-2.md");
  // A dangling link and a folder count as taken too; the link is not followed.
  std::filesystem::create_symlink(tmp.path() / "nowhere", tmp.path() / "2026-03-14-talk-3.md");
  std::filesystem::create_directory(tmp.path() / "2026-03-14-talk-4.md");
  auto fifth = create_note(folder, "2026-03-14-talk", "five");
  ASSERT_TRUE(fifth);
  EXPECT_EQ(fifth->filename(), "2026-03-14-talk-5.md");
  EXPECT_EQ(testing::slurp(*first), "one");
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "nowhere"));

  auto created = create_exclusive(folder, first->filename().string(), "replaced?");
  ASSERT_TRUE(created);
  EXPECT_FALSE(*created);
  EXPECT_EQ(testing::slurp(*first), "one");

  // A folder removed while it is open takes no file.
  std::filesystem::create_directory(tmp.path() / "gone");
  const auto gone = testing::open_folder(tmp.path() / "gone");
  std::filesystem::remove(tmp.path() / "gone");
  auto unwritable = create_note(gone, "x", "y");
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(key_of(unwritable.error()), "err.notes.write");
  // Every note went through a temporary name; none is left.
  EXPECT_EQ(testing::entries(tmp.path()),
            (std::vector<std::string>{"2026-03-14-talk-2.md", "2026-03-14-talk-3.md", "2026-03-14-talk-4.md",
                                      "2026-03-14-talk-5.md", "2026-03-14-talk.md"}));
}

TEST(CreateNote, RemovesWhatKilledWritersLeftAndNothingElse) {
  TempDir tmp;
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string g = std::to_string(gone);
  testing::spit(tmp.path() / (".korvanel-note.tmp-" + g + "-3"), "half a note");
  const std::vector<std::string> kept = {".korvanel-note.tmp-1-0",  // a running writer's
                                         ".korvanel-note.tmp-" + g + "-3.md", ".queue.json.tmp-" + g + "-0",
                                         "korvanel-note.tmp-" + g + "-1"};
  for (const auto& name : kept) testing::spit(tmp.path() / name, "kept");
  ASSERT_TRUE(create_note(testing::open_folder(tmp.path()), "talk", "whole\n"));
  auto want = kept;
  want.push_back("talk.md");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(testing::entries(tmp.path()), want);
}

TEST(CaptureDate, LocalDateInIsoFormUnlessPinned) {
  const std::string today = capture_date();
  ASSERT_EQ(today.size(), 10u);
  EXPECT_EQ(today[4], '-');
  EXPECT_EQ(today[7], '-');
  {
    testing::PinnedDate pin("2001-02-03");
    EXPECT_EQ(capture_date(), "2001-02-03");
  }
  EXPECT_EQ(capture_date().size(), 10u);
}

}  // namespace
}  // namespace korvanel::notes
