// The shell of the headless host: a "main thread" that runs posted work in
// order, events kept for the /events stream, a recording opener, scripted
// folder-panel answers and a tray host that tests make come and go; no tray
// and no window.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace korvanel::headless {

class HeadlessApp : public shell::Shell {
 public:
  void emit(std::string_view event) override;
  void post_to_main(std::function<void()> fn) override;
  Status open_url(const std::string& url) override;
  Status open_path(const std::string& path) override;
  Status reveal_path(const std::string& path) override;
  Result<std::optional<std::string>> pick_folder(const std::string& title,
                                                 const std::string& start_dir) override;
  void tray_refresh() override {}
  bool tray_shown() override;
  void show_window() override {}

  // Runs posted work on the calling thread; never returns.
  [[noreturn]] void run_main_loop();

  // How many events were sent so far: a page that connects hears those after
  // them, as the window sends an event only to a page that listens.
  std::size_t events_sent() const;
  // Events from index `from` on, waiting up to `wait` for one to arrive.
  std::vector<std::string> events_since(std::size_t from, std::chrono::milliseconds wait);
  void set_folder_answer(std::optional<std::string> answer);
  // As if a tray host came or left: a change is sent as "tray-host-changed".
  void set_tray_shown(bool shown);
  std::vector<std::pair<std::string, std::string>> opened() const;

 private:
  Status record(const char* action, const std::string& target);

  mutable std::mutex mu_;
  std::condition_variable main_cv_, events_cv_;
  std::deque<std::function<void()>> main_queue_;
  std::vector<std::string> events_;
  std::vector<std::pair<std::string, std::string>> opened_;
  std::optional<std::optional<std::string>> folder_answer_;
  // A desktop whose tray shows the icon, until a test takes it away.
  bool tray_shown_ = true;
};

}  // namespace korvanel::headless
