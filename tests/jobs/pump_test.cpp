#include <gtest/gtest.h>

#include <condition_variable>
#include <set>
#include <stdexcept>
#include <thread>

#include "jobs/pipeline.hpp"
#include "queue/home.hpp"

namespace korvanel::jobs {
namespace {

using namespace queue;
using queue::Status;

using config::Provider;
using namespace std::chrono_literals;

// Jobs that run until the test lets them end, and a record of what runs.
class Gate {
 public:
  Outcome run(const QueueItem& row) {
    std::unique_lock lock(mu_);
    running_.insert(row.id);
    started_.push_back(row.id);
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_.count(row.id) > 0; });
    running_.erase(row.id);
    return Distilled{"t", "/n/" + row.id + ".md", "by", std::nullopt, false};
  }
  void release(const std::string& id) {
    std::lock_guard lock(mu_);
    released_.insert(id);
    cv_.notify_all();
  }
  // Waits until exactly these rows run.
  void await_running(const std::set<std::string>& want) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 10s, [&] { return running_ == want; });
  }
  std::vector<std::string> started() {
    std::lock_guard lock(mu_);
    return started_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> running_, released_;
  std::vector<std::string> started_;
};

class Pump : public queue::test::Home {
 protected:
  void start(JobBody body) {
    thread_ = std::thread([this, body] {
      count_clock_reads_here();
      pump(settings_file(), queue_, stop_, body);
    });
  }
  void TearDown() override {
    stop_ = true;
    queue_->wake().raise();
    if (thread_.joinable()) thread_.join();
    // Every job task holds the queue until it has settled and ended; wait for
    // them before the data directory and the handle go away.
    for (int i = 0; i < 1000 && queue_.use_count() > 1; ++i) std::this_thread::sleep_for(10ms);
    queue::test::Home::TearDown();
  }
  bool await(const std::function<bool(const std::vector<QueueItem>&)>& done) {
    for (int i = 0; i < 1000; ++i) {
      if (done(queue_->snapshot())) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Waits until exactly these rows run, lets the worker loop look at the
  // queue once more, and answers the rows working then: a further claim
  // shows here at once, before its job has started.
  std::set<std::string> running_after_a_pass(Gate& gate, const std::set<std::string>& want) {
    gate.await_running(want);
    EXPECT_TRUE(await_pump_pass(queue_->wake()));
    std::set<std::string> working;
    for (const auto& r : queue_->snapshot()) {
      if (r.status == Status::working) working.insert(r.id);
    }
    return working;
  }

  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>(std::vector<QueueItem>{}, clock_);
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(Pump, RunsFivePlusOneAndStartsTheNextWhenOneEnds) {
  Gate gate;
  std::vector<std::string> cloud, local;
  for (int i = 0; i < 9; ++i) {
    const bool is_local = i == 2 || i == 6;
    QueueItem r = QueueItem::with_selection("r" + std::to_string(i), "https://youtu.be/dQw4w9WgXcQ",
                                            is_local ? Provider::ollama : Provider::openai, "m");
    (is_local ? local : cloud).push_back(r.id);
    queue_->enqueue(r);
  }
  start([&](const QueueItem& row) { return gate.run(row); });

  const std::set<std::string> first{"r0", "r1", "r2", "r3", "r4", "r5"};
  EXPECT_EQ(running_after_a_pass(gate, first), first);
  gate.release("r1");
  const std::set<std::string> second{"r0", "r2", "r3", "r4", "r5", "r7"};
  EXPECT_EQ(running_after_a_pass(gate, second), second);
  gate.release("r2");  // the local slot goes to the other local row
  const std::set<std::string> third{"r0", "r3", "r4", "r5", "r6", "r7"};
  EXPECT_EQ(running_after_a_pass(gate, third), third);
  for (int i = 0; i < 9; ++i) gate.release("r" + std::to_string(i));
  ASSERT_TRUE(await([](const auto& rows) {
    return std::all_of(rows.begin(), rows.end(), [](const QueueItem& r) { return r.status == Status::done; });
  }));
  EXPECT_EQ(gate.started().size(), 9u);
  EXPECT_EQ(queue_->snapshot()[8].note_path, "/n/r8.md");
}

TEST_F(Pump, AnExceptionInAJobFailsItsRow) {
  queue_->enqueue(QueueItem::with_selection("boom", "u", Provider::openai, "m"));
  queue_->enqueue(QueueItem::with_selection("fine", "u", Provider::openai, "m"));
  start([](const QueueItem& row) -> Outcome {
    if (row.id == "boom") throw std::runtime_error("kaput");
    return Distilled{};
  });
  ASSERT_TRUE(await([](const auto& rows) {
    return rows[0].status == Status::failed && rows[1].status == Status::done;
  }));
  const auto row = queue_->snapshot()[0];
  EXPECT_NE(row.last_error->find("kaput"), std::string::npos);
  EXPECT_EQ(row.attempts, 1u);  // permanent: never retried
}

TEST_F(Pump, ARetryDueLaterStartsWhenTheClockReachesIt) {
  std::atomic<int> calls{0};
  queue_->enqueue(QueueItem::with_selection("a", "u", Provider::openai, "m"));
  start([&](const QueueItem&) -> Outcome {
    ++calls;
    return err(failure::Failure::transient_of("busy"));
  });
  ASSERT_TRUE(await([](const auto& rows) { return rows[0].status == Status::waiting; }));
  EXPECT_EQ(queue_->snapshot()[0].next_attempt_at, now_.load() + 20'000);
  ASSERT_TRUE(await_pump_pass(queue_->wake()));
  EXPECT_EQ(queue_->snapshot()[0].status, Status::waiting);
  EXPECT_EQ(calls.load(), 1);
  now_ += 20'000;
  queue_->wake().raise();  // the real wait would end by itself after 20 s
  ASSERT_TRUE(await([&](const auto&) { return calls.load() == 2; }));
}

}  // namespace
}  // namespace korvanel::jobs
