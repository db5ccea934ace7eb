#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/diag.hpp"
#include "base/files.hpp"
#include "base/rt.hpp"

namespace korvanel {
namespace {

namespace fs = std::filesystem;

fs::path temp_dir() {
  char tmpl[] = "/tmp/korvanel-test-XXXXXX";
  return fs::path(::mkdtemp(tmpl));
}

TEST(Files, AtomicWriteReplacesWholeFileWithPrivateMode) {
  const auto dir = temp_dir();
  const auto p = dir / "queue.json";
  ASSERT_TRUE(files::write_atomic(p, "old").ok());
  ASSERT_TRUE(files::write_atomic(p, "new content").ok());
  EXPECT_EQ(*files::read_file(p), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

TEST(Files, AtomicWriteFailureLeavesNothingAndSaysWhy) {
  const auto dir = temp_dir();
  std::ofstream(dir / "plain") << "x";
  // A path under a regular file cannot be written (root ignores permissions).
  const auto r = files::write_atomic(dir / "plain" / "config.json", "{}");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("os error 20"), std::string::npos) << r.error();
  fs::remove_all(dir);
}

TEST(Files, ReadIsBoundedAndRefusesNonRegularFiles) {
  const auto dir = temp_dir();
  std::ofstream(dir / "big") << std::string(100, 'x');
  EXPECT_FALSE(files::read_file(dir / "big", 99).ok());
  EXPECT_TRUE(files::read_file(dir / "big", 100).ok());
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const auto fifo = files::read_file(dir / "fifo");  // must not block
  ASSERT_FALSE(fifo.ok());
  EXPECT_EQ(fifo.error().text, "not a regular file");
  EXPECT_FALSE(files::read_file("/dev/zero").ok());
  const auto missing = files::read_file(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ENOENT);
  fs::remove_all(dir);
}

TEST(Files, PrivateDirIsMode0700) {
  const auto dir = temp_dir();
  ASSERT_TRUE(files::create_private_dir(dir / "a" / "data").ok());
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a" / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove_all(dir);
}

TEST(Rt, WakeSignalStoresOnePermit) {
  rt::WakeSignal w;
  w.raise();
  w.raise();
  w.raise();
  const auto soon = rt::Clock::now() + std::chrono::milliseconds(20);
  EXPECT_TRUE(w.wait_until(soon));   // the stored permit
  EXPECT_FALSE(w.wait_until(soon));  // only one was stored
}

TEST(Rt, WakeSignalWakesAWaiter) {
  rt::WakeSignal w;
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
    std::lock_guard lock(mu);
    lines.emplace_back(l);
  });
  std::atomic<bool> done{false};
  ASSERT_TRUE(rt::spawn("korvanel-test", [] { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(rt::spawn("korvanel-test2", [&] { done = true; }));
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mu);
      if (!lines.empty() && done) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  diag::set_sink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "korvanel: task korvanel-test failed: boom");
  auto fut = rt::blocking([] { return 42; });
  EXPECT_EQ(fut.get(), 42);
}

}  // namespace
}  // namespace korvanel
