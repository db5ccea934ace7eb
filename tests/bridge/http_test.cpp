// The bridge's HTTP interface, spoken to over raw sockets: every byte of the
// request is the test's, so odd methods, escapes, header spellings and cut
// or oversized bodies reach the server exactly as written.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "bridge/bridge.hpp"
#include "bridge/raw_client.hpp"
#include "config/msg.hpp"

namespace korvanel::bridge {
namespace {

using namespace std::chrono_literals;
using testing::bearer;
using testing::http_request;
using testing::raw_exchange;
using testing::RawAnswer;

constexpr const char* kCode = "0123456789abcdef01234567";
const std::string kHello = R"({"app":"korvanel","protocol":1})";
const std::string kUnauthorised = R"({"error":"bad or missing pairing code"})";
const std::string kNoSuchEndpoint = R"({"error":"no such endpoint"})";
const std::string kAccepted = R"({"accepted":true})";

// The links the installed handler received. A link containing "refuse-me"
// is refused the way the queue refuses one without consent.
struct Received {
  std::mutex mu;
  std::vector<SentLink> links;
  std::vector<SentLink> take() {
    std::lock_guard lock(mu);
    return std::exchange(links, {});
  }
};

const std::string& consent_text() {
  static const std::string text = i18n::msg("err.lib.consent_needed").var("provider", "Anthropic").text();
  return text;
}

struct Running {
  std::shared_ptr<Bridge> bridge;
  std::shared_ptr<Received> received = std::make_shared<Received>();
  uint16_t port() const { return bridge->port(); }
};

Running start_bridge(Timing timing = {}, unsigned max_polls = 32, bool with_handler = true,
                     Clock::duration io_timeout = 2s) {
  StartOptions o;
  o.first_port = 0;
  o.timing = timing;
  o.max_polls = max_polls;
  o.io_timeout = io_timeout;
  auto started = start(o);
  EXPECT_TRUE(started.ok() && *started);
  Running r{*started};
  r.bridge->keep_pairing_code(kCode);
  if (with_handler) {
    r.bridge->set_link_handler([received = r.received](const SentLink& link) -> Result<void, Refusal> {
      if (link.url.find("refuse-me") != std::string::npos) return err(Refusal{consent_text(), "consent", 409});
      if (link.url.find("throw-me") != std::string::npos) throw std::runtime_error("handler fault");
      std::lock_guard lock(received->mu);
      received->links.push_back(link);
      return {};
    });
  }
  return r;
}

Running& shared_bridge() {
  Timing t;
  t.poll_hold = 200ms;
  static Running r = start_bridge(t);
  return r;
}

// Every answer carries one Content-Type of the program's own and no
// cross-origin headers.
void expect_plain_headers(const RawAnswer& a) {
  EXPECT_EQ(a.header("Content-Type"), std::vector<std::string>{"application/json"}) << a.raw;
  for (const auto& [name, value] : a.headers) {
    EXPECT_FALSE(name.starts_with("Access-Control")) << name;
  }
}

struct WireCase {
  const char* name;
  std::string request;
  int status;
  std::string body;  // exact, unless body_prefix is set
  bool body_prefix = false;
};

void run_cases(uint16_t port, const std::vector<WireCase>& cases) {
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    RawAnswer a = raw_exchange(port, c.request);
    EXPECT_EQ(a.status, c.status) << a.raw.substr(0, 400);
    if (c.body_prefix) {
      EXPECT_TRUE(a.body.starts_with(c.body)) << a.body;
    } else {
      EXPECT_EQ(a.body, c.body);
    }
    expect_plain_headers(a);
  }
}

std::string link_body(std::string_view url) {
  return nlohmann::json{{"url", std::string(url)}}.dump();
}

std::string post_link(std::string body, std::vector<std::string> headers = {bearer(kCode)}) {
  headers.push_back("Content-Type: application/json");
  return http_request("POST", "/link", headers, body);
}

TEST(BridgeRoutes, MethodsPathsAndThePairingCode) {
  const std::string code = bearer(kCode);
  run_cases(shared_bridge().port(), {
      {"hello without any header", "GET /hello HTTP/1.1\r\n\r\n", 200, kHello},
      {"hello with a query", http_request("GET", "/hello?v=2"), 200, kHello},
      {"hello with a wrong code", http_request("GET", "/hello", {"Authorization: Bearer nope"}), 200, kHello},
      {"upper-case path without code", http_request("GET", "/HELLO"), 401, kUnauthorised},
      {"upper-case path with code", http_request("GET", "/HELLO", {code}), 404, kNoSuchEndpoint},
      {"POST /hello with code", http_request("POST", "/hello", {code}), 404, kNoSuchEndpoint},
      {"HEAD /hello without code", http_request("HEAD", "/hello"), 401, kUnauthorised},
      {"POST /job with code", http_request("POST", "/job", {code}), 404, kNoSuchEndpoint},
      {"GET /link with code", http_request("GET", "/link", {code}), 404, kNoSuchEndpoint},
      {"OPTIONS /link without code", http_request("OPTIONS", "/link"), 401, kUnauthorised},
      {"OPTIONS /link with code", http_request("OPTIONS", "/link", {code}), 404, kNoSuchEndpoint},
      {"unknown method with code", http_request("BREW", "/status", {code}), 404, kNoSuchEndpoint},
      {"escaped path is not decoded", http_request("GET", "/%73tatus", {code}), 404, kNoSuchEndpoint},
      {"trailing slash", http_request("GET", "/status/", {code}), 404, kNoSuchEndpoint},
      {"missing route without code", http_request("GET", "/nothing"), 401, kUnauthorised},
      {"status without code", http_request("GET", "/status"), 401, kUnauthorised},
      {"status with a wrong code", http_request("GET", "/status", {"Authorization: Bearer 0123456789abcdef0123456"}), 401, kUnauthorised},
      {"scheme word in lower case", http_request("GET", "/status", {std::string("Authorization: bearer ") + kCode}), 401, kUnauthorised},
      {"code without the scheme word", http_request("GET", "/status", {std::string("Authorization: ") + kCode}), 401, kUnauthorised},
      {"two spaces after the scheme word", http_request("GET", "/status", {std::string("Authorization: Bearer  ") + kCode}), 401, kUnauthorised},
      {"code in another header", http_request("GET", "/status", {std::string("X-Authorization: Bearer ") + kCode}), 401, kUnauthorised},
  });
}

TEST(BridgeRoutes, AuthorizationHeaderSpellings) {
  const std::string status_prefix = R"({"listening":true,"port":)";
  for (const std::string& header : {
           std::string("authorization:   Bearer ") + kCode + "   ",
           std::string("AUTHORIZATION:Bearer ") + kCode,
           std::string("Authorization:\tBearer ") + kCode + "\t",
           // U+00A0 and U+3000 are Unicode white space, trimmed like spaces.
           std::string("Authorization: \xC2\xA0" "Bearer ") + kCode + "\xE3\x80\x80",
       }) {
    SCOPED_TRACE(header);
    auto a = raw_exchange(shared_bridge().port(), http_request("GET", "/status?x=1", {header}));
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.body.starts_with(status_prefix)) << a.body;
  }
  // A wrong code first and the right one after it: authorised.
  auto two = raw_exchange(shared_bridge().port(),
                          http_request("GET", "/status", {"Authorization: Bearer wrong", bearer(kCode)}));
  EXPECT_EQ(two.status, 200);
}

TEST(BridgeRoutes, StatusRecordOnTheWire) {
  Running r = start_bridge();
  auto a = raw_exchange(r.port(), http_request("GET", "/status", {bearer(kCode)}));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, R"({"listening":true,"port":)" + std::to_string(r.port()) +
                        R"(,"pairing_code":"0123456789abcdef01234567","extension_connected":false,"seconds_since_poll":null})");
  expect_plain_headers(a);
}

TEST(BridgeRoutes, TheFreshCodeIsInForceUntilTheStoredOneIsAdopted) {
  StartOptions o;
  o.first_port = 0;
  auto started = start(o);
  ASSERT_TRUE(started.ok() && *started);
  auto& b = **started;
  const std::string fresh = b.pairing_code();
  EXPECT_EQ(raw_exchange(b.port(), http_request("GET", "/status", {bearer(kCode)})).status, 401);
  EXPECT_EQ(raw_exchange(b.port(), http_request("GET", "/status", {bearer(fresh)})).status, 200);
  b.keep_pairing_code(kCode);
  EXPECT_EQ(raw_exchange(b.port(), http_request("GET", "/status", {bearer(kCode)})).status, 200);
  EXPECT_EQ(raw_exchange(b.port(), http_request("GET", "/status", {bearer(fresh)})).status, 401);
}

TEST(BridgeLinks, LinkChecksAndRefusals) {
  Running& r = shared_bridge();
  r.received->take();
  const std::string bad_scheme = R"({"error":"only a web link (https://...) can be sent","reason":"bad_link"})";
  std::string link_2048 = "https://youtu.be/" + std::string(2048 - 17, 'a');
  std::string link_2049 = link_2048 + "a";
  std::string padded_object = link_body("https://youtu.be/dQw4w9WgXcQ") + std::string(9u << 20, ' ');
  std::string object_past_limit = std::string(8u << 20, ' ') + link_body("https://youtu.be/dQw4w9WgXcQ");
  std::string chunked =
      "POST /link HTTP/1.1\r\nHost: x\r\n" + bearer(kCode) +
      "\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n{\"url\":\"\r\n" + "14\r\nhttps://youtu.be/abc\r\n" + "2\r\n\"}\r\n0\r\n\r\n";
  nlohmann::json refusal = {{"error", consent_text()}, {"reason", "consent"}};
  run_cases(r.port(), {
      {"link with spaces around it", post_link(R"({"url":"  https://youtu.be/dQw4w9WgXcQ  "})"), 202, kAccepted},
      {"scheme in capitals", post_link(R"({"url":"HTTPS://YOUTU.BE/dQw4w9WgXcQ","mode":"distill"})"), 202, kAccepted},
      {"plain http", post_link(R"({"mode":"captions","url":"http://youtu.be/x","extra":{"a":[1]}})"), 202, kAccepted},
      {"chunked body", chunked, 202, kAccepted},
      {"link of 2048 bytes", post_link(link_body(link_2048)), 202, kAccepted},
      {"object followed by 9 MiB of spaces", post_link(padded_object), 202, kAccepted},
      {"ftp link", post_link(link_body("ftp://example.com/x")), 400, bad_scheme},
      {"scheme without slashes", post_link(link_body("https:youtu.be/x")), 400, bad_scheme},
      {"link of blanks", post_link(link_body(" \t\n\xE2\x80\x83")), 400, R"({"error":"no link was sent","reason":"bad_link"})"},
      {"link of 2049 bytes", post_link(link_body(link_2049)), 400, R"({"error":"the link is too long","reason":"bad_link"})"},
      {"mode without url", post_link(R"({"mode":"captions"})"), 400, R"({"error":"link is not valid JSON: )", true},
      {"mode with a capital", post_link(R"({"url":"https://youtu.be/x","mode":"Distill"})"), 400, R"({"error":"link is not valid JSON: )", true},
      {"url given twice", post_link(R"({"url":"https://youtu.be/x","url":"https://youtu.be/y"})"), 400, R"({"error":"link is not valid JSON: )", true},
      {"url not a string", post_link(R"({"url":5})"), 400, R"({"error":"link is not valid JSON: )", true},
      {"not JSON", post_link("https://youtu.be/x"), 400, R"({"error":"link is not valid JSON: )", true},
      {"empty body", post_link(""), 400, R"({"error":"link is not valid JSON: )", true},
      {"object beyond the 8 MiB read", post_link(object_past_limit), 400, R"({"error":"link is not valid JSON: )", true},
      {"invalid UTF-8", post_link("{\"url\":\"https://youtu.be/\xff\"}"), 400, R"({"error":"unreadable body: )", true},
      {"refused by the handler", post_link(link_body("https://youtu.be/refuse-me")), 409, refusal.dump()},
      {"without the code", post_link(link_body("https://youtu.be/x"), {}), 401, kUnauthorised},
  });
  auto links = r.received->take();
  ASSERT_EQ(links.size(), 6u);
  EXPECT_EQ(links[0], (SentLink{"https://youtu.be/dQw4w9WgXcQ", SentMode::captions}));
  EXPECT_EQ(links[1], (SentLink{"HTTPS://YOUTU.BE/dQw4w9WgXcQ", SentMode::distill}));
  EXPECT_EQ(links[2], (SentLink{"http://youtu.be/x", SentMode::captions}));
  EXPECT_EQ(links[3].url, "https://youtu.be/abc");
  EXPECT_EQ(links[4].url, link_2048);
  EXPECT_EQ(links[5].url, "https://youtu.be/dQw4w9WgXcQ");
}

TEST(BridgeLinks, AHandlerFaultCostsOnlyThatRequest) {
  Running& r = shared_bridge();
  auto a = raw_exchange(r.port(), post_link(link_body("https://youtu.be/throw-me")));
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.body, "");
  EXPECT_EQ(raw_exchange(r.port(), http_request("GET", "/hello")).status, 200);
}

TEST(BridgeLinks, InvalidUtf8IsReportedWithItsReasonAndKeysInOrder) {
  auto a = raw_exchange(shared_bridge().port(), post_link("{\"url\":\"\xC3\x28\"}"));
  EXPECT_EQ(a.status, 400);
  auto j = nlohmann::ordered_json::parse(a.body);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j.begin().key(), "error");
  EXPECT_EQ(j["reason"], "bad_link");
}

TEST(BridgeLinks, BodyCutShortIsUnreadable) {
  std::string req = "POST /link HTTP/1.1\r\n" + bearer(kCode) + "\r\nContent-Length: 100\r\n\r\n{\"url\":";
  auto a = raw_exchange(shared_bridge().port(), req, /*half_close=*/true);
  EXPECT_EQ(a.status, 400);
  EXPECT_TRUE(a.body.starts_with(R"({"error":"unreadable body: )")) << a.body;
  EXPECT_TRUE(a.body.ends_with(R"(","reason":"bad_link"})")) << a.body;
}

TEST(BridgeLinks, ExpectContinueGetsTheInterimAnswerFirst) {
  Running& r = shared_bridge();
  r.received->take();
  auto a = raw_exchange(r.port(), post_link(link_body("https://youtu.be/dQw4w9WgXcQ"),
                                            {bearer(kCode), "Expect: 100-continue"}));
  EXPECT_TRUE(a.raw.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 202 Accepted\r\n")) << a.raw;
  EXPECT_EQ(a.body, kAccepted);
  EXPECT_EQ(r.received->take().size(), 1u);
}

TEST(BridgeLinks, RefusedAsStartingUntilAHandlerIsInstalled) {
  Running r = start_bridge({}, 32, /*with_handler=*/false);
  run_cases(r.port(), {
      {"valid link", post_link(link_body("https://youtu.be/dQw4w9WgXcQ")), 503,
       R"({"error":"Korvanel is still starting; try again","reason":"starting"})"},
      {"invalid link still gets its own answer", post_link(link_body("ftp://x")), 400,
       R"({"error":"only a web link (https://...) can be sent","reason":"bad_link"})"},
  });
}

TEST(BridgeResults, BodyAndJsonErrorsCarryNoReason) {
  const std::string result_prefix = R"({"error":"result is not valid JSON: )";
  auto post = [](std::string body) { return http_request("POST", "/result", {bearer(kCode)}, body); };
  run_cases(shared_bridge().port(), {
      {"invalid UTF-8", post("{\"job_id\":\"j1\",\"ok\":false,\"error\":\"\xff\"}"), 400, R"({"error":"unreadable body: )", true},
      {"not JSON", post("nope"), 400, result_prefix, true},
      {"ok missing", post(R"({"job_id":"j1"})"), 400, result_prefix, true},
      {"ok not a bool", post(R"({"job_id":"j1","ok":1})"), 400, result_prefix, true},
      {"job id given twice", post(R"({"job_id":"j1","job_id":"j2","ok":false})"), 400, result_prefix, true},
      {"transcript without video id", post(R"({"job_id":"j1","ok":true,"transcript":{"title":"t"}})"), 400, result_prefix, true},
      {"unknown job", post(R"({"job_id":"j99","ok":false,"error":"x","more":[]})"), 400,
       R"({"error":"no one is waiting for job j99 - it timed out or never existed"})"},
  });
  auto a = raw_exchange(shared_bridge().port(), post("\xff"));
  EXPECT_EQ(nlohmann::json::parse(a.body).size(), 1u);
}

TEST(BridgeResults, ErrorsNeverEchoTheBody) {
  // A broken string of a megabyte: the answer names line and column only.
  const std::string long_text(1 << 20, 'q');
  auto post = [](std::string body) { return http_request("POST", "/result", {bearer(kCode)}, body); };
  for (const std::string& body : {R"({"job_id":")" + long_text + "\x01\"}", R"({"job_id":"j1","ok":)" + long_text,
                                  R"({"job_id":"j1","ok":true,"transcript":{"video_id":)" + long_text + "}}"}) {
    auto a = raw_exchange(shared_bridge().port(), post(body));
    EXPECT_EQ(a.status, 400);
    EXPECT_LT(a.body.size(), 400u) << a.body.substr(0, 400);
    EXPECT_NE(a.body.find("at line 1, column "), std::string::npos) << a.body.substr(0, 400);
  }
  auto variant = raw_exchange(shared_bridge().port(),
                              post_link(nlohmann::json{{"url", "https://x"}, {"mode", long_text}}.dump()));
  EXPECT_EQ(variant.status, 400);
  EXPECT_LT(variant.body.size(), 400u);
}

const char* kThreeSegments = R"({"video_id":"dQw4w9WgXcQ","title":"Never","channel":"Rick","length_seconds":213,
  "language":"en","auto_generated":true,"segments":[{"start_ms":0,"text":"We're no strangers"},
  {"text":"to love","start_ms":1500},{"start_ms":3200,"text":"You know the rules","speaker":null}]})";

TEST(BridgeResults, ReadsTranscriptOnlyOnSuccessAndErrorOnlyOnFailure) {
  Timing t;
  t.poll_hold = 5s;
  Running r = start_bridge(t);
  auto post = [&](const std::string& body) {
    return raw_exchange(r.port(), http_request("POST", "/result", {bearer(kCode)}, body));
  };
  // A failure with a stray transcript ends the wait at once with its error.
  auto failed = std::async(std::launch::async, [&] { return r.bridge->request("dQw4w9WgXcQ", "https://youtu.be/dQw4w9WgXcQ"); });
  while (r.bridge->inner_snapshot().pending.empty()) std::this_thread::sleep_for(1ms);
  auto a = post(R"({"job_id":"j1","ok":false,"error":"x","transcript":{}})");
  EXPECT_EQ(a.status, 200) << a.body;
  ASSERT_EQ(failed.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(failed.get().error(), "x");

  // A success with a stray error of any type, and unknown keys repeated.
  auto done = std::async(std::launch::async, [&] { return r.bridge->request("dQw4w9WgXcQ", "https://youtu.be/dQw4w9WgXcQ"); });
  while (r.bridge->inner_snapshot().pending.empty()) std::this_thread::sleep_for(1ms);
  a = post(std::string(R"({"job_id":"j2","ok":true,"error":7,"x":1,"x":2,"transcript":)") + kThreeSegments + "}");
  EXPECT_EQ(a.status, 200) << a.body;
  ASSERT_TRUE(done.get().ok());

  // A repeat inside the transcript counts only when the transcript is read.
  auto third = std::async(std::launch::async, [&] { return r.bridge->request("dQw4w9WgXcQ", "https://youtu.be/dQw4w9WgXcQ"); });
  while (r.bridge->inner_snapshot().pending.empty()) std::this_thread::sleep_for(1ms);
  a = post(R"({"job_id":"j3","ok":true,"transcript":{"title":"a","title":"b"}})");
  EXPECT_EQ(a.status, 400);
  EXPECT_TRUE(a.body.starts_with(R"({"error":"result is not valid JSON: duplicate field `title` at line 1, column )"))
      << a.body;
  a = post(R"({"job_id":"j3","ok":false,"error":"gone","transcript":{"title":"a","title":"b"}})");
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(third.get().error(), "gone");
}

TEST(FakeExtension, TakesAJobPostsItsCaptionsAndTheRequestGetsThem) {
  Timing t;
  t.poll_hold = 5s;
  Running r = start_bridge(t);
  auto answer = std::async(std::launch::async, [&] {
    return r.bridge->request("dQw4w9WgXcQ", "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=1s");
  });
  auto job = raw_exchange(r.port(), http_request("GET", "/job", {bearer(kCode)}));
  EXPECT_EQ(job.status, 200);
  EXPECT_EQ(job.body,
            R"({"job_id":"j1","video_id":"dQw4w9WgXcQ","url":"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=1s"})");
  expect_plain_headers(job);

  const std::string result = std::string(R"({"ok":true,"job_id":"j1","transcript":)") + kThreeSegments + "}";
  auto posted = raw_exchange(r.port(), http_request("POST", "/result", {bearer(kCode)}, result));
  EXPECT_EQ(posted.status, 200);
  EXPECT_EQ(posted.body, kAccepted);

  auto got = answer.get();
  ASSERT_TRUE(got.ok()) << got.error();
  const std::vector<transcript::Segment> expected = {
      {0, "We're no strangers"}, {1500, "to love"}, {3200, "You know the rules"}};
  EXPECT_EQ(got->segments, expected);
  EXPECT_EQ(got->title, "Never");
  EXPECT_TRUE(got->chapters.empty());

  auto again = raw_exchange(r.port(), http_request("POST", "/result", {bearer(kCode)}, result));
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, R"({"error":"no one is waiting for job j1 - it timed out or never existed"})");
}

TEST(FakeExtension, AnEmptyPollIsA204WithTheContentTypeAndNoBody) {
  Timing t;
  t.poll_hold = 100ms;
  Running r = start_bridge(t);
  auto a = raw_exchange(r.port(), http_request("GET", "/job", {bearer(kCode)}));
  EXPECT_EQ(a.status, 204);
  EXPECT_EQ(a.body, "");
  expect_plain_headers(a);
  // A 204 has no Content-Length (RFC 9110 8.6).
  EXPECT_TRUE(a.header("Content-Length").empty()) << a.raw;
  EXPECT_TRUE(r.bridge->extension_connected());
}

TEST(FakeExtension, PollsBeyondTheLimitGetAnEmpty500AndTheLoopGoesOn) {
  Timing t;
  t.poll_hold = 700ms;
  Running r = start_bridge(t, /*max_polls=*/2);
  // A poll is held once it has set the last poll time. The second is told
  // from the first by a last poll time put far in the past in between.
  auto poll = [&] { return raw_exchange(r.port(), http_request("GET", "/job", {bearer(kCode)})); };
  auto held1 = std::async(std::launch::async, poll);
  while (!r.bridge->inner_snapshot().last_poll) std::this_thread::sleep_for(1ms);
  const Clock::time_point long_ago{};
  r.bridge->set_last_poll(long_ago);
  auto held2 = std::async(std::launch::async, poll);
  while (r.bridge->inner_snapshot().last_poll == long_ago) std::this_thread::sleep_for(1ms);
  auto over = raw_exchange(r.port(), http_request("GET", "/job", {bearer(kCode)}));
  EXPECT_EQ(over.status, 500);
  EXPECT_EQ(over.body, "");
  EXPECT_TRUE(over.header("Content-Type").empty());
  // Held polls never block other requests.
  EXPECT_EQ(raw_exchange(r.port(), http_request("GET", "/hello")).status, 200);
  EXPECT_EQ(held1.get().status, 204);
  EXPECT_EQ(held2.get().status, 204);
  // The places are given back.
  EXPECT_EQ(raw_exchange(r.port(), http_request("GET", "/job", {bearer(kCode)})).status, 204);
}

// An open socket that has sent `bytes` and then waits.
struct Stalled {
  int fd = -1;
  explicit Stalled(uint16_t port, std::string_view bytes) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  ~Stalled() { ::close(fd); }
  // Everything the server sends until it closes.
  RawAnswer answer() const {
    std::string raw;
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<std::size_t>(n));
    return testing::parse_answer(std::move(raw));
  }
};

TEST(BridgeServer, MalformedAndSilentClientsDoNotStopTheLoop) {
  Running r = start_bridge({}, 32, true, /*io_timeout=*/300ms);
  // A request line the parser cannot read.
  auto garbage = raw_exchange(r.port(), "\x16\x03\x01 not http\r\n\r\n");
  EXPECT_EQ(garbage.status, 400);
  // Headers over the parser's limit.
  auto huge = raw_exchange(r.port(), http_request("GET", "/status", {"X-Big: " + std::string(100000, 'a')}));
  EXPECT_EQ(huge.status, 400);
  // A client that connects and closes without a byte.
  raw_exchange(r.port(), "", /*half_close=*/true);
  // A client that sends half a request and stalls is dropped after the
  // time-out. It is connected before the next client, so the loop takes it
  // up first.
  Stalled stalled(r.port(), "GET /status HTTP/1.1\r\n");
  EXPECT_EQ(raw_exchange(r.port(), http_request("GET", "/hello")).status, 200);
  EXPECT_EQ(stalled.answer().status, 408);
  // So is one that stalls in the middle of its body.
  auto cut = raw_exchange(r.port(), "POST /link HTTP/1.1\r\n" + bearer(kCode) + "\r\nContent-Length: 50\r\n\r\n{\"url\":");
  EXPECT_EQ(cut.status, 400);
  EXPECT_TRUE(cut.body.starts_with(R"({"error":"unreadable body: )")) << cut.body;
}

TEST(BridgeServer, StalledClientsHoldUpNobody) {
  Running r = start_bridge({}, 32, true, /*io_timeout=*/1500ms);
  std::vector<std::unique_ptr<Stalled>> stalled;
  for (int i = 0; i < 20; ++i) {
    stalled.push_back(std::make_unique<Stalled>(r.port(), i % 2 ? "GET /status HTTP/1.1\r\nHost: x\r\n"
                                                                 : "POST /link HTTP/1.1\r\nContent-Length: 90\r\n"));
  }
  // They are connected before any other client, so the loop takes them up
  // first. Each answer to another client comes at once; the worst of them is
  // measured against the bound (generous to a loaded machine: without the
  // fix each would wait for the stalled ones' time-outs, seconds).
  Clock::duration worst{};
  for (int round = 0; round < 5; ++round) {
    for (const auto& request : {http_request("GET", "/hello"), http_request("GET", "/status", {bearer(kCode)})}) {
      const auto started = Clock::now();
      auto a = raw_exchange(r.port(), request);
      worst = std::max(worst, Clock::now() - started);
      EXPECT_EQ(a.status, 200) << a.raw;
    }
  }
  EXPECT_LT(worst, 100ms) << std::chrono::duration_cast<std::chrono::milliseconds>(worst).count() << " ms";
  for (const auto& s : stalled) {
    auto a = s->answer();
    EXPECT_EQ(a.status, 408) << a.raw;
    EXPECT_EQ(a.body, R"({"error":"request timed out"})");
  }
}

}  // namespace
}  // namespace korvanel::bridge

namespace korvanel::bridge {
namespace {

// The request loop answers bytes held in memory exactly as it answers a
// connection: the same routes, the same refusals, the same bodies.
TEST(BridgeBytes, AnswersWithoutASocket) {
  Timing timing;
  timing.poll_hold = 0ms;
  auto b = std::make_shared<Bridge>(timing, 47800, kCode);
  const std::string auth = "Authorization: Bearer " + std::string(kCode) + "\r\n";
  const std::string link = R"({"url":"https://youtu.be/dQw4w9WgXcQ"})";
  struct Case {
    const char* name;
    std::string request;
    const char* status_line;
    std::string body;
  } cases[] = {
      {"hello", "GET /hello HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", kHello},
      {"no code", "GET /status HTTP/1.1\r\n\r\n", "HTTP/1.1 401 Unauthorized", kUnauthorised},
      {"empty poll", "GET /job HTTP/1.1\r\n" + auth + "\r\n", "HTTP/1.1 204 No Content", ""},
      {"link while starting",
       "POST /link HTTP/1.1\r\n" + auth + "Content-Length: " + std::to_string(link.size()) + "\r\n\r\n" + link,
       "HTTP/1.1 503 Service Unavailable", ""},
      {"malformed", "GET\r\n\r\n", "HTTP/1.1 400 Bad Request", R"({"error":"malformed request"})"},
      {"nothing sent", "", "", ""},
  };
  for (const auto& c : cases) {
    const std::string answer = answer_bytes(b, c.request);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.status_line) << c.name;
    if (!c.body.empty()) {
      EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), c.body) << c.name;
    }
  }
}

}  // namespace
}  // namespace korvanel::bridge
