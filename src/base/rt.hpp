// The small asynchronous runtime: named threads, blocking work with a future,
// and the wake signal of the job queue. Built on the standard library only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace korvanel::rt {

using Clock = std::chrono::steady_clock;

// Starts a detached thread named `name` (at most 15 bytes on Linux; longer
// names are cut) running fn. An exception escaping fn is written as a
// diagnostic line and swallowed: no task ends the process. Returns false
// when the thread could not be started.
bool spawn(std::string name, std::function<void()> fn);

// Runs fn on a new detached thread and returns a future of its result; an
// exception thrown by fn is stored in the future.
template <class F>
auto blocking(F fn) -> std::future<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto fut = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  return fut;
}

// A wake-up signal that stores at most one permit: raising never blocks and
// several raises before a wait leave one permit; a wait consumes it.
class WakeSignal {
 public:
  void raise();
  // Waits for a permit; returns true when woken by one, false on time-out.
  bool wait_until(Clock::time_point deadline);
  void wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool permit_ = false;
};

// A few named threads running the same work, joined when the group ends.
// Fewer start when the system refuses more, possibly none: the caller then
// does the work itself. An exception escaping the work is handled as in spawn.
class Workers {
 public:
  Workers(const std::string& name, std::size_t count, const std::function<void()>& work);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  // How many threads run.
  std::size_t size() const { return threads_.size(); }

 private:
  std::vector<std::thread> threads_;
};

// Names the calling thread (cut to 15 bytes).
void set_thread_name(const std::string& name);

}  // namespace korvanel::rt
