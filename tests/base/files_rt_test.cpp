/*
 * Exercises the file helpers and the small threading helpers against the real system, with files
 * in temporary folders and real threads. Two rules run through the file tests: content gets its
 * final name only once it is complete, and work in an opened files::Dir stays in that folder,
 * whatever its path names later. Temporaries carry the id of the process that wrote them, which is
 * how clean-up tells leftovers from files in use. The threading tests cover the wake signal, a
 * task that throws and a call with a result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/diag.hpp"
#include "base/files.hpp"
#include "base/rt.hpp"
#include "support/files.hpp"

namespace korvanel {
namespace {

namespace fs = std::filesystem;

TEST(Files, AtomicWriteReplacesWholeFileWithPrivateMode) {
  const testing::TempDir tmp("korvanel-test");
  const fs::path& dir = tmp.path();
  const auto p = dir / "queue.json";
  ASSERT_TRUE(files::write_atomic(p, "old").ok());
  // The second write meets an existing file, so replacing is tested and not just creating.
  ASSERT_TRUE(files::write_atomic(p, "new content").ok());
  EXPECT_EQ(*files::read_file(p), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST(Files, AtomicWriteFailureLeavesNothingAndSaysWhy) {
  const testing::TempDir tmp("korvanel-test");
  const fs::path& dir = tmp.path();
  std::ofstream(dir / "plain") << "x";
  // A path under a regular file cannot be written (root ignores permissions).
  const auto r = files::write_atomic(dir / "plain" / "config.json", "{}");
  ASSERT_FALSE(r.ok());
  // On Linux 20 is ENOTDIR; the system's reason has to survive into the message.
  EXPECT_NE(r.error().find("os error 20"), std::string::npos) << r.error();
}

TEST(Files, ReadIsBoundedAndRefusesNonRegularFiles) {
  const testing::TempDir tmp("korvanel-test");
  const fs::path& dir = tmp.path();
  std::ofstream(dir / "big") << std::string(100, 'x');
  // The limit is inclusive: 100 bytes fail at 99 and pass at 100. A file over the limit is
  // refused, not cut short.
  EXPECT_FALSE(files::read_file(dir / "big", 99).ok());
  EXPECT_TRUE(files::read_file(dir / "big", 100).ok());
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const auto fifo = files::read_file(dir / "fifo");  // must not block
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error().text, "not a regular file");
  // This device has no end, so reading it until end of file would never finish.
  EXPECT_FALSE(files::read_file("/dev/zero").ok());
  const auto missing = files::read_file(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ENOENT);

  // Read by name in an open folder: the same rules, and a link there is not
  // followed out of the folder.
  auto open = files::Dir::open(dir);
  ASSERT_TRUE(open);
  fs::create_symlink(dir / "big", dir / "link");
  EXPECT_EQ(*files::read_file_at(*open, "big", 100), std::string(100, 'x'));
  EXPECT_EQ(files::read_file_at(*open, "big", 99).error().text, "file too large");
  EXPECT_EQ(files::read_file_at(*open, "fifo").error().text, "not a regular file");
  // ELOOP is what open reports for a link it was told not to follow.
  EXPECT_EQ(files::read_file_at(*open, "link").error().code, ELOOP);
  EXPECT_EQ(files::read_file_at(*open, "missing").error().code, ENOENT);
}

// Only a name of one entry of the folder is read: a path, even one that
// stays inside, is refused before anything is opened, and so is a name a NUL
// would cut short to another entry's.
TEST(Files, ReadByNameReadsOnlyAPlainEntryOfTheFolder) {
  const testing::TempDir tmp("korvanel-test");
  const fs::path dir = tmp.path() / "folder";
  fs::create_directories(dir / "sub");
  testing::spit(tmp.path() / "outside.md", "outside");
  testing::spit(dir / "sub" / "inner.md", "inner");
  testing::spit(dir / "note.md", "note");
  testing::spit(dir / "...", "dots");
  auto open = files::Dir::open(dir);
  ASSERT_TRUE(open);

  // The last name is built with its length, as a bare literal would stop at the NUL and become
  // "note.md". Its 21 characters are 7 for "note.md", 1 for the NUL and 13 for "../outside.md".
  const std::string refused[] = {
      "",
      ".",
      "..",
      "../outside.md",
      (tmp.path() / "outside.md").string(),
      "sub/inner.md",
      "./note.md",
      "note.md/",
      std::string("note.md\0../outside.md", 21),
  };
  for (const auto& name : refused) {
    const auto read = files::read_file_at(*open, name);
    // A read that succeeded has no error to inspect, so the failure is noted and the loop moves on
    // to the other names.
    if (read.ok()) {
      ADD_FAILURE() << name << " read: " << *read;
      continue;
    }
    // Code 0 shows that the name itself was refused; a failed system call would have left an errno
    // such as ENOENT.
    EXPECT_EQ(read.error().code, 0) << name;
    EXPECT_EQ(read.error().text, "not a plain file name") << name;
  }
  // Dots make a path only as "." or "..": "..." is a plain name.
  EXPECT_EQ(*files::read_file_at(*open, "note.md"), "note");
  EXPECT_EQ(*files::read_file_at(*open, "..."), "dots");
}

// A process id that no process has any more.
pid_t gone_pid() {
  // The child leaves by _exit, so it does not run the test program's exit handlers or flush its
  // buffers a second time. Waiting matters too: until then the dead child still holds its id.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(Files, NewFileIsNamedWholeOnlyWhereNothingIs) {
  const testing::TempDir tmp("korvanel-test");
  const fs::path& dir = tmp.path();
  std::ofstream(dir / "taken") << "mine";
  // A dangling link takes its name just as a file or a folder does. Writing through it would
  // create "nowhere", which is checked below.
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_directory(dir / "folder");
  auto open = files::Dir::open(dir);
  ASSERT_TRUE(open);
  const files::Dir& folder = *open;
  {
    auto file = files::NewFile::write(folder, "t", "content");
    ASSERT_TRUE(file) << file.error();
    // Hidden, under our pattern, whole before it is named.
    const auto names = testing::entries(dir);
    // The three entries made above and the temporary. Its leading dot sorts before the letters, so
    // it is names[0].
    ASSERT_EQ(names.size(), 4u);
    EXPECT_TRUE(names[0].starts_with(".t.tmp-" + std::to_string(::getpid()) + "-")) << names[0];
    EXPECT_EQ(*files::read_file(dir / names[0]), "content");
    for (const char* name : {"taken", "dangling", "folder"}) {
      // There are two kinds of no: an error, and a success holding false when the name is in use.
      // After false the same file can be offered under another name, as happens with "note.md".
      auto named = file->name_as(name);
      ASSERT_TRUE(named) << named.error();
      EXPECT_FALSE(*named) << name;
    }
    EXPECT_EQ(*files::read_file(dir / "taken"), "mine");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    auto named = file->name_as("note.md");
    ASSERT_TRUE(named && *named);
  }
  EXPECT_EQ(testing::entries(dir), (std::vector<std::string>{"dangling", "folder", "note.md", "taken"}));
  EXPECT_EQ(*files::read_file(dir / "note.md"), "content");

  // One never named leaves nothing behind.
  { ASSERT_TRUE(files::NewFile::write(folder, "t", "dropped")); }
  // The same four entries as before: the unnamed file was removed when its object left the scope.
  EXPECT_EQ(testing::entries(dir).size(), 4u);
}

TEST(Files, AnOpenFolderIsTheFolderNotWhatItsPathNamesLater) {
  const testing::TempDir tmp("korvanel-test");
  const fs::path& dir = tmp.path();
  fs::create_directory(dir / "notes");
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "link");
  std::ofstream(dir / "file") << "x";
  // A file is no folder; a link to a folder opens the folder it names.
  const struct {
    const char* name;
    int code;
  } refusals[] = {{"file", ENOTDIR}, {"missing", ENOENT}};
  for (const auto& r : refusals) {
    auto refused = files::Dir::open(dir / r.name);
    ASSERT_FALSE(refused) << r.name;
    EXPECT_EQ(refused.error(), r.code) << r.name;
  }
  {
    auto through_link = files::Dir::open(dir / "link");
    ASSERT_TRUE(through_link);
    struct stat opened {}, target {};
    ASSERT_EQ(::fstat(through_link->fd(), &opened), 0);
    ASSERT_EQ(::stat((dir / "elsewhere").c_str(), &target), 0);
    // Equal inode numbers show that the descriptor is the target folder and not the link.
    EXPECT_EQ(opened.st_ino, target.st_ino);
  }

  auto open = files::Dir::open(dir / "notes");
  ASSERT_TRUE(open);
  // Put there before the swap, so the clean-up has one leftover to find in the folder that was
  // opened, by then at "moved".
  std::ofstream(dir / "notes" / (".t.tmp-" + std::to_string(gone_pid()) + "-0")) << "left";
  // The folder is swapped for a link to another one after it was opened:
  // clean-up, temporary and final name all stay in the opened folder.
  fs::rename(dir / "notes", dir / "moved");
  fs::create_directory_symlink(dir / "elsewhere", dir / "notes");
  EXPECT_EQ(files::remove_stale_temporaries(*open, {"t"}), 1u);
  auto file = files::NewFile::write(*open, "t", "content");
  ASSERT_TRUE(file) << file.error();
  auto named = file->name_as("note.md");
  ASSERT_TRUE(named && *named);
  EXPECT_EQ(testing::entries(dir / "moved"), std::vector<std::string>{"note.md"});
  // Had any step gone by the path again, it would have followed the new link and left its traces
  // here.
  EXPECT_TRUE(testing::entries(dir / "elsewhere").empty());
}

TEST(Files, OnlyTemporariesOfGoneProcessesAreRemoved) {
  const testing::TempDir tmp("korvanel-test");
  const fs::path& dir = tmp.path();
  const std::string gone = std::to_string(gone_pid());
  const std::string mine = std::to_string(::getpid());
  const std::vector<std::string> removed = {".queue.json.tmp-" + gone + "-0", ".rating.json.tmp-" + gone + "-12"};
  // A name is stale when all of it fits: a dot, a given tag, ".tmp-", the digits of a gone
  // process, a hyphen and digits up to the end. Each of these misses at least one part.
  const std::vector<std::string> kept = {
      ".queue.json.tmp-" + mine + "-0",  // this process may be writing it
      ".queue.json.tmp-1-3",             // so may a running one
      ".other.json.tmp-" + gone + "-0",  // another tag
      "queue.json.tmp-" + gone + "-0",   // not hidden
      ".queue.json.tmp-" + gone + "-",   ".queue.json.tmp-" + gone, ".queue.json.tmp-" + gone + "-0.md",
      ".queue.json.tmp-x" + gone + "-0", ".queue.json.tmp--" + gone + "-0", "queue.json",
  };
  for (const auto& name : removed) std::ofstream(dir / name) << "left";
  for (const auto& name : kept) std::ofstream(dir / name) << "kept";
  fs::create_directory(dir / (".queue.json.tmp-" + gone + "-7"));  // not a file
  // Its name fits in full, but a link is not a regular file, so it is kept like the folder above.
  fs::create_symlink(dir / "queue.json", dir / (".queue.json.tmp-" + gone + "-8"));

  EXPECT_EQ(files::remove_stale_temporaries(dir, {"queue.json", "rating.json"}), removed.size());
  auto want = kept;
  want.push_back(".queue.json.tmp-" + gone + "-7");
  want.push_back(".queue.json.tmp-" + gone + "-8");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(testing::entries(dir), want);
  // A missing folder means nothing to remove and is not an error.
  EXPECT_EQ(files::remove_stale_temporaries(dir / "missing", {"queue.json"}), 0u);
}

TEST(Files, PrivateDirIsMode0700) {
  const testing::TempDir tmp("korvanel-test");
  const fs::path& dir = tmp.path();
  // The parent "a" does not exist yet either, so the missing levels are made on the way.
  ASSERT_TRUE(files::create_private_dir(dir / "a" / "data").ok());
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a" / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Rt, WakeSignalStoresOnePermit) {
  rt::WakeSignal w;
  w.raise();
  w.raise();
  w.raise();
  // Both waits share this deadline. The first returns at once with the permit, and the second uses
  // up the 20 ms and gives false.
  const auto soon = rt::Clock::now() + std::chrono::milliseconds(20);
  EXPECT_TRUE(w.wait_until(soon));   // the stored permit
  EXPECT_FALSE(w.wait_until(soon));  // only one was stored
}

TEST(Rt, WakeSignalWakesAWaiter) {
  rt::WakeSignal w;
  // The delay lets the main thread start waiting first. Should the raise come earlier after all,
  // the stored permit ends the wait just the same, so the result does not hang on timing.
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    w.raise();
  });
  EXPECT_TRUE(w.wait_until(rt::Clock::now() + std::chrono::seconds(10)));
  t.join();
}

TEST(Rt, SpawnedTaskExceptionIsADiagnosticNotAnEnd) {
  std::mutex mu;
  std::vector<std::string> lines;
  diag::set_sink([&](std::string_view l) {
    // The sink runs on the task's thread while the test looks at the lines, so both sides take the
    // lock.
    std::lock_guard lock(mu);
    lines.emplace_back(l);
  });
  std::atomic<bool> done{false};
  ASSERT_TRUE(rt::spawn("korvanel-test", [] { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(rt::spawn("korvanel-test2", [&] { done = true; }));
  // Waits at most about a second, 500 times 2 ms, for both the message and the flag, as the two
  // tasks may finish in either order. The flag shows that a later task still runs after one has
  // thrown.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mu);
      if (!lines.empty() && done) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Taken out before the ASSERT below, which may return early and end the life of the mutex and
  // the vector the sink refers to.
  diag::set_sink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "korvanel: task korvanel-test failed: boom");
  auto fut = rt::blocking([] { return 42; });
  EXPECT_EQ(fut.get(), 42);
}

}  // namespace
}  // namespace korvanel
