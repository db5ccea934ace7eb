// The browser-extension bridge: a small HTTP/1.1 server on 127.0.0.1 through
// which the companion extension sends links and fetches captions for queued
// jobs inside the user's own browser. Every route but GET /hello needs the
// pairing code as a bearer token.
//
// One reactor thread ("korvanel-bridge") accepts connections and reads them
// side by side, one request per connection, so that a client that stalls
// holds up nobody else; GET /job waits on a poll thread of its own
// ("korvanel-bpoll") so that a held long poll never blocks the loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "bridge/random.hpp"
#include "transcript/transcript.hpp"

namespace korvanel::bridge {

using Clock = std::chrono::steady_clock;

// The three waits of the bridge. The defaults are the application's timing;
// tests scale them down.
struct Timing {
  // Longest time one long poll (GET /job) is held open.
  Clock::duration poll_hold = std::chrono::seconds(25);
  // The extension counts as connected while its last poll is younger than
  // this; a caption request gives up once the last poll is this old.
  Clock::duration gone_after = std::chrono::seconds(70);
  // Longest wait of one caption request.
  Clock::duration answer_deadline = std::chrono::seconds(90);
};

// How a sent link is to be queued.
enum class SentMode { captions, distill };

// The body of POST /link.
struct SentLink {
  std::string url;
  SentMode mode = SentMode::captions;
  bool operator==(const SentLink&) const = default;
};

// Why a sent link was not queued: the message (keyed-message text from the
// link handler, plain English from the bridge's own checks), a reason code
// ("bad_link", "starting", "no_model", "consent") and the HTTP status.
struct Refusal {
  std::string message;
  std::string reason;
  uint16_t status = 400;
  bool operator==(const Refusal&) const = default;
};

// Receives each link sent by the extension; runs on the accept thread under
// the link-handler lock.
using LinkHandler = std::function<Result<void, Refusal>(const SentLink&)>;

// A caption job as handed to the extension by GET /job.
struct Job {
  std::string job_id;  // "j" followed by a decimal counter, j1 first
  std::string video_id;
  std::string url;
  bool operator==(const Job&) const = default;
};

// The body of POST /result.
struct JobResult {
  std::string job_id;
  bool ok = false;
  std::optional<transcript::Transcript> transcript;  // used only when ok
  std::optional<std::string> error;                  // used only when !ok
};

// The status record shown to the user and to the extension.
struct BridgeStatus {
  bool listening = false;
  uint16_t port = 0;
  std::string pairing_code;
  bool extension_connected = false;
  std::optional<uint64_t> seconds_since_poll;
  bool operator==(const BridgeStatus&) const = default;
};

// The status answered when no bridge runs: listening false, port 0, no code.
BridgeStatus stopped_status();

// The JSON form: keys listening, port, pairing_code, extension_connected,
// seconds_since_poll, in that order.
nlohmann::ordered_json to_json(const BridgeStatus& status);
nlohmann::ordered_json to_json(const Job& job);

// The outcome of one caption job: the transcript, or an error text.
using Outcome = std::variant<transcript::Transcript, std::string>;

// The job state shared by caption requests, long polls and deliveries.
// Guarded by the bridge's job-state lock.
struct Inner {
  std::deque<Job> jobs;                       // waiting to be taken, oldest first
  std::optional<Clock::time_point> last_poll;  // when the latest poll was taken up
  std::set<std::string> pending;              // requests still waiting for an outcome
  std::set<std::string> taken;                // handed to a poll, no outcome yet
  std::map<std::string, Outcome> results;     // delivered, not yet collected
  uint64_t counter = 0;                       // jobs made since start

  // Forgets a job everywhere: the waiting list, pending and taken.
  void abandon(const std::string& job_id);
};

class Bridge : public std::enable_shared_from_this<Bridge> {
 public:
  // A bridge record without a listener; start_with_timing binds one and
  // starts the accept thread.
  Bridge(Timing timing, uint16_t port, std::string pairing_code);

  uint16_t port() const { return port_; }
  const Timing& timing() const { return timing_; }

  // Adopts `stored` when it is exactly 24 characters of 0-9 and a-f; answers
  // the pairing code in force afterwards.
  std::string keep_pairing_code(std::string_view stored);
  std::string pairing_code() const;

  // Installs the link handler, replacing (and releasing) any earlier one.
  void set_link_handler(LinkHandler handler);

  // True when a poll was seen and it is younger than the gone-after wait.
  bool extension_connected() const;
  BridgeStatus status() const;

  // Hands a caption job to the extension and blocks until its outcome, for
  // at most the answer deadline. The error is a keyed-message text of the
  // err.bridge family, or the extension's own error text unchanged.
  Result<transcript::Transcript> request(std::string_view video_id, std::string_view link);

  // One long poll: the oldest waiting job, or nothing after the poll hold.
  std::optional<Job> take_job();

  // Stores the outcome of a job whose request is still waiting; otherwise
  // answers "no one is waiting for job <id> - it timed out or never existed".
  Status deliver(const JobResult& result);

  // The link checks passed: hands the link to the installed handler, or
  // refuses it as "starting" (503) while none is installed.
  Result<void, Refusal> receive_link(const SentLink& link);

  // Sets the moment of the last poll (the clock's past is fine). Lets tests
  // and tools put the extension's absence at an exact age.
  void set_last_poll(Clock::time_point when);

  // A snapshot of the job state, for tests and diagnostics.
  Inner inner_snapshot() const;

 private:
  const Timing timing_;
  const uint16_t port_;

  std::mutex handler_mu_;
  LinkHandler handler_;

  mutable std::mutex code_mu_;
  std::string code_;

  mutable std::mutex state_mu_;
  std::condition_variable state_cv_;
  Inner inner_;
};

// Options of the start. The application uses the defaults (ports 47800 to
// 47809, the system's random source); tests move the ports and replace the
// random source.
struct StartOptions {
  Timing timing;
  // First port tried; `port_count` ports are tried in ascending order. A
  // first port of 0 lets the system pick one free port.
  uint16_t first_port = 47800;
  unsigned port_count = 10;
  RandomSource random = system_random;
  // Longest time a connection may take to send its request (then answered
  // 408, or 400 when the body was cut short), and to take the answer.
  Clock::duration io_timeout = std::chrono::seconds(10);
  // Most long polls held at once; a further GET /job gets an empty 500.
  unsigned max_polls = 32;
};

// Why no bridge runs. Without a free port or a thread the application goes
// on without a bridge; without randomness for the pairing code it must not
// start at all.
struct StartError {
  enum class Kind { no_port, no_thread, no_randomness };
  Kind kind = Kind::no_port;
  std::string text;  // one line; "no OS randomness: ..." for no_randomness
  bool fatal() const { return kind == Kind::no_randomness; }
};

// Binds 127.0.0.1 on the first free port, makes a fresh pairing code and
// starts the accept thread.
Result<std::shared_ptr<Bridge>, StartError> start(StartOptions options);

// Answers one connection's bytes as the reactor answers a socket's, on a
// reactor of its own in the calling thread: `request` is everything the
// client sends before closing its side for writing; the answer is every byte
// it would read back. Returns once the connection is closed (a GET /job after
// the bridge's poll hold).
std::string answer_bytes(const std::shared_ptr<Bridge>& bridge, std::string_view request);

// The application's start: ports 47800 to 47809.
Result<std::shared_ptr<Bridge>, StartError> start_with_timing(Timing timing);

// The bridge as the shared objects hold it: the running bridge, or null
// when none started.
struct BridgeState {
  std::shared_ptr<Bridge> bridge;
};

}  // namespace korvanel::bridge
