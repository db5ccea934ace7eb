#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "queue/queue.hpp"
#include "queue/rows_json.hpp"
#include "queue/home.hpp"

namespace korvanel::queue {
namespace {

using QueueFile = test::Home;

// A child process loads the queue and keeps adding rows r1, r2, ... until it
// is killed with SIGKILL at a random moment. Every time, the file must parse
// and hold r1..rk for some k no smaller than what was on disk before.
TEST_F(QueueFile, KilledWriterNeverLeavesAHalfWrittenQueue) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 40'000);
  std::size_t on_disk = 0;
  for (int round = 0; round < 60; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      testing::TestApp app;
      auto q = Queue::load(app);
      for (std::size_t k = q->snapshot().size() + 1;; ++k) {
        QueueItem r = QueueItem::with_selection("r" + std::to_string(k), "https://youtu.be/dQw4w9WgXcQ",
                                                config::Provider::openai, "model");
        r.last_error = std::string(200, 'x');  // larger rows make longer writes
        q->enqueue(app, r);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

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
}

}  // namespace
}  // namespace korvanel::queue
