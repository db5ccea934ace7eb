/*
 * Runs send() against httplib servers in the test process, so requests, redirects and cookies
 * cross a real connection. Handlers record what arrived in locals captured by reference, and the
 * test reads them once send() has returned. A failed send is told apart by its ErrorKind, while an
 * HTTP status such as 429 is still an ok result. The last test needs a process that has made no
 * request yet, so its body runs in a child process.
 */
#include "base/net.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <link.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "fakes/local_server.hpp"

namespace korvanel::net {
namespace {

using HttpServer = testing::LocalServer;

TEST(Net, SendsMethodHeadersBodyAndReadsTheAnswer) {
  HttpServer s;
  // Starting from "unset" tells a missing Expect header from one sent with an empty value.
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
  // The server set "Retry-After"; finding it in lower case shows that the lookup ignores case.
  EXPECT_EQ(res->header("retry-after"), "3");
  EXPECT_EQ(seen_body.size(), 200000u);
  EXPECT_EQ(seen_ct, "application/json");
  EXPECT_EQ(seen_key, "k1");
  EXPECT_EQ(seen_expect, "unset");
}

TEST(Net, RedirectsStayOnHttpAndKeysStayOnTheirHost) {
  HttpServer a, b;
  // A request that reached b without the key would store "", so "never" surviving means that b was
  // not contacted at all.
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

  // The same keyed request may follow a redirect on its own server, and the result's url is where
  // it ended, not where it began.
  keyed.url = a.origin() + "/same";
  auto same = send(keyed);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->body, "done");
  EXPECT_EQ(same->url, a.origin() + "/final");

  Request plain;
  // This request leaves same_host_redirects_only at its default, so the refusal comes from the
  // file scheme alone.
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
  // Sent as it is, this value would become two header lines. The builder kind, rather than a
  // connection failure on port 1, shows that the request is refused while it is being put
  // together.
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
  // With on_data set, the chunks go to the callback and the result's body stays empty. Returning
  // true asks for more; returning false, as below, ends the transfer with a body error.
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
  // Without a jar no cookie is sent, so the handler echoes an empty value.
  EXPECT_EQ(send(r)->body, "");
}

TEST(Net, StatusTextsAndEncoding) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(499), "499 <unknown status code>");
  // The slash is escaped too, so a name containing one stays a single path segment.
  EXPECT_EQ(encode_path_segment("models/gpt 5:x?"), "models%2Fgpt%205%3Ax%3F");
}

bool http_library_loaded() {
  bool found = false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        // Matching on part of the path finds the library whatever its directory or version suffix.
        if (info->dlpi_name && std::strstr(info->dlpi_name, "/libcurl")) *static_cast<bool*>(data) = true;
        return 0;
      },
      &found);
  return found;
}

// The HTTP library is not linked: the first requests load it, once, even when
// several threads make them at the same moment. Run in a fresh copy of this
// program, where no request has been made yet.
TEST(Net, TheFirstRequestsLoadTheHttpLibrary) {
  // The threadsafe style starts the program again for the child. A plain fork would inherit a
  // library that earlier tests had already loaded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code names the outcome: 2 if the library was present before any request, 3 if an
  // answer was missing or the library never appeared, 0 if all eight threads were answered.
  EXPECT_EXIT(
      {
        if (http_library_loaded()) std::_Exit(2);
        HttpServer s;
        s.srv().Get("/n", [](const httplib::Request&, httplib::Response& res) { res.set_content("n", "text/plain"); });
        std::atomic<int> answered{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
          threads.emplace_back([&] {
            Request r;
            r.url = s.origin() + "/n";
            const auto res = send(r);
            if (res.ok() && res->body == "n") ++answered;
          });
        for (auto& t : threads) t.join();
        std::_Exit(answered == 8 && http_library_loaded() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvanel::net
