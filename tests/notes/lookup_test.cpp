/*
 * Checks how a note already filed is found again, by video id or by the name of a caption file.
 * The fixture fills a temporary folder with notes whose modification times are set by hand, and a
 * lookup on the opened folder must pick the newest note that has the tool line and is of the asked
 * kind. The command tests start one layer higher, from settings and grant: they turn a link or a
 * "file:" row into such a lookup and get null or a keyed error when nothing fits.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "notes/lookup.hpp"
#include "notes/note_file.hpp"
#include "notes/note_test_support.hpp"
#include "vault/vault_env.hpp"

namespace korvanel::notes {
namespace {

using testing::key_of;
using testing::spit;
using testing::VaultEnv;

const std::string kWatch = "https://www.youtube.com/watch?v=";

// Writes a note file with the given front-matter lines and a fixed mtime.
void note(const std::filesystem::path& p, const std::string& fm, int64_t mtime_s) {
  // The front-matter lines must end in a newline of their own, or the closing dashes would join
  // the last of them.
  spit(p, "---\n" + fm + "---\n\nbody\n");
  // Access time, then modification time, in whole seconds. Setting them by hand keeps "newest"
  // independent of how fast the files are written.
  struct timespec times[2] = {{mtime_s, 0}, {mtime_s, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

TEST(Frontmatter, BlockBoundaries) {
  // The closing line is known by its first three dashes, so "---x" ends a block, while an opening
  // "---a" starts none. Carriage returns after the opening dashes are accepted, and one before the
  // closing line stays in the block, as in "a: 1\r".
  struct Case {
    std::string text;
    std::optional<std::string> block;
  } cases[] = {
      {"---\na: 1\nb: 2\n---\nbody", "a: 1\nb: 2"},
      {"---\r\r\na: 1\r\n---x", "a: 1\r"},
      {"---\n\n---", ""},
      {"---\n---\n", std::nullopt},  // the block needs its own line before the closing one
      {"x---\na\n---", std::nullopt},
      {"---a\nb\n---", std::nullopt},
      {"---\na\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto b = frontmatter(c.text);
    // An empty block and no block are different answers, so both sides stay optional in the
    // comparison.
    EXPECT_EQ(b ? std::optional<std::string>(std::string(*b)) : std::nullopt, c.block) << c.text;
  }
}

class Lookup : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto d = dir();
    const std::string own = "tool: Korvanel\n";
    note(d / "old.md", "source: " + kWatch + "AAAAAAAAAAA\n" + own, 1000);
    note(d / "new.md", "title: \"x\"\nsource: " + kWatch + "AAAAAAAAAAA&t=5s\n" + own, 2000);
    note(d / "cap.md", "source: https://youtu.be/AAAAAAAAAAA\n" + own + "mode: captions\n", 1500);
    note(d / "foreign.md", "source: " + kWatch + "BBBBBBBBBBB\n", 3000);
    note(d / "UPPER.MD", "source: BBBBBBBBBBB\n" + own, 3000);
    std::filesystem::create_directory(d / "sub");
    note(d / "sub" / "deep.md", "source: BBBBBBBBBBB\n" + own, 3000);
    note(d / "lead.md", " source: CCCCCCCCCCC\n" + own, 3000);
    note(d / "spaced.md", "source: DDDDDDDDDDD\n  tool: Korvanel \t\n", 3000);
    note(d / "two.md", "source: EEEEEEEEEEE\nsource: FFFFFFFFFFF\n" + own, 3000);
    note(d / "file1.md", "source_file: " + yaml_quote("lecture \"1\".vtt") + "  \n" + own + "mode: captions\n", 100);
    note(d / "file2.md", "source_file: " + yaml_quote("lecture \"1\".vtt") + "\n" + own, 200);
    spit(d / "binary.md", "---\nsource: GGGGGGGGGGG\ntool: Korvanel\n---\n\xff\xfe");
    spit(d / "nofm.md", "source: GGGGGGGGGGG\ntool: Korvanel\n");
  }
  std::filesystem::path dir() const { return tmp_.path(); }
  std::string found(const std::optional<std::filesystem::path>& p) { return p ? p->filename().string() : ""; }

  testing::TempDir tmp_;
  // Initialised from tmp_, so it must be declared after it. The folder is still empty when opened;
  // SetUp writes the notes afterwards.
  const vault::Folder folder_ = testing::open_folder(tmp_.path());
};

TEST_F(Lookup, FindsTheNewestOwnNoteOfTheRightKind) {
  struct Case {
    std::string id;
    bool captions;
    std::string note;
  } cases[] = {
      {"AAAAAAAAAAA", false, "new.md"},    // newest of two distilled notes
      {"AAAAAAAAAAA", true, "cap.md"},     // only the captions note
      {"BBBBBBBBBBB", false, ""},          // foreign, capital extension, sub-folder
      {"CCCCCCCCCCC", false, ""},          // "source:" must start the line
      {"DDDDDDDDDDD", false, "spaced.md"}, // the tool line is trimmed
      {"EEEEEEEEEEE", false, "two.md"},
      {"FFFFFFFFFFF", false, "two.md"},
      {"GGGGGGGGGGG", false, ""},          // not UTF-8, or no front matter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(found(find_filed(folder_, c.id, c.captions)), c.note) << c.id << " " << c.captions;
  }
  // A lookup by file name takes no kind: the plain note of time 200 beats the captions note of
  // time 100.
  EXPECT_EQ(found(find_filed_file(folder_, "lecture \"1\".vtt")), "file2.md");
  EXPECT_EQ(found(find_filed_file(folder_, "lecture.vtt")), "");
}

TEST_F(Lookup, EqualTimesKeepTheFirstListed) {
  testing::TempDir same;
  for (const char* n : {"a.md", "b.md", "c.md"}) note(same.path() / n, "source: HHHHHHHHHHH\ntool: Korvanel\n", 500);
  // The listing order is up to the file system, so the expected name is read from the folder.
  // Among equal times a later entry must not replace an earlier one.
  std::string first;
  for (const auto& e : std::filesystem::directory_iterator(same.path())) {
    first = e.path().filename().string();
    break;
  }
  EXPECT_EQ(found(find_filed(testing::open_folder(same.path()), "HHHHHHHHHHH", false)), first);
}

TEST(NoteCommands, FiledNoteAndOpenFiledNote) {
  VaultEnv env;
  note(env.notes() / "d.md", "source: " + kWatch + "AAAAAAAAAAA\ntool: Korvanel\n", 10);
  note(env.notes() / "c.md", "source: " + kWatch + "AAAAAAAAAAA\ntool: Korvanel\nmode: captions\n", 10);
  // The only note for talk.srt is a captions note, yet both flag values below find it: for a
  // "file:" row the flag does not narrow the lookup.
  note(env.notes() / "f.md", "source_file: \"talk.srt\"\ntool: Korvanel\nmode: captions\n", 10);
  const std::string link = "https://youtu.be/AAAAAAAAAAA?si=x";
  EXPECT_EQ(filed_note(env.settings_file, *env.grant(), link, false), "d.md");
  EXPECT_EQ(filed_note(env.settings_file, *env.grant(), link, true), "c.md");
  EXPECT_EQ(filed_note(env.settings_file, *env.grant(), "file:talk.srt", false), "f.md");
  EXPECT_EQ(filed_note(env.settings_file, *env.grant(), "file:talk.srt", true), "f.md");
  EXPECT_EQ(filed_note(env.settings_file, *env.grant(), "no id here", false), std::nullopt);

  EXPECT_EQ(note_to_open(env.settings_file, *env.grant(), link, true).value(), env.notes() / "c.md");
  EXPECT_EQ(key_of(note_to_open(env.settings_file, *env.grant(), "no id here", true).error()), "err.lib.row_has_no_note");
}

TEST(NoteCommands, WithoutAFolderFiledNoteIsNullAndOpenSaysWhy) {
  VaultEnv env(/*choose_folder=*/false);
  // This note would match, so the null answer comes from the folder not being chosen.
  note(env.notes() / "d.md", "source: AAAAAAAAAAA\ntool: Korvanel\n", 10);
  EXPECT_EQ(filed_note(env.settings_file, *env.grant(), "AAAAAAAAAAA", false), std::nullopt);
  EXPECT_EQ(key_of(note_to_open(env.settings_file, *env.grant(), "AAAAAAAAAAA", false).error()), "err.vault.none_set");
}

}  // namespace
}  // namespace korvanel::notes
