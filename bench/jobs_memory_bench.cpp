// The back end over a long history. Captions jobs run through the worker loop
// and the real job recipe against the fake video site, links arriving while
// jobs run, and the page's poll asks for the queue once a second, as the
// window does. At 0, 1,000 and 3,000 jobs it reports the process's anonymous
// memory, its live heap (what the allocator has handed out and not had back),
// their ratio, the highest anonymous memory seen at a poll, and the time per
// job (the row's time, wall clock; jobs/s the same as a rate) with the
// processor time per job of all the process's threads. The history is never
// pruned and the application stays in the tray all day: these are the
// figures its users live with.
//
// The fake site runs in a child process, forked before any thread starts, so
// that its own allocations are not counted. The data directory and the notes
// folder are a fresh temporary folder (TMPDIR), removed at the end.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "app/dispatch.hpp"
#include "app/shared.hpp"
#include "app/startup.hpp"
#include "base/endpoints.hpp"
#include "base/memory.hpp"
#include "base/rt.hpp"
#include "config/paths.hpp"
#include "fakes/fake_video_site.hpp"
#include "fakes/test_shell.hpp"
#include "jobs/pipeline.hpp"
#include "queue/queue.hpp"
#include "vault/folder_choice.hpp"
#include "vault/grant.hpp"

namespace {

using namespace korvanel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Links handed to the queue ahead of the jobs that have ended: enough to keep
// the five job slots busy, as a user or the extension sends links while jobs
// run.
constexpr int64_t kAhead = 10;
constexpr auto kPollEvery = std::chrono::seconds(1);

std::string fixture(const char* name) {
  std::ifstream in(fs::path(KORVANEL_TEST_FIXTURES) / "transcript" / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string replaced(std::string s, std::string_view from, const std::string& to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The fake video site in a child process; it ends with this process.
class SiteProcess {
 public:
  SiteProcess() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(fds[0]);
      try {
        serve(fds[1]);
      } catch (...) {
      }
      ::_exit(1);
    }
    ::close(fds[1]);
    char buf[128];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) origin_.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    if (origin_.empty()) throw std::runtime_error("the fake video site did not start");
  }
  ~SiteProcess() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  const std::string& origin() const { return origin_; }

 private:
  [[noreturn]] static void serve(int out) {
    testing::FakeVideoSite site;
    site.route("/watch", {200, {}, fixture("watch_initial_data.html")});
    // Each video its own title, so that each note has a file name of its own
    // as different videos do.
    site.route("/youtubei/v1/player", [player = fixture("player_json3.json")](const testing::SiteRequest& req) {
      const auto body = nlohmann::json::parse(req.body, nullptr, false);
      const std::string id = body.is_object() ? body.value("videoId", "") : "";
      return testing::SiteReply{
          200, {}, replaced(replaced(player, "AbCdEfGhI_-", id), "Talk about caching", "Talk about caching " + id)};
    });
    site.route("/api/timedtext", {200, {}, fixture("captions.json3")});
    const std::string origin = site.origin();
    (void)!::write(out, origin.data(), origin.size());
    ::close(out);
    for (;;) ::pause();
  }

  pid_t pid_ = -1;
  std::string origin_;
};

// "RssAnon:" of /proc/self/status, in bytes.
double rss_anon() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "RssAnon:") {
      double kb = 0;
      in >> kb;
      return kb * 1024;
    }
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

// What the allocator has handed out and not had back, in bytes.
double live_heap() {
  const struct mallinfo2 m = ::mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

// Processor time of the whole process so far, user and system.
double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The back end as start-up makes it, with the worker loop's job recipe
// counted as each job ends.
class Backend {
 public:
  Backend() : home_(make_home()), shared_(shell_, config::find_paths()) {
    endpoints::Overrides o;
    o.video_origin = site_.origin();
    endpoints::set(o);
    bridge::StartOptions bridge_options;
    bridge_options.first_port = 0;
    if (auto s = app::start_before_loop(shared_, bridge_options); !s.ok())
      throw std::runtime_error("start-up: " + s.error());
    shared_.grant = vault::VaultGrant::at_startup(shared_.settings);
    shared_.queue = queue::Queue::load(shared_.paths);
    const auto notes = home_ / "notes";
    fs::create_directories(notes);
    // The folder as the folder panel answers it.
    if (!vault::folder_panel(shared_.settings)) throw std::runtime_error("no folder panel");
    if (auto chosen = vault::take_chosen_folder(shared_.settings, *shared_.grant, std::optional(notes.string()));
        !chosen || !*chosen)
      throw std::runtime_error("no notes folder");
    const jobs::Pipeline pipeline{shared_.settings, shared_.grant, jobs::extension_port(shared_.bridge.bridge)};
    rt::spawn("korvanel-pump", [this, pipeline, q = shared_.queue] {
      jobs::pump(pipeline.settings, q, stop_, [this, pipeline](const queue::QueueItem& row) {
        auto outcome = jobs::run_pipeline(pipeline, row);
        {
          std::lock_guard lock(mu_);
          ++ended_;
        }
        cv_.notify_all();
        return outcome;
      });
    });
  }
  // Ends the fake site and removes the temporary folder. The worker loop
  // still runs: the process must end next, without destroying what it uses.
  void end() {
    site_.stop();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  struct Stage {
    double seconds = 0;      // from the first link to the end of the last job
    double cpu_seconds = 0;  // the process's processor time meanwhile, all threads
    double peak_anon = 0;    // the highest anonymous memory read at a poll
    std::size_t failed = 0;
  };

  // Runs jobs until `total` have ended since start-up, then polls until every
  // row has settled and once more, as the page goes on polling.
  Stage run_to(int64_t total) {
    Stage stage;
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds();
    auto next_poll = start + kPollEvery;
    std::unique_lock lock(mu_);
    while (ended_ < total) {
      if (sent_ < total && sent_ - ended_ < kAhead) {
        lock.unlock();
        send_link();
        lock.lock();
      } else if (Clock::now() >= next_poll) {
        lock.unlock();
        poll(stage);
        lock.lock();
        next_poll += kPollEvery;
      } else {
        cv_.wait_until(lock, next_poll);
      }
    }
    stage.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stage.cpu_seconds = cpu_seconds() - cpu_start;
    lock.unlock();
    for (std::size_t settled = 0; settled < static_cast<std::size_t>(total); next_poll += kPollEvery) {
      std::this_thread::sleep_until(next_poll);
      settled = poll(stage);
    }
    std::this_thread::sleep_until(next_poll);
    poll(stage);
    return stage;
  }

 private:
  static fs::path make_home() {
    std::string tmpl = (fs::temp_directory_path() / "korvanel-jobs-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    ::setenv("KORVANEL_HOME", tmpl.c_str(), 1);
    return tmpl;
  }

  // The page's link, through the command it calls.
  void send_link() {
    char id[16];
    std::snprintf(id, sizeof id, "v%010lld", static_cast<long long>(sent_));
    std::string answer;
    app::dispatch(shared_, "enqueue_captions",
                  {{"url", std::string("https://www.youtube.com/watch?v=") + id}},
                  [&](app::Answer a) { answer = app::answer_text(a); });
    if (answer.rfind("{\"ok\"", 0) != 0) throw std::runtime_error("enqueue_captions: " + answer);
    std::lock_guard lock(mu_);
    ++sent_;
  }

  // The page's poll, answered as the hosts answer it; the rows that have
  // ended.
  std::size_t poll(Stage& stage) {
    std::string answer;
    app::dispatch(shared_, "queue_snapshot", nlohmann::json::object(),
                  [&](app::Answer a) { answer = app::answer_text(a); });
    stage.peak_anon = std::max(stage.peak_anon, rss_anon());
    stage.failed = count(answer, "\"status\":\"failed\"");
    return count(answer, "\"status\":\"done\"") + stage.failed;
  }

  SiteProcess site_;  // first: forked while this process has one thread
  fs::path home_;
  testing::TestShell shell_;
  app::Shared shared_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t sent_ = 0, ended_ = 0;
};

Backend* backend = nullptr;  // made by the first row, never destroyed

void BM_CaptionsJobs(benchmark::State& state) {
  if (!backend) backend = new Backend;
  static int64_t done = 0;
  const int64_t total = state.range(0);
  for (auto _ : state) {
    const auto stage = backend->run_to(total);
    const double anon = rss_anon(), live = live_heap();
    const int64_t jobs = total - done;
    done = total;
    state.SetIterationTime(jobs > 0 ? stage.seconds / static_cast<double>(jobs) : 0);
    if (stage.failed) state.SkipWithError((std::to_string(stage.failed) + " jobs failed").c_str());
    constexpr double kMiB = 1024.0 * 1024.0;
    state.counters["anon_MiB"] = anon / kMiB;
    state.counters["live_MiB"] = live / kMiB;
    state.counters["anon/live"] = anon / live;
    state.counters["peak_anon_MiB"] = stage.peak_anon / kMiB;
    state.counters["jobs/s"] = jobs > 0 ? static_cast<double>(jobs) / stage.seconds : 0;
    state.counters["cpu_ms/job"] = jobs > 0 ? stage.cpu_seconds * 1000 / static_cast<double>(jobs) : 0;
  }
}
// In this order, in one process: each row counts the jobs since the last.
BENCHMARK(BM_CaptionsJobs)
    ->ArgName("jobs")
    ->Arg(0)
    ->Arg(1000)
    ->Arg(3000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // As the application's main does, while this is the only thread.
  korvanel::memory::use_few_pools();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (backend) backend->end();
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(0);
}
