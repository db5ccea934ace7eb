/*
 * Notes shell calls in lists and hands back scripted answers, while one worker thread plays the
 * main thread. Posted functions reach it through a queue. One mutex guards the queue and the
 * records, and one condition variable serves both the worker waiting for work and drain_main
 * waiting for its end.
 */
#include "fakes/test_shell.hpp"

namespace korvanel::testing {

TestShell::TestShell() {
  main_thread_ = std::thread([this] {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stopping_ || !main_queue_.empty(); });
      // Empty here means stopping_ is set: work queued before the shutdown still runs before the
      // thread ends.
      if (main_queue_.empty()) return;
      auto fn = std::move(main_queue_.front());
      main_queue_.pop_front();
      // Raised before the lock is dropped, since the queue may already be empty while fn runs and
      // drain_main would return too early. fn runs unlocked, so it can call the shell itself.
      ++running_;
      lock.unlock();
      fn();
      lock.lock();
      --running_;
      cv_.notify_all();
    }
  });
}

TestShell::~TestShell() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  main_thread_.join();
}

void TestShell::emit(std::string_view event) {
  std::lock_guard lock(mu_);
  events_.emplace_back(event);
}

void TestShell::post_to_main(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    main_queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

Status TestShell::open_url(const std::string& url) {
  std::lock_guard lock(mu_);
  // Recorded before the error check, so failed calls show up in opened() too.
  opened_.push_back("open_url " + url);
  if (!opener_error_.empty()) return err(opener_error_);
  return {};
}

Status TestShell::open_path(const std::string& path) {
  std::lock_guard lock(mu_);
  opened_.push_back("open_path " + path);
  if (!opener_error_.empty()) return err(opener_error_);
  return {};
}

Status TestShell::reveal_path(const std::string& path) {
  std::lock_guard lock(mu_);
  opened_.push_back("reveal_path " + path);
  if (!opener_error_.empty()) return err(opener_error_);
  return {};
}

Result<std::optional<std::string>> TestShell::pick_folder(const std::string& title,
                                                        const std::string& start_dir) {
  std::lock_guard lock(mu_);
  panels_.push_back(title + " at " + start_dir);
  if (folder_answers_.empty()) return std::optional<std::string>{};
  auto answer = folder_answers_.front();
  folder_answers_.pop_front();
  return answer;
}

void TestShell::tray_refresh() {
  std::lock_guard lock(mu_);
  ++tray_refreshes_;
}

void TestShell::script_folder_answer(std::optional<std::string> answer) {
  std::lock_guard lock(mu_);
  folder_answers_.push_back(std::move(answer));
}

void TestShell::fail_opener_with(std::string error) {
  std::lock_guard lock(mu_);
  opener_error_ = std::move(error);
}

std::vector<std::string> TestShell::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<std::string> TestShell::opened() const {
  std::lock_guard lock(mu_);
  return opened_;
}

std::vector<std::string> TestShell::panels() const {
  std::lock_guard lock(mu_);
  return panels_;
}

int TestShell::tray_refreshes() const {
  std::lock_guard lock(mu_);
  return tray_refreshes_;
}

void TestShell::drain_main() {
  std::unique_lock lock(mu_);
  // Must not be called from posted work: running_ is then at least 1 and the wait would not end.
  cv_.wait(lock, [this] { return main_queue_.empty() && running_ == 0; });
}

}  // namespace korvanel::testing
