#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "config/paths.hpp"
#include "queue/home.hpp"
#include "queue/rows_json.hpp"

namespace korvanel::queue {
namespace {

using QueueFile = test::Home;

const std::string kWriter = std::string(KORVANEL_BINARY_DIR) + "/tools/queue_writer/korvanel-queue-writer";

// A child process loads the queue and keeps adding rows r1, r2, ... until it
// is killed with SIGKILL at a random moment. Every time, the file must parse
// and hold r1..rk for some k no smaller than what was on disk before.
TEST_F(QueueFile, KilledWriterNeverLeavesAHalfWrittenQueue) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 30'000);
  std::size_t on_disk = 0;
  // Each write replaces the file with a longer one.
  auto stamp = [this]() -> std::pair<ino_t, off_t> {
    struct stat st {};
    if (::stat(file("queue.json").c_str(), &st) != 0) return {0, 0};
    return {st.st_ino, st.st_size};
  };
  for (int round = 0; round < 40; ++round) {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(kWriter.c_str()), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, kWriter.c_str(), nullptr, nullptr, argv, environ), 0) << kWriter;
    // Once the writer has replaced the file at least once, it is in its
    // writing loop: kill it somewhere in there.
    const auto before = stamp();
    for (int i = 0; i < 20'000 && stamp() == before; ++i) std::this_thread::sleep_for(std::chrono::microseconds(500));
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;

    if (!std::filesystem::exists(file("queue.json"))) {
      ASSERT_EQ(on_disk, 0u) << "round " << round;
      continue;
    }
    const std::string text = read("queue.json");
    const auto value = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(value.is_discarded()) << "round " << round << ": " << text.size() << " bytes";
    auto rows = rows_from_json(value);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_GE(rows->size(), on_disk) << "round " << round;
    for (std::size_t i = 0; i < rows->size(); ++i) ASSERT_EQ((*rows)[i].id, "r" + std::to_string(i + 1));
    on_disk = rows->size();
  }
  EXPECT_GT(on_disk, 0u);

  // A kill during a write leaves its temporary; the next start removes them
  // all and leaves the queue as it was.
  auto temporaries = [this] {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(file("")))
      n += e.path().filename().string().starts_with(".queue.json.tmp-");
    return n;
  };
  const std::size_t left = temporaries();
  std::cout << "[ figures  ] " << left << " temporary file(s) left by 40 kills\n";
  const std::string queue = read("queue.json");
  EXPECT_EQ(config::remove_leftover_temporaries(config::find_paths()), left);
  EXPECT_EQ(temporaries(), 0u);
  EXPECT_EQ(read("queue.json"), queue);
}

}  // namespace
}  // namespace korvanel::queue
