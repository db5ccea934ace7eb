// The request loop of the bridge: Boost.Beast parsing over blocking sockets,
// one request per connection, routes on the raw request target.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "base/diag.hpp"
#include "base/rt.hpp"
#include "base/text.hpp"
#include "bridge/bridge.hpp"
#include "bridge/wire.hpp"

namespace korvanel::bridge {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// The throwing forms of a stream's reads and writes, which Beast's stream
// concepts ask for, over the forms that report through an error code.
template <class Derived>
class SyncStream {
 public:
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    error_code ec;
    auto n = static_cast<Derived*>(this)->read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    error_code ec;
    auto n = static_cast<Derived*>(this)->write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
};

// A connected socket read and written with a deadline, as Beast's stream.
// Asio's blocking calls wait without limit, so a client that sends half a
// request would hold the accept thread for ever; this stream polls with the
// time left instead. It owns the bare descriptor (non-blocking, from
// accept4) rather than an Asio socket, which would register and unregister
// every connection with a reactor that nothing here uses. Writes never raise
// SIGPIPE.
class Conn : public SyncStream<Conn> {
 public:
  using SyncStream::read_some;
  using SyncStream::write_some;
  Conn(int fd, Clock::duration timeout) : fd_(fd), timeout_(timeout) {
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    rearm();
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn() { close(); }

  void rearm() { deadline_ = Clock::now() + timeout_; }
  void rearm(Clock::duration timeout) { deadline_ = Clock::now() + timeout; }

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, error_code& ec) {
    return transfer(buffers, ec, /*reading=*/true);
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, error_code& ec) {
    return transfer(buffers, ec, /*reading=*/false);
  }

  void close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
  }

 private:
  template <class Buffers>
  std::size_t transfer(const Buffers& buffers, error_code& ec, bool reading) {
    ec = {};
    iovec iov[16];
    int count = 0;
    std::size_t total = 0;
    for (auto it = asio::buffer_sequence_begin(buffers);
         it != asio::buffer_sequence_end(buffers) && count < 16; ++it) {
      auto b = asio::buffer(*it);
      if (b.size() == 0) continue;
      iov[count].iov_base = const_cast<void*>(static_cast<const void*>(b.data()));
      iov[count].iov_len = b.size();
      total += b.size();
      ++count;
    }
    if (total == 0) return 0;
    const int fd = fd_;
    for (;;) {
      msghdr m{};
      m.msg_iov = iov;
      m.msg_iovlen = static_cast<std::size_t>(count);
      ssize_t n = reading ? ::recvmsg(fd, &m, 0) : ::sendmsg(fd, &m, MSG_NOSIGNAL);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0 && reading) {
        ec = asio::error::eof;
        return 0;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        ec = error_code(errno, boost::system::system_category());
        return 0;
      }
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) {
        ec = asio::error::timed_out;
        return 0;
      }
      pollfd p{fd, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
      int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
      if (r < 0 && errno != EINTR) {
        ec = error_code(errno, boost::system::system_category());
        return 0;
      }
    }
  }

  int fd_;
  Clock::duration timeout_;
  Clock::time_point deadline_;
};

// A connection held in memory: the client's bytes (its side closed for
// writing after them) and what it is sent. Lets the request loop answer
// bytes without a socket.
class MemoryConn : public SyncStream<MemoryConn> {
 public:
  using SyncStream::read_some;
  using SyncStream::write_some;
  MemoryConn(std::string_view input, std::string& output) : input_(input), output_(output) {}

  void rearm() {}
  void rearm(Clock::duration) {}

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, error_code& ec) {
    ec = {};
    if (closed_) {
      ec = asio::error::bad_descriptor;
      return 0;
    }
    if (input_.empty()) {
      ec = asio::error::eof;
      return 0;
    }
    const std::size_t n = asio::buffer_copy(buffers, asio::buffer(input_.data(), input_.size()));
    input_.remove_prefix(n);
    return n;
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, error_code& ec) {
    ec = {};
    if (closed_) {
      ec = asio::error::bad_descriptor;
      return 0;
    }
    std::size_t n = 0;
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
      auto b = asio::buffer(*it);
      output_.append(static_cast<const char*>(b.data()), b.size());
      n += b.size();
    }
    return n;
  }

  void close() { closed_ = true; }

 private:
  std::string_view input_;
  std::string& output_;
  bool closed_ = false;
};

using Parser = http::request_parser<http::buffer_body>;
using Response = http::response<http::string_body>;

// One connection with the request read so far.
template <class Stream>
struct BasicSession {
  template <class... StreamArgs>
  explicit BasicSession(StreamArgs&&... args) : conn(std::forward<StreamArgs>(args)...) {
    // The body reader stops at its own limit. (No limit at all, boost::none,
    // trips a comparison in Boost 1.74's parser and refuses every body.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  }
  Stream conn;
  beast::flat_buffer buffer;
  Parser parser;
  // The client waits for "100 Continue" before sending its body and has not
  // been told to send it: nothing of the body is coming.
  bool body_withheld = false;
};
using Session = BasicSession<Conn>;

Response json_response(http::status status, std::string body) {
  Response res{status, 11};
  res.set(http::field::content_type, "application/json");
  res.keep_alive(false);
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

// The answer of a request that got none of the bridge's own.
Response empty_500() {
  Response res{http::status::internal_server_error, 11};
  res.keep_alive(false);
  res.prepare_payload();
  return res;
}

bool expects_continue(const Parser& parser) {
  auto& req = parser.get();
  auto it = req.find(http::field::expect);
  if (it == req.end()) return false;
  std::string_view value(it->value().data(), it->value().size());
  return text::ascii_lower(text::trim(value)) == "100-continue";
}

// Reads whatever of the body is left and throws it away, so that closing
// the socket does not reset the connection under the client's feet before it
// has read the answer. Bounded in bytes and time.
template <class S>
void drain(S& s) {
  if (s.parser.is_done() || s.body_withheld) return;
  s.conn.rearm(std::chrono::seconds(1));
  static constexpr std::size_t kDrainLimit = 64u * 1024 * 1024;
  char scratch[64 * 1024];
  std::size_t drained = 0;
  while (!s.parser.is_done() && drained < kDrainLimit) {
    auto& body = s.parser.get().body();
    body.data = scratch;
    body.size = sizeof scratch;
    error_code ec;
    http::read(s.conn, s.buffer, s.parser, ec);
    drained += sizeof scratch - body.size;
    if (ec && ec != http::error::need_buffer) return;
  }
}

template <class S>
void finish(S& s, Response res) {
  s.conn.rearm();
  error_code ec;
  http::write(s.conn, res, ec);  // a client that has gone costs only its answer
  if (!ec) drain(s);
  s.conn.close();
}

// Reads the body: at most kBodyLimit bytes, which must be UTF-8.
template <class S>
Result<std::string> body_of(S& s) {
  if (s.parser.is_done()) return std::string();
  if (expects_continue(s.parser)) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    error_code ec;
    asio::write(s.conn, asio::buffer(kContinue.data(), kContinue.size()), ec);
    if (ec) return err("unreadable body: " + ec.message());
  }
  s.body_withheld = false;
  std::string body;
  char chunk[64 * 1024];
  while (!s.parser.is_done() && body.size() < kBodyLimit) {
    auto& b = s.parser.get().body();
    const std::size_t want = std::min(sizeof chunk, kBodyLimit - body.size());
    b.data = chunk;
    b.size = want;
    error_code ec;
    http::read(s.conn, s.buffer, s.parser, ec);
    body.append(chunk, want - b.size);
    if (ec && ec != http::error::need_buffer) return err("unreadable body: " + ec.message());
  }
  if (!text::valid_utf8(body)) return err("unreadable body: stream did not contain valid UTF-8");
  return body;
}

template <class S>
Response post_link(Bridge& bridge, S& s) {
  auto body = body_of(s);
  if (!body) return json_response(http::status::bad_request, refusal_body({body.error(), "bad_link", 400}));
  auto link = parse_link(*body);
  if (!link) return json_response(http::status::bad_request, refusal_body(link.error()));
  auto taken = bridge.receive_link(*link);
  if (!taken) {
    return json_response(static_cast<http::status>(taken.error().status), refusal_body(taken.error()));
  }
  return json_response(http::status::accepted, accepted_body());
}

template <class S>
Response post_result(Bridge& bridge, S& s) {
  auto body = body_of(s);
  if (!body) return json_response(http::status::bad_request, error_body(body.error()));
  auto result = parse_job_result(*body);
  if (!result) {
    return json_response(http::status::bad_request, error_body("result is not valid JSON: " + result.error()));
  }
  if (auto delivered = bridge.deliver(*result); !delivered) {
    return json_response(http::status::bad_request, error_body(delivered.error()));
  }
  return json_response(http::status::ok, accepted_body());
}

// What answering a request needs: the bridge and the count of held polls.
struct Routes {
  std::shared_ptr<Bridge> bridge;
  unsigned max_polls = 32;
  std::shared_ptr<std::atomic<unsigned>> polls = std::make_shared<std::atomic<unsigned>>(0);
};

// State of the request loop, owned by the accept thread.
struct Server : Routes {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  Clock::duration io_timeout;
};

// The answer of one long poll, once it ends.
Response poll_answer(Bridge& bridge) {
  auto job = bridge.take_job();
  if (!job) return json_response(http::status::no_content, "");
  // A link is the user's text: never let a stray byte cost the answer.
  auto body = to_json(*job).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return json_response(http::status::ok, std::move(body));
}

// Hands GET /job to a poll thread of its own; the accept loop goes on at once.
void start_poll(Routes& routes, std::unique_ptr<Session> session) {
  auto polls = routes.polls;
  if (polls->fetch_add(1) >= routes.max_polls) {
    polls->fetch_sub(1);
    finish(*session, empty_500());
    return;
  }
  auto shared = std::shared_ptr<Session>(std::move(session));
  bool started = rt::spawn("korvanel-bpoll", [bridge = routes.bridge, shared, polls] {
    struct Release {
      std::atomic<unsigned>& n;
      ~Release() { n.fetch_sub(1); }
    } release{*polls};
    finish(*shared, poll_answer(*bridge));
  });
  if (!started) {
    polls->fetch_sub(1);
    finish(*shared, empty_500());
  }
}

// A connection in memory holds its poll in the calling thread.
void start_poll(Routes& routes, std::unique_ptr<BasicSession<MemoryConn>> session) {
  finish(*session, poll_answer(*routes.bridge));
}

// Answers the request whose header has been read, or hands GET /job to a
// poll thread (the session then leaves `owned` and nothing is answered here).
template <class S>
std::optional<Response> route(Routes& server, std::unique_ptr<S>& owned) {
  S& s = *owned;
  const auto& req = s.parser.get();
  const std::string_view method(req.method_string().data(), req.method_string().size());
  std::string_view path(req.target().data(), req.target().size());
  path = path.substr(0, path.find('?'));

  Bridge& bridge = *server.bridge;
  if (method == "GET" && path == "/hello") return json_response(http::status::ok, hello_body());

  std::vector<Header> headers;
  for (const auto& field : req) {
    headers.push_back({std::string_view(field.name_string().data(), field.name_string().size()),
                       std::string_view(field.value().data(), field.value().size())});
  }
  if (!authorised(headers, bridge.pairing_code())) {
    return json_response(http::status::unauthorized, error_body("bad or missing pairing code"));
  }

  if (method == "GET" && path == "/job") {
    start_poll(server, std::move(owned));
    return std::nullopt;
  }
  if (method == "GET" && path == "/status") {
    return json_response(http::status::ok, to_json(bridge.status()).dump());
  }
  if (method == "POST" && path == "/link") return post_link(bridge, s);
  if (method == "POST" && path == "/result") return post_result(bridge, s);
  return json_response(http::status::not_found, error_body("no such endpoint"));
}

// Reads one request from the session's connection and answers it (or hands
// it to a poll thread).
template <class S>
void serve(Routes& server, std::unique_ptr<S> session) {
  S& s = *session;
  error_code ec;
  http::read_header(s.conn, s.buffer, s.parser, ec);
  if (ec) {
    // A connection closed before it sent anything is no request at all.
    if (ec == asio::error::timed_out) {
      s.body_withheld = true;
      finish(s, json_response(http::status::request_timeout, error_body("request timed out")));
    } else if (ec != http::error::end_of_stream && ec != asio::error::eof) {
      s.body_withheld = true;
      finish(s, json_response(http::status::bad_request, error_body("malformed request")));
    }
    return;
  }
  s.body_withheld = expects_continue(s.parser);

  std::optional<Response> answer;
  try {
    answer = route(server, session);
  } catch (const std::exception& e) {
    // A fault while answering (a throwing link handler, say) costs this
    // request an empty 500, never the loop.
    diag::line(std::string("bridge request failed: ") + e.what());
    answer = empty_500();
  }
  if (answer && session) finish(*session, std::move(*answer));
}

void serve_one(Server& server, int fd) { serve(server, std::make_unique<Session>(fd, server.io_timeout)); }

void accept_loop(const std::shared_ptr<Server>& server) {
  const int listener = server->acceptor.native_handle();
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors and the like: wait a little rather than spin.
      if (errno != EINTR && errno != ECONNABORTED) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    try {
      serve_one(*server, fd);
    } catch (const std::exception& e) {
      // Only running out of memory gets here; the client's socket closes
      // with its session and the loop goes on.
      diag::line(std::string("bridge request failed: ") + e.what());
    }
  }
}

// Opens the listener on 127.0.0.1:port. SO_REUSEADDR lets a restarted
// application take its port back while old connections linger in TIME_WAIT;
// it never lets two listeners share a port (SO_REUSEPORT would).
bool listen_on(tcp::acceptor& acceptor, uint16_t port) {
  error_code ec;
  acceptor.open(tcp::v4(), ec);
  if (ec) return false;
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  // Hand over a connection only once its first bytes are in: the one accept
  // thread then never sits waiting on a client that has connected but not yet
  // written (a browser's speculative preconnect, say) while others queue.
  int defer_seconds = 1;
  ::setsockopt(acceptor.native_handle(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds,
               sizeof defer_seconds);
  acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor.close(ec);
    return false;
  }
  return true;
}

}  // namespace

Result<std::shared_ptr<Bridge>, StartError> start(StartOptions options) {
  auto server = std::make_shared<Server>();
  server->io_timeout = options.io_timeout;
  server->max_polls = options.max_polls;

  bool bound = false;
  if (options.first_port == 0) {
    bound = listen_on(server->acceptor, 0);
  } else {
    for (unsigned i = 0; i < options.port_count && !bound; ++i) {
      const unsigned port = options.first_port + i;
      if (port > 65535) break;
      bound = listen_on(server->acceptor, static_cast<uint16_t>(port));
    }
  }
  if (!bound) return err(StartError{StartError::Kind::no_port, "no free port"});

  auto code = fresh_pairing_code(options.random);
  if (!code) return err(StartError{StartError::Kind::no_randomness, std::move(code).error()});

  error_code ec;
  const uint16_t port = server->acceptor.local_endpoint(ec).port();
  if (ec) return err(StartError{StartError::Kind::no_port, "the bound port is unknown: " + ec.message()});
  server->bridge = std::make_shared<Bridge>(options.timing, port, std::move(code).value());
  auto bridge = server->bridge;
  if (!rt::spawn("korvanel-bridge", [server] { accept_loop(server); })) {
    server->acceptor.close(ec);
    return err(StartError{StartError::Kind::no_thread, "the accept thread did not start"});
  }
  return bridge;
}

std::string answer_bytes(const std::shared_ptr<Bridge>& bridge, std::string_view request) {
  Routes routes;
  routes.bridge = bridge;
  std::string output;
  serve(routes, std::make_unique<BasicSession<MemoryConn>>(request, output));
  return output;
}

Result<std::shared_ptr<Bridge>, StartError> start_with_timing(Timing timing) {
  StartOptions options;
  options.timing = timing;
  return start(std::move(options));
}

}  // namespace korvanel::bridge
