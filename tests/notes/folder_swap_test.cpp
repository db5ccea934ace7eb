// Reads of the notes folder (lookup and search) while its path is swapped
// for a link to another folder of notes: every read goes through the one
// folder that the operation opened and checked, so nothing outside is read,
// and no read makes the folder again.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "config/keyed.hpp"
#include "notes/lookup.hpp"
#include "notes/search.hpp"
#include "vault/vault_env.hpp"

namespace korvanel::notes {
namespace {

namespace fs = std::filesystem;

using testing::key_of;
using testing::VaultEnv;

const std::string kLink = "https://www.youtube.com/watch?v=AAAAAAAAAAA";

// The chosen folder holds "inside.md"; another folder beside it holds
// "outside.md", a note of the same video with the same words.
class FolderSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string note = "---\ntitle: \"T\"\nsource: " + kLink + "\ntool: Korvanel\n---\n\ncoral reef\n";
    fs::create_directory(outside_);
    testing::spit(env_.notes() / "inside.md", note);
    testing::spit(outside_ / "outside.md", note);
  }

  // The chosen folder moved aside and a link to the other folder put in its place.
  void swap_in_link() {
    fs::rename(env_.notes(), moved_);
    std::error_code ec;
    fs::create_directory_symlink(outside_, env_.notes(), ec);
    EXPECT_FALSE(ec) << "the notes folder was made again while it was away";
  }
  void swap_back() {
    fs::remove(env_.notes());
    fs::rename(moved_, env_.notes());
  }

  VaultEnv env_;
  const fs::path outside_ = env_.notes().parent_path() / "outside";
  const fs::path moved_ = env_.notes().parent_path() / "moved";
};

TEST_F(FolderSwap, AReadAfterTheCheckStaysInTheOpenedFolder) {
  struct Seen {
    std::optional<fs::path> filed;
    std::vector<Hit> hits;
  };
  auto seen = vault::write_with_access(*env_.grant(), env_.settings(), [&](const vault::Folder& folder) {
    swap_in_link();
    return Result<Seen>(Seen{find_filed(folder, "AAAAAAAAAAA", false), search(folder, "coral")});
  });
  ASSERT_TRUE(seen) << seen.error();
  EXPECT_EQ(seen->filed, env_.notes() / "inside.md");
  ASSERT_EQ(seen->hits.size(), 1u);
  EXPECT_EQ(seen->hits[0].note, "inside.md");
}

TEST_F(FolderSwap, NoReadMakesAMissingFolder) {
  fs::rename(env_.notes(), moved_);
  EXPECT_EQ(filed_note(env_.settings_file, *env_.grant(), kLink, false), std::nullopt);
  EXPECT_TRUE(search_notes(env_.settings_file, *env_.grant(), "coral").empty());
  EXPECT_EQ(key_of(note_to_open(env_.settings_file, *env_.grant(), kLink, false).error()),
            "err.vault.stale_in_settings");
  EXPECT_FALSE(fs::exists(fs::symlink_status(env_.notes())));
}

// The swap back and forth a few hundred times while a search and a lookup
// run over and over: each read sees the chosen folder or is refused.
TEST_F(FolderSwap, ReadsRacingASwapReadNothingOutside) {
  std::mutex mu;
  std::condition_variable cv;
  std::array<uint64_t, 2> done{};  // reads finished by the searcher and by the looker
  bool stop = false;
  std::atomic<int> outside_reads{0}, inside_reads{0};
  auto reader = [&](std::size_t who) {
    for (;;) {
      {
        std::lock_guard lock(mu);
        if (stop) return;
      }
      std::vector<std::string> names;
      if (who == 0) {
        for (const auto& hit : search_notes(env_.settings_file, *env_.grant(), "coral")) names.push_back(hit.note);
      } else if (auto name = filed_note(env_.settings_file, *env_.grant(), kLink, false)) {
        names.push_back(*name);
      }
      for (const auto& name : names) ++(name == "inside.md" ? inside_reads : outside_reads);
      {
        std::lock_guard lock(mu);
        ++done[who];
      }
      cv.notify_all();
    }
  };
  // Until each reader has finished two more reads, so that one whole read of
  // each kind ran in the state just made and others straddled the change.
  auto let_both_read = [&] {
    std::unique_lock lock(mu);
    const auto from = done;
    cv.wait(lock, [&] { return done[0] >= from[0] + 2 && done[1] >= from[1] + 2; });
  };
  std::thread searcher(reader, 0), looker(reader, 1);
  for (int round = 0; round < 300 && !HasFailure(); ++round) {
    swap_in_link();
    let_both_read();
    swap_back();
    let_both_read();
  }
  {
    std::lock_guard lock(mu);
    stop = true;
  }
  searcher.join();
  looker.join();
  EXPECT_EQ(outside_reads.load(), 0);
  EXPECT_GT(inside_reads.load(), 0);
  EXPECT_EQ(testing::entries(outside_), std::vector<std::string>{"outside.md"});
  EXPECT_EQ(testing::entries(env_.notes()), std::vector<std::string>{"inside.md"});
}

}  // namespace
}  // namespace korvanel::notes
