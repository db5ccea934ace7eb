/*
 * Adds scripted model downloads to the provider fake by claiming POST /api/pull in special and
 * leaving other requests to the base class. A download takes the next queued script and streams
 * its chunks, stopping at the scripted pauses. The server thread and the test meet there through
 * two counters and a condition variable: the test waits until the stream is held, checks what it
 * wants, then releases it.
 */
#include "fakes/fake_ollama.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace korvanel::testing {

FakeOllama::FakeOllama() {
  set_default_models({"gemma4:e4b", "llama3.2:3b"});
}

// A stream blocked in pause would otherwise wait forever for a release, so the flag is set and
// waiters are woken before the server is stopped.
FakeOllama::~FakeOllama() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  srv().stop();
}

void FakeOllama::script_pull(PullScript script) {
  std::lock_guard lock(mu_);
  pulls_.push_back(std::move(script));
}

void FakeOllama::release_pull() {
  {
    std::lock_guard lock(mu_);
    ++released_;
  }
  cv_.notify_all();
}

void FakeOllama::pause() {
  std::unique_lock lock(mu_);
  holding_ = true;
  cv_.notify_all();
  // A release given before the pause is kept: with released_ 1 and taken_ 0 this passes at once,
  // and the next pause needs a second release.
  cv_.wait(lock, [this] { return released_ > taken_ || stopping_; });
  ++taken_;
  holding_ = false;
}

void FakeOllama::wait_until_held() {
  std::unique_lock lock(mu_);
  // Gives up silently after 10 seconds, so a return alone does not prove that the stream is held.
  cv_.wait_for(lock, std::chrono::seconds(10), [this] { return holding_ || stopping_; });
}

bool FakeOllama::special(const httplib::Request& req, httplib::Response& res) {
  if (req.method != "POST" || req.path != "/api/pull") return false;
  record(req);
  PullScript script;
  {
    std::lock_guard lock(mu_);
    if (!pulls_.empty()) {
      script = std::move(pulls_.front());
      pulls_.pop_front();
    } else {
      script.chunks = {"{\"status\":\"pulling manifest\"}\n",
                       "{\"status\":\"downloading\",\"total\":100,\"completed\":50}\n",
                       "{\"status\":\"success\"}\n"};
    }
    // Each download starts its count afresh, so a release given before the request arrives is
    // lost.
    released_ = taken_ = 0;
    holding_ = false;
  }
  if (script.status < 200 || script.status > 299) {
    res.status = script.status;
    res.set_content(script.refusal, "application/json");
    return true;
  }
  auto shared = std::make_shared<PullScript>(std::move(script));
  auto next = std::make_shared<std::size_t>(0);
  // The provider runs after this function has returned, once per chunk, so the script and the
  // position live in shared pointers. Returning false makes the server drop the connection without
  // the final chunk, while done() ends the stream properly.
  res.set_chunked_content_provider(
      "application/x-ndjson", [this, shared, next](size_t, httplib::DataSink& sink) {
        if (*next < shared->chunks.size()) {
          const std::size_t at = (*next)++;
          const std::string& c = shared->chunks[at];
          sink.write(c.data(), c.size());
          if (std::find(shared->pauses.begin(), shared->pauses.end(), at) != shared->pauses.end()) pause();
          return true;
        }
        if (shared->hold) pause();
        if (shared->cut) return false;
        sink.done();
        return true;
      });
  return true;
}

std::string closed_origin() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port. The socket is bound but never listens, and is closed
  // before the origin is returned.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace korvanel::testing
