/*
 * Checks how transcripts become notes in a folder and rows in a queue: filing a caption file,
 * queueing a link, revealing a row's note and writing the sample note. Each test gets a fresh
 * VaultEnv and Queue, calls the functions directly and then compares the files on disk, the
 * queue's snapshot and the calls its shell recorded. Refusals are told apart by error key, not by
 * wording. Several tests move or replace the notes folder to settle which folder may take a note
 * and which path may be shown.
 */
#include <gtest/gtest.h>

#include <functional>

#include "config/language.hpp"
#include "jobs/filing.hpp"
#include "notes/lookup.hpp"
#include "notes/note_test_support.hpp"
#include "notes/writers.hpp"
#include "transcript/capfile.hpp"
#include "queue/queue.hpp"
#include "vault/vault_env.hpp"

namespace korvanel::jobs {
namespace {

using namespace queue;
using queue::Status;

using testing::key_of;
using testing::VaultEnv;

// Two cues, at 1 s and at 65 s. In the note they are expected as separate paragraphs stamped 0:01
// and 1:05.
const char* kVtt = "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello there.\n\n00:01:05.000 --> 00:01:06.000\nLater on.\n";

class Filing : public ::testing::Test {
 protected:
  void SetUp() override { i18n::set_current("en"); }
  // Note names begin with the date, so pinning it lets the tests compare whole file names.
  testing::PinnedDate date_{"2026-03-14"};
  VaultEnv env_;
  queue::Queue queue_;
};

TEST_F(Filing, SameCaptionFileTwiceGivesTwoNotesAndTwoFinishedRows) {
  // Same name and same text on the same day: the second note must take the suffix -2 and leave the
  // first one alone.
  auto first = file_transcript(env_.settings_file, *env_.grant(), queue_, "talk.vtt", kVtt);
  auto second = file_transcript(env_.settings_file, *env_.grant(), queue_, "talk.vtt", kVtt);
  ASSERT_TRUE(first && second) << (first ? second.error() : first.error());
  EXPECT_EQ(*first, "2026-03-14-talk-captions.md");
  EXPECT_EQ(*second, "2026-03-14-talk-captions-2.md");
  EXPECT_NE(testing::slurp(env_.notes() / *first).find("\n0:01 Hello there.\n\n1:05 Later on.\n"), std::string::npos);

  const auto rows = queue_.snapshot();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].id, rows[1].id);
  // Rows come in the order of filing. The url is "file:" plus the name given, the same for both,
  // so the id and the note path are what tell the two rows apart.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(rows[i].url, "file:talk.vtt");
    EXPECT_EQ(rows[i].status, queue::Status::done);
    EXPECT_EQ(rows[i].mode, queue::Mode::captions);
    EXPECT_EQ(rows[i].title, "talk");
    EXPECT_EQ(rows[i].note_path, (env_.notes() / (i == 0 ? *first : *second)).string());
  }
  // The pump was not woken by a filing.
  EXPECT_FALSE(queue_.wake().wait_until(rt::Clock::now()));
  // The lookup finds the newer one for the file's link.
  EXPECT_TRUE(notes::filed_note(env_.settings_file, *env_.grant(), "file:talk.vtt", true).has_value());
}

// U+FFFE and U+FFFF are outside YAML's printable set: written raw, YAML
// readers refuse the whole note. Escaped, the lookup still finds the note.
TEST_F(Filing, NamesOutsideYamlsPrintableSetAreEscapedAndFoundAgain) {
  // The last three bytes before ".vtt" are U+E000, which lies inside the printable set and so must
  // come through unescaped, next to two characters that must not.
  const std::string name = "talk\xEF\xBF\xBE\xEF\xBF\xBF\xEE\x80\x80.vtt";
  auto filed = file_transcript(env_.settings_file, *env_.grant(), queue_, name, kVtt);
  ASSERT_TRUE(filed) << filed.error();
  const std::string content = testing::slurp(env_.notes() / *filed);
  const auto block = notes::frontmatter(content);
  ASSERT_TRUE(block);
  EXPECT_EQ(*block, "title: \"talk\\uFFFE\\uFFFF\xEE\x80\x80\"\n"
                    "source_file: \"talk\\uFFFE\\uFFFF\xEE\x80\x80.vtt\"\n"
                    "captured: 2026-03-14\ntool: Korvanel\nmode: captions");
  // The lookup is given the raw name, not the escaped one, so it has to match the two forms.
  EXPECT_EQ(notes::filed_note(env_.settings_file, *env_.grant(), "file:" + name, true), *filed);
}

TEST_F(Filing, NothingReadableOrNoFolderChangesNothing) {
  // A valid header and a NOTE block but no cue, so there is no text to file.
  auto empty = file_transcript(env_.settings_file, *env_.grant(), queue_, "headers.vtt", "WEBVTT\n\nNOTE only a note\n");
  ASSERT_FALSE(empty);
  EXPECT_EQ(key_of(empty.error()), "err.capfile.empty");
  EXPECT_EQ(i18n::decode(empty.error())->v.at("name"), "headers.vtt");

  VaultEnv none(/*choose_folder=*/false);
  // The text itself would do; the refusal comes from the missing folder.
  auto refused = file_transcript(none.settings_file, *none.grant(), queue_, "talk.txt", "some text");
  ASSERT_FALSE(refused);
  EXPECT_EQ(key_of(refused.error()), "err.vault.none_set");

  // Neither failure may leave a trace: no row in the queue and no file in either folder.
  EXPECT_TRUE(queue_.snapshot().empty());
  EXPECT_TRUE(testing::entries(env_.notes()).empty());
  EXPECT_TRUE(testing::entries(none.notes()).empty());
}

TEST_F(Filing, EnqueueCaptionsQueuesATrimmedLinkOrRefuses) {
  // Only the white space around the link goes; the query "?si=1" stays part of the row's url.
  auto row = enqueue_captions(queue_, "  https://youtu.be/AbCdEfGhI_-?si=1 \n");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->url, "https://youtu.be/AbCdEfGhI_-?si=1");
  EXPECT_EQ(row->mode, queue::Mode::captions);
  EXPECT_EQ(row->status, queue::Status::queued);
  EXPECT_EQ(row->provider, std::nullopt);
  EXPECT_EQ(row->model, std::nullopt);
  // With a deadline of now this is a mere poll: it is true because queueing has already woken the
  // pump, where filing a finished note does not.
  EXPECT_TRUE(queue_.wake().wait_until(rt::Clock::now()));

  // Blank input and a link of the wrong kind have different errors, and neither adds a row.
  EXPECT_EQ(key_of(enqueue_captions(queue_, " \n ").error()), "err.lib.nothing_to_queue");
  EXPECT_EQ(key_of(enqueue_captions(queue_, "https://example.com/").error()), "err.transcript.not_a_link");
  EXPECT_EQ(queue_.snapshot().size(), 1u);
}

TEST_F(Filing, RevealNoteFindsTheRowsNote) {
  auto name = file_transcript(env_.settings_file, *env_.grant(), queue_, "talk.vtt", kVtt);
  ASSERT_TRUE(name);
  // A bare video id is accepted as well. Its row is still waiting, so it has no note to reveal.
  auto queued = enqueue_captions(queue_, "AbCdEfGhI_-");
  const auto rows = queue_.snapshot();
  auto reveal = [&](std::string_view id) {
    return reveal_note(env_.settings_file, *env_.grant(), env_.shell, queue_, id);
  };
  ASSERT_TRUE(reveal(rows[0].id));
  EXPECT_EQ(env_.shell.opened(), std::vector<std::string>{"reveal_path " + *rows[0].note_path});

  // An unknown id and a row without a note get the same answer.
  EXPECT_EQ(key_of(reveal("nope").error()), "err.lib.row_has_no_note");
  EXPECT_EQ(key_of(reveal(queued->id).error()), "err.lib.row_has_no_note");
  // The row goes on naming the deleted file, so the error changes to note_gone and carries the
  // path for the message.
  std::filesystem::remove(*rows[0].note_path);
  auto gone = reveal(rows[0].id);
  EXPECT_EQ(key_of(gone.error()), "err.lib.note_gone");
  EXPECT_EQ(i18n::decode(gone.error())->v.at("path"), *rows[0].note_path);
}

TEST_F(Filing, RevealNoteRefusesANotePathOutsideTheNotesFolder) {
  // Rows of a queue file edited by hand; every path named exists.
  const auto notes = env_.notes().string();
  // Put in place so that the refusal of these paths cannot be blamed on a missing file.
  testing::spit(env_.notes() / "talk.txt", "x");
  testing::spit(env_.notes() / ".md", "x");
  std::filesystem::create_directories(env_.notes() / "sub");
  testing::spit(env_.notes() / "sub" / "deep.md", "x");
  testing::spit(env_.notes().parent_path() / "outside.md", "x");
  using namespace std::string_literals;
  // Comparing the start of the text is not enough: notes + "/../outside.md" begins with the notes
  // folder and still leads out of it. The s suffix keeps what follows the \0, so that path ends in
  // ".md" as a std::string while a C call would stop reading at "..".
  const std::string outside[] = {
      "/etc/passwd",
      (env_.notes().parent_path() / "outside.md").string(),
      notes + "/../outside.md",
      notes + "/sub/deep.md",  // not directly in the folder
      notes + "/talk.txt",     // not a note's name
      notes + "/.md",
      notes + "//sub/deep.md",
      notes + "/..\0.md"s,  // the system would read "<notes>/.."
      notes + "/",
      "Notes/sub/deep.md",
      "",
  };
  for (const auto& path : outside) {
    // The path doubles as the row's id, so reveal_note can be asked for it directly.
    queue_.record(queue::QueueItem::filed_file(path, "talk.vtt", "talk", path));
    auto refused = reveal_note(env_.settings_file, *env_.grant(), env_.shell, queue_, path);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(key_of(refused.error()), "err.lib.note_outside") << path;
  }
  // A refused path must not have reached the shell at all.
  EXPECT_TRUE(env_.shell.opened().empty());

  // Without a usable notes folder it answers as opening a filed note does.
  VaultEnv none(/*choose_folder=*/false);
  // The folder is checked before the path: this row points into the other environment's folder,
  // yet the answer is none_set and not note_outside.
  queue_.record(queue::QueueItem::filed_file("n", "talk.vtt", "talk", notes + "/talk.md"));
  EXPECT_EQ(key_of(reveal_note(none.settings_file, *none.grant(), none.shell, queue_, "n").error()),
            "err.vault.none_set");
  EXPECT_EQ(key_of(notes::note_to_open(none.settings_file, *none.grant(), "file:talk.vtt", true).error()),
            "err.vault.none_set");
}

// A notes folder chosen through a link: rows name their notes under the link
// or, filed by an earlier build, under its target. Each is shown, under the
// path the user chose.
TEST_F(Filing, RevealNoteShowsANoteUnderAnySpellingOfTheFolder) {
  namespace fs = std::filesystem;
  const fs::path link = env_.notes().parent_path() / "Link";
  fs::create_directory_symlink(env_.notes(), link);
  env_.choose(link);
  auto name = file_transcript(env_.settings_file, *env_.grant(), queue_, "talk.vtt", kVtt);
  ASSERT_TRUE(name) << name.error();
  const std::string shown = (link / *name).string();
  EXPECT_EQ(queue_.snapshot()[0].note_path, shown);
  // The link, its target, and the target with a "/./" in it: three texts for one file. A
  // comparison of plain text would refuse the last two.
  const std::string spellings[] = {shown, (env_.notes() / *name).string(), env_.notes().string() + "/./" + *name};
  for (const auto& path : spellings) {
    queue_.record(queue::QueueItem::filed_file(path, "talk.vtt", "talk", path));
    auto revealed = reveal_note(env_.settings_file, *env_.grant(), env_.shell, queue_, path);
    ASSERT_TRUE(revealed) << path << ": " << revealed.error();
    // Whichever spelling the row holds, the shell is given the one under the link.
    EXPECT_EQ(env_.shell.opened().back(), "reveal_path " + shown) << path;
  }
  EXPECT_EQ(notes::note_to_open(env_.settings_file, *env_.grant(), "file:talk.vtt", true).value(), shown);
}

// The notes folder is changed after start: a link or another folder in its
// place, or the folder gone. Only the chosen folder itself, reached through
// a link or not, takes the note; anything else gets the refusal a stale
// folder gets at start, and nothing is written anywhere.
TEST_F(Filing, OnlyTheChosenFolderTakesANoteWhateverStandsAtItsPath) {
  namespace fs = std::filesystem;
  const fs::path elsewhere = env_.notes().parent_path() / "elsewhere";
  // Keeps the chosen folder while something else stands at its path.
  const fs::path moved = env_.notes().parent_path() / "moved";
  const std::string note = "2026-03-14-talk-captions.md";
  // swap runs once the notes folder has been moved away, so its path is free to be taken; filed
  // tells whether the note is expected to be written.
  const struct {
    const char* what;
    std::function<void()> swap;
    bool filed;
  } cases[] = {
      {"a link to another folder", [&] { fs::create_directory_symlink(elsewhere, env_.notes()); }, false},
      {"a link to the chosen folder", [&] { fs::create_directory_symlink(moved, env_.notes()); }, true},
      {"another folder", [&] { fs::create_directory(env_.notes()); }, false},
      {"nothing", [] {}, false},
  };
  for (const auto& c : cases) {
    // Counted anew for each case, because the queue keeps growing: a refused case adds one row,
    // from the filing after the folder is put back, and an accepted case adds two.
    const std::size_t rows = queue_.snapshot().size();
    fs::create_directory(elsewhere);
    // A rename changes the path but not the folder itself, which is why a link to moved still
    // leads to the chosen folder.
    fs::rename(env_.notes(), moved);
    c.swap();
    auto filed = file_transcript(env_.settings_file, *env_.grant(), queue_, "talk.vtt", kVtt);
    if (c.filed) {
      ASSERT_TRUE(filed) << c.what << ": " << filed.error();
      EXPECT_EQ(testing::entries(moved), std::vector<std::string>{note}) << c.what;
      // The row names the note by the chosen path, not by the link's target.
      EXPECT_EQ(queue_.snapshot().back().note_path, (env_.notes() / note).string()) << c.what;
      // Left in place, it would push the filing at the end of this case to the suffix -2, and the
      // removal there would take the wrong note.
      fs::remove(moved / note);
    } else {
      ASSERT_FALSE(filed) << c.what;
      EXPECT_EQ(key_of(filed.error()), "err.vault.stale_in_settings") << c.what;
      EXPECT_TRUE(testing::entries(moved).empty()) << c.what;
      EXPECT_EQ(queue_.snapshot().size(), rows) << c.what;
    }
    EXPECT_TRUE(testing::entries(elsewhere).empty()) << c.what;
    // symlink_status does not follow links, so this looks only at a real folder standing in for
    // the chosen one.
    if (fs::is_directory(fs::symlink_status(env_.notes()))) {
      EXPECT_TRUE(testing::entries(env_.notes()).empty()) << c.what;
    }
    // The folder put back: notes are filed again.
    fs::remove(env_.notes());
    // The path is free again: the remove above takes a link and not its target, or an empty
    // folder, and does nothing if the path is vacant.
    fs::rename(moved, env_.notes());
    fs::remove_all(elsewhere);
    EXPECT_TRUE(file_transcript(env_.settings_file, *env_.grant(), queue_, "talk.vtt", kVtt)) << c.what;
    // The next case must start with an empty folder.
    fs::remove(env_.notes() / note);
  }
}

// The swap comes after the folder was opened and checked, while the note is
// written: every step of the write stays in the opened folder.
TEST_F(Filing, ASwapDuringTheWriteCannotSendTheNoteElsewhere) {
  namespace fs = std::filesystem;
  const fs::path elsewhere = env_.notes().parent_path() / "elsewhere";
  const fs::path moved = env_.notes().parent_path() / "moved";
  fs::create_directory(elsewhere);
  auto parsed = capfile::parse("talk.vtt", kVtt);
  ASSERT_TRUE(parsed);
  // The callback is handed a folder that is already open, so swapping inside it falls between the
  // check and the write. A write that resolved the path again would follow the new link into
  // elsewhere.
  auto written = vault::write_with_access(*env_.grant(), env_.settings(), [&](const vault::Folder& folder) {
    fs::rename(env_.notes(), moved);
    fs::create_directory_symlink(elsewhere, env_.notes());
    return notes::write_file_note(folder, parsed->transcript, "talk.vtt", true);
  });
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(testing::entries(elsewhere).empty());
  // The note followed the opened folder to its new name.
  EXPECT_EQ(testing::entries(moved), std::vector<std::string>{"2026-03-14-talk-captions.md"});
}

TEST_F(Filing, SampleNoteIsWrittenOnceAndRevealedEachTime) {
  // The second call finds the note there and writes no other, but still reveals it, hence two
  // shell calls and one file.
  ASSERT_TRUE(file_sample_note(env_.settings_file, *env_.grant(), env_.shell));
  ASSERT_TRUE(file_sample_note(env_.settings_file, *env_.grant(), env_.shell));
  const std::string path = (env_.notes() / "korvanel-sample-note.md").string();
  EXPECT_EQ(env_.shell.opened(), (std::vector<std::string>{"reveal_path " + path, "reveal_path " + path}));
  EXPECT_EQ(testing::entries(env_.notes()), std::vector<std::string>{"korvanel-sample-note.md"});
  // The note exists by now, so only the reveal fails, and the opener's own text is passed on
  // unchanged.
  env_.shell.fail_opener_with("no file manager");
  EXPECT_EQ(file_sample_note(env_.settings_file, *env_.grant(), env_.shell).error(), "no file manager");

  VaultEnv none(/*choose_folder=*/false);
  EXPECT_EQ(key_of(file_sample_note(none.settings_file, *none.grant(), none.shell).error()), "err.vault.none_set");
}

}  // namespace
}  // namespace korvanel::jobs
