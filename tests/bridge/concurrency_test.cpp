// Many clients at once: requests, long polls, a caption request and handler
// changes running together. Built to be run under ThreadSanitizer as well;
// nothing here measures time.
#include <dirent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "bridge/bridge.hpp"
#include "bridge/raw_client.hpp"

namespace korvanel::bridge {
namespace {

using namespace std::chrono_literals;
using testing::bearer;
using testing::http_request;
using testing::raw_exchange;

constexpr const char* kCode = "0123456789abcdef01234567";

std::shared_ptr<Bridge> start_for_test(Timing timing) {
  StartOptions o;
  o.first_port = 0;
  o.timing = timing;
  auto started = start(o);
  EXPECT_TRUE(started.ok() && *started);
  (*started)->keep_pairing_code(kCode);
  return *started;
}

std::size_t thread_count() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

TEST(Concurrency, TwentyRequestsAndFivePollsAtOnce) {
  Timing t;
  t.poll_hold = 600ms;
  t.gone_after = 5s;
  t.answer_deadline = 5s;
  auto bridge = start_for_test(t);
  const uint16_t port = bridge->port();

  std::atomic<int> links{0};
  auto handler = [&links](const SentLink&) -> Result<void, Refusal> {
    ++links;
    return {};
  };
  bridge->set_link_handler(handler);

  auto caption = std::async(std::launch::async, [&] { return bridge->request("dQw4w9WgXcQ", "https://youtu.be/dQw4w9WgXcQ"); });

  // Five polls; whichever gets the job posts its captions.
  std::vector<std::future<int>> polls;
  for (int i = 0; i < 5; ++i) {
    polls.push_back(std::async(std::launch::async, [port] {
      auto a = raw_exchange(port, http_request("GET", "/job", {bearer(kCode)}));
      if (a.status == 200) {
        auto job = nlohmann::json::parse(a.body);
        nlohmann::json result = {
            {"job_id", job["job_id"]},
            {"ok", true},
            {"transcript",
             {{"video_id", job["video_id"]}, {"title", "t"}, {"channel", "c"}, {"length_seconds", 9},
              {"language", "en"}, {"auto_generated", false}, {"segments", {{{"start_ms", 0}, {"text", "hi"}}}}}}};
        auto posted = raw_exchange(port, http_request("POST", "/result", {bearer(kCode)}, result.dump()));
        EXPECT_EQ(posted.status, 200) << posted.raw;
      }
      return a.status;
    }));
  }

  // Twenty other requests of five kinds, while the polls are held.
  struct Kind {
    std::string request;
    int status;
  };
  const Kind kinds[] = {
      {http_request("GET", "/hello"), 200},
      {http_request("GET", "/status", {bearer(kCode)}), 200},
      {http_request("POST", "/link", {bearer(kCode)}, R"({"url":"https://youtu.be/dQw4w9WgXcQ"})"), 202},
      {http_request("POST", "/result", {bearer(kCode)}, R"({"job_id":"j404","ok":false})"), 400},
      {http_request("GET", "/nope", {bearer(kCode)}), 404},
  };
  std::vector<std::future<void>> clients;
  for (int i = 0; i < 20; ++i) {
    clients.push_back(std::async(std::launch::async, [&, i] {
      const Kind& k = kinds[i % 5];
      auto a = raw_exchange(port, k.request);
      EXPECT_EQ(a.status, k.status) << a.raw;
    }));
  }
  // Meanwhile the shell asks for the status and start-up swaps the handler.
  auto watcher = std::async(std::launch::async, [&] {
    for (int i = 0; i < 50; ++i) {
      (void)bridge->status();
      (void)bridge->extension_connected();
      if (i == 25) bridge->set_link_handler(handler);
      std::this_thread::sleep_for(1ms);
    }
  });

  for (auto& c : clients) c.get();
  watcher.get();
  int taken = 0, empty = 0;
  for (auto& p : polls) {
    int status = p.get();
    taken += status == 200;
    empty += status == 204;
  }
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(empty, 4);
  EXPECT_EQ(links.load(), 4);
  auto got = caption.get();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->segments.size(), 1u);
}

// A bounded load check: many connections at once all get their answer, and
// the bridge adds no thread per connection (only long polls get threads).
TEST(Concurrency, SixtyFourClientsGetEveryAnswer) {
  auto bridge = start_for_test(Timing{});
  const uint16_t port = bridge->port();
  const std::size_t before = thread_count();
  std::atomic<std::size_t> most{0};
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    while (!done) {
      std::size_t n = thread_count();
      std::size_t seen = most.load();
      while (n > seen && !most.compare_exchange_weak(seen, n)) {
      }
      std::this_thread::sleep_for(2ms);
    }
  });
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 64; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < 20; ++i) {
        auto a = (c + i) % 2 ? raw_exchange(port, http_request("GET", "/hello"))
                             : raw_exchange(port, http_request("GET", "/status", {bearer(kCode)}));
        if (a.status != 200) ++failures;
      }
    });
  }
  for (auto& t : clients) t.join();
  done = true;
  sampler.join();
  EXPECT_EQ(failures.load(), 0);
  // The 64 clients and the sampler, nothing of the bridge's.
  EXPECT_LE(most.load(), before + 64 + 1);
}

}  // namespace
}  // namespace korvanel::bridge
