/*
 * Checks the way from a path handed to the program to the text the page gets: which names pass the
 * extension filter, how a file becomes a name, a text and a readable flag, and how delivered paths
 * wait until they are taken. The reading tests use real files in a temporary folder, and a
 * recording shell shows which events went out. Delivery keeps paths, not contents, so what counts
 * is the state of a file when the list is taken.
 */
#include "app/opened.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fakes/test_shell.hpp"
#include "support/files.hpp"

namespace korvanel::opened {
namespace {

namespace fs = std::filesystem;

// Case is ignored and the last extension of the last component decides: "/a/notes.vtt.bak" fails
// on "bak", "/a/.srt" is a hidden name without an extension, and "/a/b.srt/" passes despite its
// slash.
TEST(Opened, WhichPathsAreOpenable) {
  struct Case {
    const char* path;
    bool openable;
  } cases[] = {
      {"/a/Notes.VTT", true}, {"CLIP.Srt", true},   {"x.txt", true},         {"/a/notes.vtt.bak", false},
      {"captions.sub", false}, {"/a/.srt", false},  {"noext", false},        {"/a/b.srt/", true},
      {"..", false},           {"a.srtx", false},   {"dir.srt/file", false}, {"a.\xFF\xFE\xFD", false},
      {"", false},             {"/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable(c.path), c.openable) << c.path;
  EXPECT_EQ(paths_from_args({"notes.SRT", "report.pdf", "b.vtt"}), (std::vector<std::string>{"notes.SRT", "b.vtt"}));
}

class OpenedFiles : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    const auto p = (dir / name).string();
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  testing::TempDir tmp{"korvanel-opened"};
  // Refers into tmp, so tmp has to be declared, and thus built, first.
  const fs::path& dir = tmp.path();
};

TEST_F(OpenedFiles, ReadingFollowsTheLimitsAndDecodesLossily) {
  const auto exact = write("exact.srt", std::string(kMaxBytes, 'a'));
  const auto over = write("over.srt", std::string(kMaxBytes + 1, 'a'));
  const auto empty = write("empty.vtt", "");
  const auto bad = write("bad.txt", "ok\xFFok");
  EXPECT_TRUE(read_one(exact).readable);
  EXPECT_EQ(read_one(exact).text.size(), kMaxBytes);
  // One byte too many gives no text at all, not a shortened one; the name is still filled in.
  const auto o = read_one(over);
  EXPECT_FALSE(o.readable);
  EXPECT_EQ(o.text, "");
  EXPECT_EQ(o.name, "over.srt");
  EXPECT_TRUE(read_one(empty).readable);
  EXPECT_EQ(read_one(bad).text, "ok\xEF\xBF\xBDok");
  EXPECT_FALSE(read_one((dir / "gone.srt").string()).readable);
  EXPECT_FALSE(read_one(dir.string()).readable);  // a folder
  EXPECT_EQ(read_one("/tmp/na\xFFme.srt").name, "na\xEF\xBF\xBDme.srt");
}

TEST_F(OpenedFiles, DeliverAndTake) {
  testing::TestShell shell;
  auto list = std::make_shared<Opened>();
  const auto a = write("a.srt", "1");
  const auto b = write("b.vtt", "2");
  deliver(shell, *list, {});
  EXPECT_TRUE(shell.events().empty());
  deliver(shell, *list, {a, b});
  // A path delivered again is kept again: deliveries of 2 and 1 paths make two events and three
  // entries, in order.
  deliver(shell, *list, {a});
  EXPECT_EQ(shell.events(), (std::vector<std::string>{"files-opened", "files-opened"}));
  fs::remove(b);
  const auto taken = take_opened_files(*list);
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].text, "1");
  EXPECT_FALSE(taken[1].readable);
  EXPECT_EQ(taken[2].name, "a.srt");
  EXPECT_TRUE(take_opened_files(*list).empty());
  EXPECT_EQ(to_json(taken[0]).dump(), R"({"name":"a.srt","text":"1","readable":true})");
}

}  // namespace
}  // namespace korvanel::opened
