// A fake of the video site on 127.0.0.1 for the direct caption fetch: each
// route (request path without its query) answers with a scripted reply, and
// every request is logged as received. One connection at a time, one request
// per connection.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvanel::testing {

struct SiteRequest {
  std::string method;
  std::string target;  // raw request target, query included
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
  std::string body;
  // First header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const;
};

struct SiteReply {
  enum class Ending {
    whole,      // the whole body, then close
    cut_short,  // Content-Length of the whole body, half of it sent, then close
    close,      // close the connection without answering
  };
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Ending ending = Ending::whole;
};

class FakeVideoSite {
 public:
  FakeVideoSite();
  ~FakeVideoSite();
  FakeVideoSite(const FakeVideoSite&) = delete;
  FakeVideoSite& operator=(const FakeVideoSite&) = delete;

  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // Unscripted paths answer 404 with an empty body.
  void route(const std::string& path, SiteReply reply);
  // A route whose reply is made from each request (a video's own title, say).
  void route(const std::string& path, std::function<SiteReply(const SiteRequest&)> answer);
  std::vector<SiteRequest> requests() const;

 private:
  void serve();
  void answer(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::map<std::string, std::function<SiteReply(const SiteRequest&)>> routes_;
  std::vector<SiteRequest> log_;
  std::thread thread_;
};

}  // namespace korvanel::testing
