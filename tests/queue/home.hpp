// A private data directory (KORVANEL_HOME) per test, the recording shell, a
// settable clock that tells when the worker loop has looked at the queue, and
// captured diagnostic lines.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/diag.hpp"
#include "base/rt.hpp"
#include "config/paths.hpp"
#include "config/settings.hpp"
#include "fakes/test_shell.hpp"

namespace korvanel::queue::test {

class Home : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvanel-queue-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl.c_str();
    ::setenv("KORVANEL_HOME", tmpl.c_str(), 1);
    diag::set_sink([this](std::string_view line) {
      std::lock_guard lock(diag_mu_);
      diag_.emplace_back(line);
    });
  }
  void TearDown() override {
    diag::set_sink(nullptr);
    ::unsetenv("KORVANEL_HOME");
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  std::filesystem::path file(const std::string& name) const { return home_ / name; }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void write(const std::string& name, const std::string& text) const { write_at(file(name), text); }
  static void write_at(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  std::vector<std::string> diag_lines() {
    std::lock_guard lock(diag_mu_);
    return diag_;
  }
  // The paths as start-up finds them now, and the settings store there.
  static config::Paths paths() { return config::find_paths(); }
  static config::SettingsFile settings_file() { return config::SettingsFile{paths()}; }

  // The worker loop reads the clock once for each claim it tries and once to
  // size its sleep. Called first on the loop's thread, this counts that
  // thread's reads, for await_pump_pass.
  void count_clock_reads_here() { pump_thread_ = std::this_thread::get_id(); }
  // Wakes the worker loop and waits until it has read the clock twice more:
  // by then it has tried a claim on the queue as the test left it, so a row
  // that is still not working was not due (as long as nothing else changes
  // the queue meanwhile). False if the loop never came round.
  bool await_pump_pass(rt::WakeSignal& wake) {
    const int from = pump_reads_.load();
    wake.raise();
    for (int i = 0; i < 10'000; ++i) {
      if (pump_reads_.load() >= from + 2) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  std::filesystem::path home_;
  testing::TestShell shell_;
  std::atomic<int64_t> now_{1'700'000'000'000};
  std::function<int64_t()> clock_ = [this] {
    if (std::this_thread::get_id() == pump_thread_.load()) ++pump_reads_;
    return now_.load();
  };

 private:
  std::atomic<std::thread::id> pump_thread_{};
  std::atomic<int> pump_reads_{0};
  std::mutex diag_mu_;
  std::vector<std::string> diag_;
};

}  // namespace korvanel::queue::test
