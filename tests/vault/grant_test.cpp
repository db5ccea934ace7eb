#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "base/files.hpp"
#include "config/keyed.hpp"
#include "vault/grant.hpp"
#include "vault/vault_env.hpp"

namespace korvanel::vault {
namespace {

using testing::key_of;
using testing::VaultEnv;
using K = GrantState::Kind;

// Whether thread `tid` of this process is blocked (asleep in the kernel), as
// the thread's line in /proc says.
bool blocked(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
  const char state = stat[name_end + 2];
  return state == 'S' || state == 'D';
}

config::AppConfig settings_with(std::string dir, std::optional<std::string> bookmark) {
  config::AppConfig cfg;
  cfg.vault_dir = std::move(dir);
  cfg.vault_bookmark = std::move(bookmark);
  return cfg;
}

TEST(GrantRules, RefusalsAndSentencesFollowTheStoredFolderAndTheGrant) {
  const std::string failed = i18n::msg("err.vault.bookmark.not_base64").text();
  struct Case {
    const char* what;
    config::AppConfig cfg;
    GrantState state;
    std::string refusal;   // key, "" when allowed
    std::string sentence;  // storage sentence key
  } cases[] = {
      {"nothing chosen", settings_with("  ", std::nullopt), {}, "err.vault.none_set", "vault.storage.none"},
      {"typed by an earlier version", settings_with("/old/notes", std::nullopt), {}, "err.vault.typed_path",
       "vault.storage.typed"},
      {"bookmark but no grant", settings_with("", "S0ZC"), {}, "err.vault.typed_path", "vault.storage.none"},
      {"granted, folder text blank", settings_with("", "S0ZC"), {K::Granted, ""}, "", "vault.storage.granted"},
      {"stale", settings_with("/n", "S0ZC"), {K::Stale, ""}, "err.vault.stale_in_settings", "vault.storage.stale"},
      {"failed", settings_with("/n", "S0ZC"), {K::Failed, failed}, "err.vault.failed_in_settings",
       "vault.storage.failed"},
  };
  for (const auto& c : cases) {
    auto st = may_write(c.cfg, c.state);
    EXPECT_EQ(st ? std::string() : key_of(st.error()), c.refusal) << c.what;
    EXPECT_EQ(key_of(storage_sentence(c.cfg.vault_dir, c.state)), c.sentence) << c.what;
  }
  // The failed sentence travels inside both texts and renders nested.
  auto refusal = may_write(settings_with("/n", "S0ZC"), {K::Failed, failed});
  EXPECT_EQ(i18n::render_in("en", refusal.error()),
            i18n::render_in("en", failed) + "; choose the folder again in Settings");
  EXPECT_EQ(i18n::decode(storage_sentence("/n", {K::Failed, failed}))->v.at("reason"), failed);
}

TEST(GrantRules, BookmarkSentences) {
  using BK = BookmarkError::Kind;
  struct Case {
    BookmarkError e;
    std::string key;
  } cases[] = {
      {{BK::NotSupported, ""}, "err.vault.bookmark.not_supported"},
      {{BK::Capture, "why"}, "err.vault.bookmark.capture"},
      {{BK::Resolve, "why"}, "err.vault.bookmark.resolve"},
      {{BK::Stale, ""}, "err.vault.bookmark.stale"},
      {{BK::AccessDenied, ""}, "err.vault.bookmark.access_denied"},
      {{BK::NotBase64, ""}, "err.vault.bookmark.not_base64"},
  };
  for (const auto& c : cases) {
    const std::string s = bookmark_sentence(c.e);
    EXPECT_EQ(key_of(s), c.key);
    if (!c.e.reason.empty()) {
      EXPECT_EQ(i18n::decode(s)->v.at("reason"), "why");
    }
  }
}

TEST(ResolveStored, NoneActiveOrFailed) {
  testing::TempDir tmp;
  EXPECT_TRUE(std::holds_alternative<GrantNone>(resolve_stored(settings_with("/x", std::nullopt))));
  auto bad = resolve_stored(settings_with("", "not base64!"));
  ASSERT_TRUE(std::holds_alternative<GrantFailed>(bad));
  EXPECT_EQ(key_of(std::get<GrantFailed>(bad).sentence), "err.vault.bookmark.not_base64");
  auto blank = resolve_stored(settings_with("", " "));  // an empty bookmark cannot resolve
  ASSERT_TRUE(std::holds_alternative<GrantFailed>(blank));
  EXPECT_EQ(key_of(std::get<GrantFailed>(blank).sentence), "err.vault.bookmark.resolve");
  auto good = resolve_stored(settings_with("", Bookmark::capture(tmp.str())->to_base64()));
  ASSERT_TRUE(std::holds_alternative<Resolved>(good));
  EXPECT_EQ(std::get<Resolved>(good).path, tmp.str());
}

TEST(WriteWithAccess, RunsInTheResolvedFolderAndPassesErrorsThrough) {
  VaultEnv env;
  auto cfg = env.settings();
  cfg.vault_dir = "/shown/elsewhere";  // the bookmark decides where work happens
  auto folder = write_with_access(*env.grant(), cfg, [&](const Folder& f) -> Result<std::string> {
    EXPECT_EQ(open_access_count(), 1);
    return f.path;
  });
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, env.notes().string());
  EXPECT_EQ(open_access_count(), 0);

  auto failed = write_with_access(*env.grant(), cfg, [](const Folder&) -> Result<int> {
    return err(i18n::msg("err.notes.create_dir").var("error", "boom").text());
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(key_of(failed.error()), "err.notes.create_dir");
  EXPECT_EQ(open_access_count(), 0);
  EXPECT_EQ(env.grant()->state().kind, K::Granted);

  // A refusal runs nothing.
  bool ran = false;
  auto refused = write_with_access(*env.grant(), settings_with("", std::nullopt), [&](const Folder&) -> Result<int> {
    ran = true;
    return 1;
  });
  EXPECT_EQ(key_of(refused.error()), "err.vault.none_set");
  EXPECT_FALSE(ran);
}

TEST(WriteWithAccess, AnOperationThatThrowsReleasesTheLockAndBreaksTheGrant) {
  VaultEnv env;
  const auto cfg = env.settings();
  EXPECT_THROW(write_with_access(*env.grant(), cfg,
                                 [](const Folder&) -> Result<int> { throw std::runtime_error("bug"); }),
               std::runtime_error);
  EXPECT_EQ(open_access_count(), 0);
  // The lock was released (these would deadlock otherwise) and stays broken.
  const GrantState st = env.grant()->state();
  EXPECT_EQ(st.kind, K::Failed);
  EXPECT_EQ(key_of(st.sentence), "err.vault.permission_unreadable");
  auto after = write_with_access(*env.grant(), cfg, [](const Folder&) -> Result<int> { return 1; });
  ASSERT_FALSE(after);
  EXPECT_EQ(key_of(after.error()), "err.vault.failed_in_settings");
  env.grant()->replace(GrantNone{});  // ignored on a broken lock
  EXPECT_EQ(env.grant()->state().kind, K::Failed);
  EXPECT_EQ(key_of(env.grant()->run_locked([](const Folder&) {}).error()), "err.vault.permission_unreadable");
}

TEST(WriteWithAccess, ReplaceWaitsForTheRunningOperation) {
  VaultEnv env;
  const auto cfg = env.settings();
  std::promise<void> entered, release;
  auto op = std::async(std::launch::async, [&] {
    return write_with_access(*env.grant(), cfg, [&](const Folder& f) -> Result<std::string> {
      entered.set_value();
      release.get_future().wait();
      return f.path;
    });
  });
  entered.get_future().wait();
  std::atomic<bool> replaced{false};
  std::atomic<pid_t> replacer_tid{0};
  std::thread replacer([&] {
    replacer_tid = ::gettid();
    env.grant()->replace(GrantNone{});
    replaced = true;
  });
  // The replacement has either come through already (the fault) or is asleep
  // on the grant's lock.
  for (int i = 0; i < 10'000 && !replaced && !(replacer_tid != 0 && blocked(replacer_tid)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(replaced);
  release.set_value();
  replacer.join();
  EXPECT_EQ(*op.get(), env.notes().string());  // finished in the old folder
  EXPECT_EQ(env.grant()->state().kind, K::None);
  // The caller looked before the replacement: the lock's own check refuses.
  EXPECT_EQ(key_of(env.grant()->run_locked([](const Folder&) {}).error()), "err.vault.typed_path");
}

TEST(GrantAtStartup, FolderRenamedOrDeletedGoesStaleAndTheViewSaysSo) {
  for (bool deleted : {false, true}) {
    VaultEnv env;
    if (deleted) {
      std::filesystem::remove_all(env.notes());
    } else {
      std::filesystem::rename(env.notes(), env.notes().string() + " renamed");
    }
    env.start();
    const GrantState st = env.grant()->state();
    EXPECT_EQ(st.kind, K::Stale);
    const auto cfg = env.settings();
    EXPECT_EQ(key_of(storage_sentence(cfg.vault_dir, st)), "vault.storage.stale");
    auto refused = write_with_access(*env.grant(), cfg, [](const Folder&) -> Result<int> { return 1; });
    EXPECT_EQ(key_of(refused.error()), "err.vault.stale_in_settings");
  }
}

// The bytes of a stored folder bookmark: "KVB" 0x01, the inode number
// (little-endian), the path.
std::string stored_bookmark(const std::string& path, uint64_t inode) {
  std::vector<uint8_t> bytes{'K', 'V', 'B', 0x01};
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(inode >> (8 * i)));
  bytes.insert(bytes.end(), path.begin(), path.end());
  return Bookmark(std::move(bytes)).to_base64();
}

uint64_t inode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_ino;
}

// Writes "note.md" into the folder of one operation; answers the folder's path.
Result<std::string> file_a_note(VaultGrant& grant, const config::AppConfig& cfg) {
  return write_with_access(grant, cfg, [](const Folder& f) -> Result<std::string> {
    auto file = files::NewFile::write(f.dir, "t", "note");
    if (!file) return err(std::move(file).error());
    auto named = file->name_as("note.md");
    if (!named) return err(std::move(named).error());
    return f.path;
  });
}

// A notes folder in a synced folder with a link to it in the home folder.
// Earlier builds stored its bookmark under the link (the path as chosen) or
// under the link's target; both stay granted and notes go into the folder,
// named under the stored path. Once the link names another folder, the
// grant under the link is refused as a stale folder, at start and while
// running, and nothing goes anywhere.
TEST(GrantAtStartup, AFolderChosenThroughALinkStaysChosenWhileTheLinkNamesIt) {
  namespace fs = std::filesystem;
  for (const bool under_link : {true, false}) {
    VaultEnv env;
    const fs::path home = env.notes().parent_path();
    const fs::path folder = home / "Synced" / "Notes", link = home / "Link";
    fs::create_directory(home / "Synced");
    fs::rename(env.notes(), folder);
    fs::create_directory_symlink(folder, link);
    const std::string stored = (under_link ? link : folder).string();
    auto cfg = env.settings();
    cfg.vault_dir = link.string();
    cfg.vault_bookmark = stored_bookmark(stored, inode_of(folder));
    ASSERT_TRUE(config::save(env.settings_file, cfg));
    env.start();
    EXPECT_EQ(env.grant()->state().kind, K::Granted) << stored;
    auto filed = file_a_note(*env.grant(), cfg);
    ASSERT_TRUE(filed) << filed.error();
    EXPECT_EQ(*filed, stored);
    EXPECT_EQ(testing::entries(folder), std::vector<std::string>{"note.md"});
    if (!under_link) continue;

    fs::remove(folder / "note.md");
    fs::create_directory(home / "Other");
    fs::remove(link);
    fs::create_directory_symlink(home / "Other", link);
    auto running = file_a_note(*env.grant(), cfg);
    ASSERT_FALSE(running);
    EXPECT_EQ(key_of(running.error()), "err.vault.stale_in_settings");
    env.start();
    EXPECT_EQ(env.grant()->state().kind, K::Stale);
    EXPECT_EQ(key_of(file_a_note(*env.grant(), cfg).error()), "err.vault.stale_in_settings");
    EXPECT_TRUE(testing::entries(home / "Other").empty());
    EXPECT_TRUE(testing::entries(folder).empty());
  }
}

// What the grant tells folders apart by: the device and the inode number.
struct Identity {
  uint64_t device = 0, inode = 0;
  bool operator==(const Identity&) const = default;
};

Identity identity_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// A folder deleted and made again at the same path that receives the old
// folder's inode number cannot be told from it, and counts as the chosen
// folder. The old folder is chosen (its bookmark stored, the grant made from
// it, holding its device and inode), then deleted and made again: the grant
// made before files into the new folder, and so does the one made at the next
// start from the old folder's bookmark. Whether the number comes back is the
// file system's choice (ext4 mostly gives a freed number back, tmpfs does
// not): where it does not, the bookmark is stored and the grant made again
// with the new folder's number, as they would have held had it come back.
TEST(GrantAtStartup, AFolderMadeAgainUnderTheOldInodeNumberCountsAsChosen) {
  VaultEnv env;
  auto cfg = env.settings();
  const Identity chosen = identity_of(env.notes());
  EXPECT_EQ(cfg.vault_bookmark, stored_bookmark(env.notes().string(), chosen.inode));
  std::filesystem::remove(env.notes());
  std::filesystem::create_directory(env.notes());
  const Identity made_again = identity_of(env.notes());
  if (made_again != chosen) {
    cfg.vault_bookmark = stored_bookmark(env.notes().string(), made_again.inode);
    ASSERT_TRUE(config::save(env.settings_file, cfg));
    env.start();
  }
  auto filed = file_a_note(*env.grant(), cfg);
  ASSERT_TRUE(filed) << filed.error();
  EXPECT_EQ(testing::entries(env.notes()), std::vector<std::string>{"note.md"});

  std::filesystem::remove(env.notes() / "note.md");
  env.start();
  EXPECT_EQ(env.grant()->state().kind, K::Granted);
  filed = file_a_note(*env.grant(), cfg);
  ASSERT_TRUE(filed) << filed.error();
  EXPECT_EQ(testing::entries(env.notes()), std::vector<std::string>{"note.md"});
}

TEST(GrantAtStartup, UnreadableSettingsGiveNoGrant) {
  VaultEnv env;
  testing::spit(env.data() / "config.json", "{ not json");
  env.start();
  EXPECT_EQ(env.grant()->state().kind, K::None);
}

}  // namespace
}  // namespace korvanel::vault
