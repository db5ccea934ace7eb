/*
 * Keeps queued work, sent events, recorded open requests and scripted answers in memory under one
 * mutex. Posted work waits in a queue until the thread inside run_main_loop takes it, while events
 * stay in a growing list that readers index by position, so several can read it independently.
 */
#include "headless_app.hpp"

#include <exception>

#include "base/diag.hpp"

namespace korvanel::headless {

void HeadlessApp::emit(std::string_view event) {
  {
    std::lock_guard lock(mu_);
    events_.emplace_back(event);
  }
  events_cv_.notify_all();
}

void HeadlessApp::post_to_main(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    main_queue_.push_back(std::move(fn));
  }
  main_cv_.notify_one();
}

void HeadlessApp::run_main_loop() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mu_);
      main_cv_.wait(lock, [this] { return !main_queue_.empty(); });
      // Moved out so that it runs after the lock is released: work that posts more work or emits
      // an event takes the same mutex.
      fn = std::move(main_queue_.front());
      main_queue_.pop_front();
    }
    try {
      fn();
    } catch (const std::exception& e) {
      diag::line(std::string("main-thread work failed: ") + e.what());
    }
  }
}

Status HeadlessApp::record(const char* action, const std::string& target) {
  std::lock_guard lock(mu_);
  opened_.emplace_back(action, target);
  return {};
}

Status HeadlessApp::open_url(const std::string& url) { return record("open_url", url); }
Status HeadlessApp::open_path(const std::string& path) { return record("open_path", path); }
Status HeadlessApp::reveal_path(const std::string& path) { return record("reveal_path", path); }

Result<std::optional<std::string>> HeadlessApp::pick_folder(const std::string&, const std::string&) {
  std::lock_guard lock(mu_);
  std::optional<std::string> answer;
  // Nothing scripted and a scripted empty answer both return an empty optional; the reset makes
  // each answer serve one call.
  if (folder_answer_) answer = *folder_answer_;
  folder_answer_.reset();
  return answer;
}

std::size_t HeadlessApp::events_sent() const {
  std::lock_guard lock(mu_);
  return events_.size();
}

std::vector<std::string> HeadlessApp::events_since(std::size_t from, std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  // With 5 events, `from` 3 returns the last two at once; `from` 5 waits for a sixth and returns
  // an empty list on timeout.
  events_cv_.wait_for(lock, wait, [&] { return events_.size() > from; });
  if (events_.size() <= from) return {};
  return {events_.begin() + static_cast<std::ptrdiff_t>(from), events_.end()};
}

void HeadlessApp::set_folder_answer(std::optional<std::string> answer) {
  std::lock_guard lock(mu_);
  folder_answer_ = std::move(answer);
}

bool HeadlessApp::tray_shown() {
  std::lock_guard lock(mu_);
  return tray_shown_;
}

void HeadlessApp::set_tray_shown(bool shown) {
  {
    // This scope must end before emit, which locks the same non-recursive mutex.
    std::lock_guard lock(mu_);
    if (tray_shown_ == shown) return;
    tray_shown_ = shown;
  }
  emit("tray-host-changed");
}

std::vector<std::pair<std::string, std::string>> HeadlessApp::opened() const {
  std::lock_guard lock(mu_);
  return opened_;
}

}  // namespace korvanel::headless
