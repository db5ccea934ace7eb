// The request loop of the bridge: Boost.Beast parsing on one Asio reactor
// thread, one request per connection, routes on the raw request target.
//
// Every connection is read asynchronously, so a client that sends half a
// request and stalls holds nothing but its own connection until its 408;
// the others are answered meanwhile. One thread is enough: the only slow
// work on it is the link handler (a settings read and a queue write), which
// the protocol runs one link at a time anyway. A held long poll waits on a
// thread of its own and hands its answer back to the reactor to write.
#include <fcntl.h>

#include <atomic>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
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

using Parser = http::request_parser<http::buffer_body>;
using Response = http::response<http::string_body>;

Response json_response(http::status status, std::string body) {
  Response res{status, 11};
  res.set(http::field::content_type, "application/json");
  res.keep_alive(false);
  res.body() = std::move(body);
  // A 204 carries no Content-Length (RFC 9110 8.6), which Beast would add.
  if (status != http::status::no_content) res.prepare_payload();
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

void close_on_exec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

// A connection held in memory, in the place of a socket: the client's bytes
// (its side closed for writing after them) and what it is sent. Lets the
// request loop answer bytes without a socket; completions run on the
// reactor like a socket's.
class MemoryStream {
 public:
  using executor_type = asio::io_context::executor_type;

  MemoryStream(asio::io_context& io, std::string_view input, std::string& output)
      : io_(io), input_(input), output_(output) {}

  executor_type get_executor() { return io_.get_executor(); }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, const Buffers& b) {
          error_code ec;
          std::size_t n = 0;
          if (closed_) {
            ec = asio::error::bad_descriptor;
          } else if (input_.empty()) {
            ec = asio::error::eof;
          } else {
            n = asio::buffer_copy(b, asio::buffer(input_.data(), input_.size()));
            input_.remove_prefix(n);
          }
          complete(std::move(handler), ec, n);
        },
        token, buffers);
  }

  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(error_code, std::size_t)>(
        [this](auto handler, const Buffers& b) {
          error_code ec;
          std::size_t n = 0;
          if (closed_) {
            ec = asio::error::bad_descriptor;
          } else {
            for (auto it = asio::buffer_sequence_begin(b); it != asio::buffer_sequence_end(b); ++it) {
              const asio::const_buffer piece(*it);
              output_.append(static_cast<const char*>(piece.data()), piece.size());
              n += piece.size();
            }
          }
          complete(std::move(handler), ec, n);
        },
        token, buffers);
  }

  template <class Option>
  void set_option(const Option&, error_code& ec) { ec = {}; }
  void cancel(error_code& ec) { ec = {}; }
  void shutdown(tcp::socket::shutdown_type, error_code& ec) { ec = {}; }
  void close(error_code& ec) {
    closed_ = true;
    ec = {};
  }

 private:
  template <class Handler>
  void complete(Handler handler, error_code ec, std::size_t n) {
    asio::post(io_, [handler = std::move(handler), ec, n]() mutable { handler(ec, n); });
  }

  asio::io_context& io_;
  std::string_view input_;
  std::string& output_;
  bool closed_ = false;
};

// State of the request loop, owned by the reactor thread.
struct Server {
  std::shared_ptr<Bridge> bridge;
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_pause{io};
  Clock::duration io_timeout;
  unsigned max_polls = 32;
  std::shared_ptr<std::atomic<unsigned>> polls = std::make_shared<std::atomic<unsigned>>(0);
};

using BodyDone = std::function<void(Result<std::string>)>;

// One connection, from its accept to its close. Lives as long as an
// operation of the reactor (or a poll thread) holds it. Socket is a TCP
// socket, or a MemoryStream.
template <class Socket>
class BasicConnection : public std::enable_shared_from_this<BasicConnection<Socket>> {
 public:
  BasicConnection(std::shared_ptr<Server> server, Socket socket)
      : server_(std::move(server)), socket_(std::move(socket)), deadline_(server_->io) {
    // The body reader stops at its own limit. (No limit at all, boost::none,
    // trips a comparison in Boost 1.74's parser and refuses every body.)
    parser_.body_limit(std::numeric_limits<std::uint64_t>::max());
  }

  void start() {
    error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    arm(server_->io_timeout);
    http::async_read_header(socket_, buffer_, parser_,
                            [self = shared_from_this()](error_code ec, std::size_t) { self->on_header(ec); });
  }

  // Writes the answer, then reads off what is left of the body and closes.
  void finish(Response res) {
    res_ = std::move(res);
    arm(server_->io_timeout);
    // A client that has gone costs only its answer.
    http::async_write(socket_, res_, [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->close();
      self->drain();
    });
  }

 private:
  // The request deadline: when it passes, the pending read or write is
  // cancelled and its handler sees timed_out_. A generation number keeps a
  // deadline that fired just as it was replaced from cancelling the next
  // operation.
  void arm(Clock::duration d) {
    const auto generation = ++generation_;
    deadline_.expires_after(d);
    deadline_.async_wait([self = shared_from_this(), generation](error_code ec) {
      if (ec || generation != self->generation_) return;
      self->timed_out_ = true;
      error_code ignored;
      self->socket_.cancel(ignored);
    });
  }

  void disarm() {
    ++generation_;
    deadline_.cancel();
  }

  void close() {
    disarm();
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  void on_header(error_code ec) {
    if (ec) {
      // A connection closed before it sent anything is no request at all.
      body_withheld_ = true;
      if (timed_out_) return finish(json_response(http::status::request_timeout, error_body("request timed out")));
      if (ec == http::error::end_of_stream || ec == asio::error::eof) return close();
      return finish(json_response(http::status::bad_request, error_body("malformed request")));
    }
    body_withheld_ = expects_continue(parser_);
    answer([&]() -> std::optional<Response> { return route(); });
  }

  // Runs a step that may answer now, or later by itself (nullopt). A fault
  // while answering (a throwing link handler, say) costs this request an
  // empty 500, never the loop.
  void answer(const std::function<std::optional<Response>()>& step) {
    std::optional<Response> res;
    try {
      res = step();
    } catch (const std::exception& e) {
      diag::line(std::string("bridge request failed: ") + e.what());
      res = empty_500();
    }
    if (res) finish(std::move(*res));
  }

  // Answers the request whose header has been read, or starts the work that
  // will (reading a body, a long poll) and answers nullopt.
  std::optional<Response> route() {
    const auto& req = parser_.get();
    const std::string_view method(req.method_string().data(), req.method_string().size());
    std::string_view path(req.target().data(), req.target().size());
    path = path.substr(0, path.find('?'));

    Bridge& bridge = *server_->bridge;
    if (method == "GET" && path == "/hello") return json_response(http::status::ok, hello_body());

    std::vector<Header> headers;
    for (const auto& field : req) {
      headers.push_back({std::string_view(field.name_string().data(), field.name_string().size()),
                         std::string_view(field.value().data(), field.value().size())});
    }
    if (!authorised(headers, bridge.pairing_code())) {
      return json_response(http::status::unauthorized, error_body("bad or missing pairing code"));
    }

    if (method == "GET" && path == "/job") return start_poll();
    if (method == "GET" && path == "/status") {
      return json_response(http::status::ok, to_json(bridge.status()).dump());
    }
    if (method == "POST" && path == "/link") {
      read_body([self = shared_from_this()](Result<std::string> body) {
        self->answer([&]() -> std::optional<Response> { return self->post_link(body); });
      });
      return std::nullopt;
    }
    if (method == "POST" && path == "/result") {
      read_body([self = shared_from_this()](Result<std::string> body) {
        self->answer([&]() -> std::optional<Response> { return self->post_result(body); });
      });
      return std::nullopt;
    }
    return json_response(http::status::not_found, error_body("no such endpoint"));
  }

  Response post_link(const Result<std::string>& body) {
    if (!body) return json_response(http::status::bad_request, refusal_body({body.error(), "bad_link", 400}));
    auto link = parse_link(*body);
    if (!link) return json_response(http::status::bad_request, refusal_body(link.error()));
    auto taken = server_->bridge->receive_link(*link);
    if (!taken) {
      return json_response(static_cast<http::status>(taken.error().status), refusal_body(taken.error()));
    }
    return json_response(http::status::accepted, accepted_body());
  }

  Response post_result(const Result<std::string>& body) {
    if (!body) return json_response(http::status::bad_request, error_body(body.error()));
    auto result = parse_job_result(*body);
    if (!result) {
      return json_response(http::status::bad_request, error_body("result is not valid JSON: " + result.error()));
    }
    if (auto delivered = server_->bridge->deliver(*result); !delivered) {
      return json_response(http::status::bad_request, error_body(delivered.error()));
    }
    return json_response(http::status::ok, accepted_body());
  }

  // Hands GET /job to a poll thread of its own, which waits for a job and
  // gives the answer back to the reactor to write.
  std::optional<Response> start_poll() {
    auto polls = server_->polls;
    if (polls->fetch_add(1) >= server_->max_polls) {
      polls->fetch_sub(1);
      return empty_500();
    }
    disarm();  // the poll hold bounds the wait, not the request deadline
    // The poll counts as work of the reactor until its answer is handed back.
    const bool started = rt::spawn("korvanel-bpoll", [self = shared_from_this(), polls,
                                                       work = asio::make_work_guard(server_->io)] {
      struct Release {
        std::atomic<unsigned>& n;
        ~Release() { n.fetch_sub(1); }
      } release{*polls};
      auto job = self->server_->bridge->take_job();
      // A link is the user's text: never let a stray byte cost the answer.
      Response res = job ? json_response(http::status::ok,
                                         to_json(*job).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
                         : json_response(http::status::no_content, "");
      asio::post(self->server_->io, [self, res = std::move(res)]() mutable { self->finish(std::move(res)); });
    });
    if (!started) {
      polls->fetch_sub(1);
      return empty_500();
    }
    return std::nullopt;
  }

  // Reads the body: at most kBodyLimit bytes, which must be UTF-8. Answers
  // "100 Continue" first to a client that waits for it.
  void read_body(BodyDone done) {
    if (parser_.is_done()) return done(std::string());
    if (!expects_continue(parser_)) return read_chunk(std::move(done));
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this(), done = std::move(done)](error_code ec, std::size_t) mutable {
                        if (ec) return done(err("unreadable body: " + self->reason(ec)));
                        self->read_chunk(std::move(done));
                      });
  }

  void read_chunk(BodyDone done) {
    body_withheld_ = false;
    if (body_.empty()) {
      if (auto length = parser_.content_length()) body_.reserve(std::min<std::uint64_t>(*length, kBodyLimit));
    }
    const std::size_t had = body_.size();
    const std::size_t want = std::min<std::size_t>(64 * 1024, kBodyLimit - had);
    body_.resize(had + want);
    auto& b = parser_.get().body();
    b.data = body_.data() + had;
    b.size = want;
    http::async_read(socket_, buffer_, parser_,
                     [self = shared_from_this(), done = std::move(done), had, want](error_code ec, std::size_t) mutable {
                       self->body_.resize(had + want - self->parser_.get().body().size);
                       if (ec && ec != http::error::need_buffer) return done(err("unreadable body: " + self->reason(ec)));
                       if (!self->parser_.is_done() && self->body_.size() < kBodyLimit)
                         return self->read_chunk(std::move(done));
                       if (!text::valid_utf8(self->body_))
                         return done(err(std::string("unreadable body: stream did not contain valid UTF-8")));
                       done(std::move(self->body_));
                     });
  }

  std::string reason(error_code ec) const {
    return timed_out_ ? error_code(asio::error::timed_out).message() : ec.message();
  }

  // Reads whatever of the body is left and throws it away, so that closing
  // the socket does not reset the connection under the client's feet before
  // it has read the answer. Bounded in bytes and time.
  void drain() {
    if (parser_.is_done() || body_withheld_) return close();
    arm(std::chrono::seconds(1));
    drained_ = 0;
    drain_more();
  }

  void drain_more() {
    static constexpr std::size_t kDrainLimit = 64u * 1024 * 1024;
    static constexpr std::size_t kChunk = 64 * 1024;
    body_.resize(kChunk);
    auto& b = parser_.get().body();
    b.data = body_.data();
    b.size = kChunk;
    http::async_read(socket_, buffer_, parser_, [self = shared_from_this()](error_code ec, std::size_t) {
      self->drained_ += kChunk - self->parser_.get().body().size;
      if ((ec && ec != http::error::need_buffer) || self->parser_.is_done() || self->drained_ >= kDrainLimit)
        return self->close();
      self->drain_more();
    });
  }

  using std::enable_shared_from_this<BasicConnection<Socket>>::shared_from_this;

  std::shared_ptr<Server> server_;
  Socket socket_;
  asio::steady_timer deadline_;
  std::uint64_t generation_ = 0;
  bool timed_out_ = false;
  beast::flat_buffer buffer_;
  Parser parser_;
  std::string body_;
  Response res_;
  std::size_t drained_ = 0;
  // The client waits for "100 Continue" before sending its body and has not
  // been told to send it: nothing of the body is coming.
  bool body_withheld_ = false;
};

using Connection = BasicConnection<tcp::socket>;

void accept_next(const std::shared_ptr<Server>& server) {
  server->acceptor.async_accept([server](error_code ec, tcp::socket socket) {
    if (ec) {
      // Out of descriptors and the like: wait a little rather than spin.
      server->accept_pause.expires_after(std::chrono::milliseconds(20));
      server->accept_pause.async_wait([server](error_code) { accept_next(server); });
      return;
    }
    close_on_exec(socket.native_handle());
    std::make_shared<Connection>(server, std::move(socket))->start();
    accept_next(server);
  });
}

void run_reactor(const std::shared_ptr<Server>& server) {
  accept_next(server);
  for (;;) {
    try {
      server->io.run();
      return;
    } catch (const std::exception& e) {
      // Only running out of memory gets here; the connection whose handler
      // threw closes with its last owner and the loop goes on.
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
  close_on_exec(acceptor.native_handle());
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
  if (!rt::spawn("korvanel-bridge", [server] { run_reactor(server); })) {
    server->acceptor.close(ec);
    return err(StartError{StartError::Kind::no_thread, "the accept thread did not start"});
  }
  return bridge;
}

std::string answer_bytes(const std::shared_ptr<Bridge>& bridge, std::string_view request) {
  auto server = std::make_shared<Server>();
  server->bridge = bridge;
  server->io_timeout = std::chrono::seconds(10);
  std::string output;
  std::make_shared<BasicConnection<MemoryStream>>(server, MemoryStream(server->io, request, output))->start();
  // Let the reactor end with the connection's last operation. (Dropping the
  // guard before any work is queued would stop the reactor at once.)
  server->work.reset();
  server->io.run();
  return output;
}

Result<std::shared_ptr<Bridge>, StartError> start_with_timing(Timing timing) {
  StartOptions options;
  options.timing = timing;
  return start(std::move(options));
}

}  // namespace korvanel::bridge
