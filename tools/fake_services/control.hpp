// What the scripted fakes of korvanel-fake-services share: holding requests
// until a test lets them go, and the control server's JSON routes.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace korvanel::testing {

// Requests to a held path wait until released: a job or a check then stays
// running for as long as a test needs.
class Holds {
 public:
  void hold(const std::string& path) {
    std::lock_guard lock(mu_);
    held_.insert(path);
  }
  // Lets every held request go on. A hold no request has met yet goes too:
  // a request slower than the test's release must not wait for good.
  void release() {
    {
      std::lock_guard lock(mu_);
      held_.clear();
      ++generation_;
    }
    cv_.notify_all();
  }
  // Waits when `path` is held (once per hold).
  void pass(const std::string& path) {
    std::unique_lock lock(mu_);
    if (held_.erase(path) == 0) return;
    const auto gen = generation_;
    cv_.wait(lock, [&] { return generation_ != gen; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> held_;
  unsigned generation_ = 0;
};

// POST `path` runs `fn` with the JSON body ({} when empty) and answers null,
// or 400 with {"error"} when the body is not JSON or `fn` throws.
inline void post_json(httplib::Server& ctl, const std::string& path, std::function<void(const nlohmann::json&)> fn) {
  ctl.Post(path, [fn](const httplib::Request& req, httplib::Response& res) {
    try {
      fn(nlohmann::json::parse(req.body.empty() ? "{}" : req.body));
      res.set_content("null", "application/json");
    } catch (const std::exception& e) {
      res.status = 400;
      res.set_content(nlohmann::json{{"error", e.what()}}.dump(), "application/json");
    }
  });
}

}  // namespace korvanel::testing
