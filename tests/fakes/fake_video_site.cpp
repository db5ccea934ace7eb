/*
 * Accepts plain HTTP connections on a loopback socket and writes the answers by hand, which lets a
 * reply be cut off or withheld. One thread runs the accept loop: it reads a request, logs it,
 * picks the reply by path and sends it before it takes the next connection. Tests add routes and
 * read the log from other threads under the same mutex. The destructor raises a flag that the loop
 * checks between polls.
 */
#include "fakes/fake_video_site.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "base/net.hpp"

namespace korvanel::testing {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: std::tolower is undefined for a negative char.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, so the loop goes on with the rest. MSG_NOSIGNAL turns a
    // write to a closed connection into an error instead of a SIGPIPE that would end the test
    // process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads one request: head up to the blank line, then Content-Length bytes.
std::optional<SiteRequest> read_request(int fd) {
  std::string buf;
  char chunk[65536];
  std::size_t head_end;
  // The blank line may arrive split over two reads, so the whole buffer is searched again after
  // each one.
  while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    buf.append(chunk, static_cast<std::size_t>(n));
  }
  SiteRequest req;
  std::string_view head(buf.data(), head_end);
  const auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  // The first and last space enclose the target: "GET /a?b HTTP/1.1" has them at 3 and 8, so the
  // target is the 4 characters from 4, "/a?b". A line with fewer than two spaces is refused.
  const auto sp1 = line.find(' ');
  const auto sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  req.method = line.substr(0, sp1);
  req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t content_length = 0;
  std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto next = head.find("\r\n", pos);
    if (next == std::string_view::npos) next = head.size();
    const std::string_view h = head.substr(pos, next - pos);
    const auto colon = h.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = h.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      req.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
      if (iequals(h.substr(0, colon), "content-length")) content_length = std::stoul(std::string(value));
    }
    // After the last header next is head.size(), so pos lands past the end and the loop stops.
    pos = next + 2;
  }
  // Body bytes that came along with the head count towards Content-Length.
  req.body = buf.substr(head_end + 4);
  while (req.body.size() < content_length) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    req.body.append(chunk, static_cast<std::size_t>(n));
  }
  return req;
}

}  // namespace

std::optional<std::string> SiteRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) return v;
  return std::nullopt;
}

FakeVideoSite::FakeVideoSite() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("fake video site: socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back which one.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("fake video site: bind");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, when the socket listens and port_ is set.
  thread_ = std::thread([this] { serve(); });
}

FakeVideoSite::~FakeVideoSite() {
  // An idle loop sees the flag within about 50 ms. The socket is closed after the join, so the
  // thread cannot poll a closed descriptor.
  stopping_ = true;
  thread_.join();
  ::close(listen_fd_);
}

std::string FakeVideoSite::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeVideoSite::route(const std::string& path, SiteReply reply) {
  route(path, [reply = std::move(reply)](const SiteRequest&) { return reply; });
}

void FakeVideoSite::route(const std::string& path, std::function<SiteReply(const SiteRequest&)> answer) {
  std::lock_guard lock(mu_);
  routes_[path] = std::move(answer);
}

std::vector<SiteRequest> FakeVideoSite::requests() const {
  std::lock_guard lock(mu_);
  return log_;
}

void FakeVideoSite::serve() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
  }
}

void FakeVideoSite::answer(int fd) {
  auto req = read_request(fd);
  if (!req) return;
  SiteReply reply;
  reply.status = 404;
  {
    // A route's function runs with mu_ held, so it must not call route() or requests() on this
    // site.
    std::lock_guard lock(mu_);
    log_.push_back(*req);
    // "/watch?v=x" is routed as "/watch"; without a '?' find gives npos and the whole target is
    // kept.
    const std::string path = req->target.substr(0, req->target.find('?'));
    if (auto it = routes_.find(path); it != routes_.end()) reply = it->second(*req);
  }
  if (reply.ending == SiteReply::Ending::close) return;
  std::string head = "HTTP/1.1 " + net::status_text(reply.status) + "\r\n";
  for (const auto& [n, v] : reply.headers) head += n + ": " + v + "\r\n";
  head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  send_all(fd, head);
  if (reply.ending == SiteReply::Ending::cut_short) {
    // The head has already promised the full size: for a body of 5 bytes it says 5, and 2 are
    // sent.
    send_all(fd, std::string_view(reply.body).substr(0, reply.body.size() / 2));
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  send_all(fd, reply.body);
}

}  // namespace korvanel::testing
