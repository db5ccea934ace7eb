// A recording shell for tests: events, opener calls and tray refreshes are
// recorded; folder-panel answers are scripted; work posted to the main thread
// runs on a thread of its own, in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.hpp"

namespace korvanel::testing {

class TestShell : public shell::Shell {
 public:
  TestShell();
  ~TestShell() override;

  void emit(std::string_view event) override;
  void post_to_main(std::function<void()> fn) override;
  Status open_url(const std::string& url) override;
  Status open_path(const std::string& path) override;
  Status reveal_path(const std::string& path) override;
  Result<std::optional<std::string>> pick_folder(const std::string& title,
                                                 const std::string& start_dir) override;
  void tray_refresh() override;
  void show_window() override {}

  // Scripting and inspection (all thread-safe).
  void script_folder_answer(std::optional<std::string> answer);
  void fail_opener_with(std::string error);  // empty: opener succeeds
  std::vector<std::string> events() const;
  // "open_url <x>", "open_path <x>", "reveal_path <x>", in order.
  std::vector<std::string> opened() const;
  // The folder panels shown: "<title> at <start folder>", in order.
  std::vector<std::string> panels() const;
  int tray_refreshes() const;
  // Waits until everything posted so far has run.
  void drain_main();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> main_queue_;
  bool stopping_ = false;
  int running_ = 0;
  std::thread main_thread_;
  std::vector<std::string> events_, opened_, panels_;
  std::deque<std::optional<std::string>> folder_answers_;
  std::string opener_error_;
  int tray_refreshes_ = 0;
};

}  // namespace korvanel::testing
