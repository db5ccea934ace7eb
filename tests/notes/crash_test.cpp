#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "notes/note_test_support.hpp"
#include "notes/writers.hpp"

extern char** environ;

namespace korvanel::notes {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kWriter = std::string(KORVANEL_BINARY_DIR) + "/tools/note_writer/korvanel-note-writer";

constexpr std::string_view kSample = "korvanel-sample-note.md";

// The notes in the folder, the sample note left out unless asked for.
std::vector<fs::path> notes_in(const fs::path& folder, bool with_sample = false) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".md" && (with_sample || e.path().filename() != kSample)) out.push_back(e.path());
  return out;
}

std::size_t temporaries_in(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& name : testing::entries(folder)) n += name.starts_with(".korvanel-note.tmp-");
  return n;
}

// A child process files notes of 1 to 4 MB (distilled, captions, caption
// file) without end and is killed with SIGKILL at random moments while it
// writes. Every ".md" in the folder must be whole: a note is whole under its
// name or absent. What the killed writers left under temporary names is gone
// once the folder is next written.
TEST(KilledNoteWriter, LeavesEveryNoteWholeOrAbsent) {
  TempDir tmp;
  std::string folder = tmp.str();
  TempDir reference;
  auto sample = write_sample_note(testing::open_folder(reference.path()));
  ASSERT_TRUE(sample) << sample.error();
  const std::string whole_sample = testing::slurp(*sample);

  std::mt19937 rng(2026);
  std::uniform_int_distribution<int> delay_us(0, 250'000);
  int kills = 0, mid_write = 0;
  std::size_t checked = 0, half = 0;
  for (int round = 0; round < 30; ++round) {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(kWriter.c_str()), folder.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, kWriter.c_str(), nullptr, nullptr, argv, environ), 0) << kWriter;
    // Once a note of this round is there, the writer is in its loop (the
    // notes of earlier rounds are gone).
    for (int i = 0; i < 60'000 && notes_in(tmp.path()).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
    ++kills;
    mid_write += temporaries_in(tmp.path()) > 0;  // the round's first write removed older ones

    // Checked, then removed, so the folder does not grow by gigabytes.
    for (const auto& note : notes_in(tmp.path(), true)) {
      const std::string text = testing::slurp(note);
      const bool is_sample = note.filename() == kSample;
      const bool whole =
          is_sample ? text == whole_sample : text.starts_with("---\n") && text.ends_with("END OF NOTE\n");
      if (!whole) {
        ++half;
        ADD_FAILURE() << "round " << round << ": " << note.filename() << " is cut off at " << text.size() << " bytes";
      }
      if (!is_sample) {
        ++checked;
        fs::remove(note);
      }
    }
  }
  std::cout << "[ figures  ] " << kills << " kills (" << mid_write << " during a write), " << checked
            << " notes and the sample note checked, " << half << " half notes found\n";
  EXPECT_EQ(half, 0u);
  EXPECT_GE(checked, static_cast<std::size_t>(kills));  // each round filed one at least

  // The next note written removes the leftovers of the killed writers.
  ASSERT_TRUE(create_note(testing::open_folder(tmp.path()), "after", "x\n"));
  EXPECT_EQ(temporaries_in(tmp.path()), 0u);
}

}  // namespace
}  // namespace korvanel::notes
