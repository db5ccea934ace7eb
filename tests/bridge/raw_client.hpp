// A raw HTTP/1.1 client for the bridge's tests: sends exactly the bytes given
// and reads the answer until the server closes the connection, so that every
// byte of the request line, headers and body is under the test's control.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvanel::testing {

struct RawAnswer {
  int status = 0;  // 0 when nothing or no status line came back
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string raw;

  // The values of every header with that name (ASCII case ignored).
  std::vector<std::string> header(std::string_view name) const;
};

// Connects to 127.0.0.1:port, writes `request`, optionally shuts down the
// sending side, and reads until EOF.
RawAnswer raw_exchange(uint16_t port, std::string_view request, bool half_close = false);

// Parses a full answer (status line, headers, body after the blank line).
RawAnswer parse_answer(std::string raw);

// A request with the given method, target, extra header lines and body;
// Content-Length is added when the body is not empty.
std::string http_request(std::string_view method, std::string_view target,
                         std::vector<std::string> header_lines = {}, std::string_view body = {});

// "Authorization: Bearer <code>".
std::string bearer(std::string_view code);


inline std::vector<std::string> RawAnswer::header(std::string_view name) const {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (lower(n) == lower(name)) out.push_back(v);
  }
  return out;
}

inline RawAnswer parse_answer(std::string raw) {
  RawAnswer a;
  a.raw = raw;
  std::string_view rest = raw;
  // Skip interim 1xx answers (100 Continue).
  while (rest.starts_with("HTTP/1.1 1")) {
    auto end = rest.find("\r\n\r\n");
    if (end == std::string_view::npos) return a;
    rest.remove_prefix(end + 4);
  }
  auto head_end = rest.find("\r\n\r\n");
  if (head_end == std::string_view::npos || !rest.starts_with("HTTP/1.1 ")) return a;
  std::string_view head = rest.substr(0, head_end);
  a.body = std::string(rest.substr(head_end + 4));
  auto line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  a.status = std::stoi(std::string(status_line.substr(9, 3)));
  head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 2);
  while (!head.empty()) {
    auto e = head.find("\r\n");
    std::string_view line = head.substr(0, e);
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      a.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    head.remove_prefix(e == std::string_view::npos ? head.size() : e + 2);
  }
  return a;
}

inline RawAnswer raw_exchange(uint16_t port, std::string_view request, bool half_close) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("connect failed");
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server may answer and close before the body is through
    sent += static_cast<std::size_t>(n);
  }
  if (half_close) ::shutdown(fd, SHUT_WR);
  std::string raw;
  char buf[16384];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return parse_answer(std::move(raw));
}

inline std::string http_request(std::string_view method, std::string_view target,
                         std::vector<std::string> header_lines, std::string_view body) {
  std::string r = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& h : header_lines) r += h + "\r\n";
  if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += "\r\n";
  r += body;
  return r;
}

inline std::string bearer(std::string_view code) { return "Authorization: Bearer " + std::string(code); }

}  // namespace korvanel::testing
