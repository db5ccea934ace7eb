#include "base/net.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "config/failure.hpp"
#include "fakes/local_server.hpp"

namespace korvanel::net {
namespace {

// A raw one-shot server: accepts connections and answers each with `reply`,
// then waits `hold` before closing.
class RawServer {
 public:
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
      std::this_thread::sleep_for(hold_);
      ::close(c);
    });
  }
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
    RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
    Request r;
    r.url = cut.url();
    auto res = send(r);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, ErrorKind::body);
    EXPECT_EQ(res.error().status, 200);
    EXPECT_TRUE(transient(res.error()));
  }
  {
    HttpServer s;
    s.srv().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    Request r;
    r.url = s.origin() + "/loop";
    auto res = send(r);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, ErrorKind::redirect);
    EXPECT_FALSE(transient(res.error()));
  }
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
  RawServer slow("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab", std::chrono::milliseconds(3000));
  Request r;
  r.url = slow.url();
  r.stall_limit = std::chrono::milliseconds(1000);
  auto res = send(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::timeout);
  EXPECT_TRUE(transient(res.error()));
}

TEST(Net, SendsMethodHeadersBodyAndReadsTheAnswer) {
  HttpServer s;
  std::string seen_body, seen_ct, seen_key, seen_expect = "unset";
  s.srv().Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    seen_body = req.body;
    seen_ct = req.get_header_value("Content-Type");
    seen_key = req.get_header_value("x-api-key");
    if (req.has_header("Expect")) seen_expect = req.get_header_value("Expect");
    res.status = 429;
    res.set_header("Retry-After", "3");
    res.set_content("{\"error\":1}", "application/json");
  });
  Request r;
  r.method = "POST";
  r.url = s.origin() + "/echo";
  r.headers = {{"Content-Type", "application/json"}, {"x-api-key", "k1"}};
  r.body = std::string(200000, 'a');  // large enough that curl would ask for 100-continue
  auto res = send(r);
  ASSERT_TRUE(res.ok()) << res.error().display();
  EXPECT_EQ(res->status, 429);
  EXPECT_EQ(res->body, "{\"error\":1}");
  EXPECT_EQ(res->header("retry-after"), "3");
  EXPECT_EQ(seen_body.size(), 200000u);
  EXPECT_EQ(seen_ct, "application/json");
  EXPECT_EQ(seen_key, "k1");
  EXPECT_EQ(seen_expect, "unset");
}

TEST(Net, RedirectsStayOnHttpAndKeysStayOnTheirHost) {
  HttpServer a, b;
  std::string key_at_b = "never";
  b.srv().Get("/t", [&](const httplib::Request& req, httplib::Response& res) {
    key_at_b = req.get_header_value("x-api-key");
    res.set_content("b", "text/plain");
  });
  a.srv().Get("/off", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(b.origin() + "/t"); });
  a.srv().Get("/file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
  a.srv().Get("/same", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/final"); });
  a.srv().Get("/final", [](const httplib::Request&, httplib::Response& res) { res.set_content("done", "text/plain"); });

  Request keyed;
  keyed.url = a.origin() + "/off";
  keyed.headers = {{"x-api-key", "secret"}};
  keyed.same_host_redirects_only = true;
  auto refused = send(keyed);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, ErrorKind::redirect);
  EXPECT_EQ(key_at_b, "never");

  keyed.url = a.origin() + "/same";
  auto same = send(keyed);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->body, "done");
  EXPECT_EQ(same->url, a.origin() + "/final");

  Request plain;
  plain.url = a.origin() + "/file";
  auto file = send(plain);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().kind, ErrorKind::redirect);

  plain.url = a.origin() + "/off";
  auto followed = send(plain);
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed->body, "b");
}

TEST(Net, HeaderValuesWithLineBreaksAreRefused) {
  Request r;
  r.url = "http://127.0.0.1:1/";
  r.headers = {{"Authorization", "Bearer a\r\nX-Evil: 1"}};
  auto res = send(r);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().kind, ErrorKind::builder);
}

TEST(Net, StreamsTheBodyAndCanStopIt) {
  HttpServer s;
  s.srv().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(1 << 20, 'z'), "text/plain");
  });
  std::size_t got = 0;
  Request r;
  r.url = s.origin() + "/big";
  r.on_data = [&](std::string_view chunk) {
    got += chunk.size();
    return true;
  };
  auto res = send(r);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(got, 1u << 20);
  EXPECT_TRUE(res->body.empty());
  r.on_data = [](std::string_view) { return false; };
  auto stopped = send(r);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().kind, ErrorKind::body);
}

TEST(Net, CookiesLastForOneJar) {
  HttpServer s;
  s.srv().Get("/set", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "c=1; Path=/");
    res.set_content("", "text/plain");
  });
  s.srv().Get("/get", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  });
  CookieJar jar;
  Request r;
  r.url = s.origin() + "/set";
  ASSERT_TRUE(send(r, &jar).ok());
  r.url = s.origin() + "/get";
  EXPECT_EQ(send(r, &jar)->body, "c=1");
  EXPECT_EQ(send(r)->body, "");
}

TEST(Net, StatusTextsAndEncoding) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(499), "499 <unknown status code>");
  EXPECT_EQ(encode_path_segment("models/gpt 5:x?"), "models%2Fgpt%205%3Ax%3F");
}

}  // namespace
}  // namespace korvanel::net
