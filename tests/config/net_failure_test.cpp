// How the transport's failures are classified: which of them a job retries.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "base/net.hpp"
#include "config/failure.hpp"
#include "fakes/local_server.hpp"

namespace korvanel::net {
namespace {

// A raw one-shot server: accepts connections and answers each with `reply`,
// then waits `hold` before closing.
class RawServer {
 public:
  // The port is left at 0 so that the kernel picks a free one, which getsockname reads back. The
  // socket listens before the thread starts, so a client can connect as soon as the constructor
  // returns. The thread serves a single connection.
  RawServer(std::string reply, std::chrono::milliseconds hold = {}) : reply_(std::move(reply)), hold_(hold) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      (void)::recv(c, buf, sizeof buf, 0);
      (void)::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      // While the connection is held open the client sees silence, not an end of stream; that is
      // the difference between a timeout and a cut body.
      std::this_thread::sleep_for(hold_);
      ::close(c);
    });
  }
  // The shutdown wakes a thread still waiting in accept, so the join returns even if no client
  // ever came. If one did, the join waits out the rest of the hold.
  ~RawServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

 private:
  std::string reply_;
  std::chrono::milliseconds hold_;
  int fd_;
  int port_;
  std::thread thread_;
};

using HttpServer = testing::LocalServer;

// The port was just free and nothing listens on it, so connecting to it is refused.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool transient(const Error& e) { return !failure::Failure::from_transport("ctx", e).permanent; }

TEST(Net, TransportFailuresAreClassified) {
  {
    Request r;
    r.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
    auto res = send(r);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, ErrorKind::connect);
    EXPECT_TRUE(transient(res.error()));
    EXPECT_NE(res.error().display().find("error sending request for url (" + r.url + ")"), std::string::npos);
  }
  {
    // The header promises 100 bytes, but 10 follow before the connection closes.
    RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
    Request r;
    r.url = cut.url();
    auto res = send(r);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, ErrorKind::body);
    // The head had already arrived, so the error still carries its status.
    EXPECT_EQ(res.error().status, 200);
    EXPECT_TRUE(transient(res.error()));
  }
  {
    HttpServer s;
    // The path redirects to itself, so following it can end only when send gives up.
    s.srv().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    Request r;
    r.url = s.origin() + "/loop";
    auto res = send(r);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, ErrorKind::redirect);
    EXPECT_FALSE(transient(res.error()));
  }
  // Text without a usable http scheme fails as a request that cannot be built; retrying would not
  // change it, so it is permanent.
  for (const char* bad : {"not a url", "127.0.0.1:80/x", "ftp://127.0.0.1/x", "file:///etc/passwd", ""}) {
    Request r;
    r.url = bad;
    auto res = send(r);
    ASSERT_FALSE(res.ok()) << bad;
    EXPECT_EQ(res.error().kind, ErrorKind::builder) << bad;
    EXPECT_FALSE(transient(res.error()));
  }
}

TEST(Net, StallLimitIsATransientTimeout) {
  // 2 of 10 bytes arrive, then nothing for 3000 ms. The stall limit of 1000 ms runs out well
  // before the server closes, so the result is a timeout and not a body error.
  RawServer slow("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab", std::chrono::milliseconds(3000));
  Request r;
  r.url = slow.url();
  r.stall_limit = std::chrono::milliseconds(1000);
  auto res = send(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::timeout);
  EXPECT_TRUE(transient(res.error()));
}

}  // namespace
}  // namespace korvanel::net
