// korvanel-fake-services: the fake video site, cloud providers, local model
// server and feedback service on 127.0.0.1, in one process, scripted over a
// small control server. A test tool; never installed.
//
// Prints one JSON line with the origins {"video", "providers", "ollama",
// "feedback", "update", "control"}, the update site's certificate and key
// ("update_certificate", "update_pubkey"), and runs until its standard input
// closes, so it ends with the test that started it.
//
// Control (POST bodies are JSON objects):
//   POST /video/route      {path, status?, body? | fixture?, ending?: "whole"|"cut_short"|"close"}
//   POST /providers/answer {path, status?, body?, always?}    (also /ollama/answer)
//   POST /providers/hold   {path}  the next request to path waits for release (also /ollama/hold)
//   POST /providers/release       lets every held request go on, drops unmet holds (also /ollama/release)
//   POST /providers/models {ids}   the default model lists                    (also /ollama/models)
//   POST /ollama/pull      {status?, refusal?, chunks?, cut?, hold?, pauses?}; POST /ollama/release-pull
//                          (pauses: indices of chunks after which the stream waits for a release)
//   POST /feedback/status  {status};  GET /feedback/received: [{path, content_type, body}]
//   GET  /providers/requests, /ollama/requests: [{method, path}]
//   /update/...: the update site (update_site.hpp)
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fakes/fake_feedback.hpp"
#include "fakes/fake_ollama.hpp"
#include "fakes/fake_providers.hpp"
#include "fakes/fake_video_site.hpp"
#include "control.hpp"
#include "update_site.hpp"

using namespace korvanel::testing;
using nlohmann::json;

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(KORVANEL_TEST_FIXTURES) / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class Providers : public FakeProviders {
 public:
  Holds holds;
  using FakeProviders::requests;

 protected:
  bool special(const httplib::Request& req, httplib::Response&) override {
    holds.pass(req.path);
    return false;
  }
};

class Ollama : public FakeOllama {
 public:
  Holds holds;

 protected:
  bool special(const httplib::Request& req, httplib::Response& res) override {
    holds.pass(req.path);
    return FakeOllama::special(req, res);
  }
};

json requests_of(const FakeProviders& fake) {
  json out = json::array();
  for (const auto& r : fake.requests()) out.push_back({{"method", r.method}, {"path", r.path}});
  return out;
}

Canned canned(const json& body) {
  return Canned(body.value("status", 200), body.value("body", std::string()),
                body.value("content_type", std::string("application/json")));
}

// Routes of one provider-like fake under `prefix`.
template <class Fake>
void control_models(httplib::Server& ctl, const std::string& prefix, Fake& fake) {
  auto post = [&ctl](const std::string& path, std::function<void(const json&)> fn) { post_json(ctl, path, fn); };
  post(prefix + "/answer", [&fake](const json& b) {
    if (b.value("always", false)) fake.answer_always(b.at("path"), canned(b));
    else fake.answer_once(b.at("path"), canned(b));
  });
  post(prefix + "/hold", [&fake](const json& b) { fake.holds.hold(b.at("path")); });
  post(prefix + "/release", [&fake](const json&) { fake.holds.release(); });
  post(prefix + "/models", [&fake](const json& b) { fake.set_default_models(b.at("ids").get<std::vector<std::string>>()); });
  ctl.Get(prefix + "/requests", [&fake](const httplib::Request&, httplib::Response& res) {
    res.set_content(requests_of(fake).dump(), "application/json");
  });
}

SiteReply::Ending ending_of(const std::string& name) {
  if (name == "cut_short") return SiteReply::Ending::cut_short;
  if (name == "close") return SiteReply::Ending::close;
  return SiteReply::Ending::whole;
}

}  // namespace

int main() {
  FakeVideoSite site;
  site.route("/watch", {200, {}, fixture("transcript/watch_initial_data.html")});
  site.route("/youtubei/v1/player", {200, {}, fixture("transcript/player_json3.json")});
  site.route("/api/timedtext", {200, {}, fixture("transcript/captions.json3")});
  Providers providers;
  Ollama ollama;
  FakeFeedback feedback;

  httplib::Server ctl;
  ctl.set_tcp_nodelay(true);
  ctl.Post("/video/route", [&site](const httplib::Request& req, httplib::Response& res) {
    try {
      const auto b = json::parse(req.body);
      SiteReply reply;
      reply.status = b.value("status", 200);
      reply.body = b.contains("fixture") ? fixture(b.at("fixture")) : b.value("body", std::string());
      reply.ending = ending_of(b.value("ending", std::string("whole")));
      site.route(b.at("path"), reply);
      res.set_content("null", "application/json");
    } catch (const std::exception& e) {
      res.status = 400;
      res.set_content(json{{"error", e.what()}}.dump(), "application/json");
    }
  });
  control_models(ctl, "/providers", providers);
  control_models(ctl, "/ollama", ollama);
  ctl.Post("/ollama/pull", [&ollama](const httplib::Request& req, httplib::Response& res) {
    const auto b = json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
    if (b.is_discarded()) {
      res.status = 400;
      return;
    }
    PullScript s;
    s.status = b.value("status", 200);
    s.refusal = b.value("refusal", std::string());
    if (b.contains("chunks")) s.chunks = b.at("chunks").get<std::vector<std::string>>();
    s.cut = b.value("cut", false);
    s.hold = b.value("hold", false);
    if (b.contains("pauses")) s.pauses = b.at("pauses").get<std::vector<std::size_t>>();
    ollama.script_pull(std::move(s));
    res.set_content("null", "application/json");
  });
  ctl.Post("/ollama/release-pull", [&ollama](const httplib::Request&, httplib::Response& res) {
    ollama.release_pull();
    res.set_content("null", "application/json");
  });
  ctl.Post("/feedback/status", [&feedback](const httplib::Request& req, httplib::Response& res) {
    const auto b = json::parse(req.body, nullptr, false);
    if (b.is_discarded() || !b.contains("status")) {
      res.status = 400;
      return;
    }
    feedback.answer_with(b.at("status").get<int>());
    res.set_content("null", "application/json");
  });
  ctl.Get("/feedback/received", [&feedback](const httplib::Request&, httplib::Response& res) {
    json out = json::array();
    for (const auto& r : feedback.received()) {
      auto body = json::parse(r.body, nullptr, false);
      out.push_back({{"path", r.path}, {"content_type", r.content_type}, {"body", body.is_discarded() ? json(r.body) : body}});
    }
    res.set_content(out.dump(), "application/json");
  });

  json update_site = serve_update_site(ctl);

  const int port = ctl.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "korvanel-fake-services: cannot listen on 127.0.0.1\n");
    return 1;
  }
  std::thread([&ctl] { ctl.listen_after_bind(); }).detach();
  json origins = {{"video", site.origin()},
                 {"providers", providers.origin()},
                 {"ollama", ollama.origin()},
                 {"feedback", feedback.origin()},
                 {"control", "http://127.0.0.1:" + std::to_string(port)}};
  origins.update(update_site);
  std::cout << origins.dump() << std::endl;

  // Runs until the test that started it closes our standard input.
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  std::_Exit(0);
}
