/*
 * Starts named threads that survive what their work throws, and passes wake-ups between threads.
 * spawn detaches its thread, while Workers keeps its threads to join them; both run the work
 * through run_named. WakeSignal is one flag under a mutex: raise sets it and a successful wait
 * clears it.
 */
#include "base/rt.hpp"

#include <pthread.h>

#include <exception>

#include "base/diag.hpp"

namespace korvanel::rt {

// Linux rejects a longer name outright instead of shortening it, so the cut happens here; it
// counts bytes and may split a multi-byte character.
void set_thread_name(const std::string& name) {
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

namespace {

// Runs fn on the calling thread under its name; what escapes is a diagnostic
// line, never the end of the process.
void run_named(const std::string& name, const std::function<void()>& fn) {
  set_thread_name(name);
  try {
    fn();
  } catch (const std::exception& e) {
    diag::line("task " + name + " failed: " + e.what());
  } catch (...) {
    diag::line("task " + name + " failed");
  }
}

}  // namespace

bool spawn(std::string name, std::function<void()> fn) {
  try {
    // name and fn move into the closure because the detached thread may outlive this call.
    std::thread([name = std::move(name), fn = std::move(fn)] { run_named(name, fn); }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

Workers::Workers(const std::string& name, std::size_t count, const std::function<void()>& work) {
  for (std::size_t i = 0; i < count; ++i) {
    try {
      threads_.emplace_back([name, work] { run_named(name, work); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

// Blocks until the work has returned on each thread, so the work must be able to end by then.
Workers::~Workers() {
  for (auto& t : threads_) t.join();
}

void WakeSignal::raise() {
  {
    std::lock_guard lock(mu_);
    permit_ = true;
  }
  cv_.notify_one();
}

bool WakeSignal::wait_until(Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  // The flag is tested before any waiting, so an earlier permit counts even when the deadline has
  // passed; spurious wake-ups go back to waiting.
  if (!cv_.wait_until(lock, deadline, [this] { return permit_; })) return false;
  permit_ = false;
  return true;
}

void WakeSignal::wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return permit_; });
  permit_ = false;
}

}  // namespace korvanel::rt
