// korvanel-headless: runs the back end as the application does (same start-up
// order, shared objects, worker loop and bridge) without a window, and serves
// on 127.0.0.1 what the page would call. A test tool; never installed.
// `--list-commands` prints every name it serves, and where it runs, and exits.
#include <httplib.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <string>

#include "app/dispatch.hpp"
#include "app/dropped.hpp"
#include "app/file_urls.hpp"
#include "app/opened.hpp"
#include "app/plugins.hpp"
#include "app/shared.hpp"
#include "app/startup.hpp"
#include "context/context.hpp"
#include "base/endpoints.hpp"
#include "base/memory.hpp"
#include "config/secrets.hpp"
#include "headless_app.hpp"
#include "updater.hpp"

using namespace korvanel;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void configure_from_environment(bridge::StartOptions& bridge_options) {
  endpoints::Overrides o;
  o.video_origin = env("KORVANEL_TEST_VIDEO_ORIGIN");
  o.provider_origin = env("KORVANEL_TEST_PROVIDER_ORIGIN");
  o.ollama_origin = env("KORVANEL_TEST_OLLAMA_ORIGIN");
  o.feedback_origin = env("KORVANEL_TEST_FEEDBACK_ORIGIN");
  o.update_origin = env("KORVANEL_TEST_UPDATE_ORIGIN");
  o.update_ca_file = env("KORVANEL_TEST_UPDATE_CA_FILE");
  endpoints::set(o);
  if (const auto port = env("KORVANEL_TEST_BRIDGE_PORT"); !port.empty())
    bridge_options.first_port = static_cast<uint16_t>(std::stoi(port));
  // "<poll hold>,<gone after>,<answer deadline>" in milliseconds: the bridge's
  // waits scaled down, so a test sees an extension come and go in seconds.
  if (const auto timing = env("KORVANEL_TEST_BRIDGE_TIMING"); !timing.empty()) {
    std::chrono::milliseconds ms[3];
    std::istringstream in(timing);
    char comma = ',';
    for (int i = 0; i < 3; ++i) {
      long long n = -1;
      if (i > 0) in >> comma;
      in >> n;
      if (!in || comma != ',' || n <= 0) throw std::invalid_argument("KORVANEL_TEST_BRIDGE_TIMING: " + timing);
      ms[i] = std::chrono::milliseconds(n);
    }
    bridge_options.timing.poll_hold = ms[0];
    bridge_options.timing.gone_after = ms[1];
    bridge_options.timing.answer_deadline = ms[2];
  }
  if (env("KORVANEL_TEST_KEYSTORE") == "memory") secrets::use_store(std::make_shared<secrets::MemoryKeyStore>());
}

// KORVANEL_TEST_MEMORY_BYTES stands for the installed memory: a byte count,
// or "unknown" for memory that cannot be read.
void state_memory(app::Shared& shared) {
  const auto text = env("KORVANEL_TEST_MEMORY_BYTES");
  if (text.empty()) return;
  std::optional<uint64_t> stated;
  if (text != "unknown") {
    uint64_t bytes = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bytes);
    if (ec != std::errc() || end != text.data() + text.size())
      throw std::invalid_argument("KORVANEL_TEST_MEMORY_BYTES: " + text);
    stated = bytes;
  }
  shared.installed_memory = [stated] { return stated; };
}

// The latest commands the page called, in order, for GET /test/calls. Only
// the latest 1,000 are kept, so that a long run (a soak, a memory benchmark)
// measures the application rather than this log; a browser test's host sees
// a few hundred calls in all. The answer says how many earlier calls were
// dropped, so that a count of calls is still a position in the whole run:
// {"dropped": n, "calls": [{"cmd": name, "args": {...}}, ...]}.
class CallLog {
 public:
  static constexpr std::size_t kKept = 1000;

  void add(const std::string& cmd, const nlohmann::json& args) {
    std::lock_guard lock(mu_);
    calls_.push_back({{"cmd", cmd}, {"args", args}});
    if (calls_.size() > kKept) {
      calls_.pop_front();
      ++dropped_;
    }
  }
  nlohmann::json latest() const {
    std::lock_guard lock(mu_);
    return {{"dropped", dropped_}, {"calls", calls_}};
  }

 private:
  mutable std::mutex mu_;
  std::deque<nlohmann::json> calls_;
  std::size_t dropped_ = 0;
};

CallLog call_log;

constexpr const char* kJsonType = "application/json; charset=utf-8";

// Every answer goes out as it is, handed over as a provider: given a body, the
// HTTP library would compress text and JSON with Brotli at its slowest setting
// on every request (half a second for the page's script, more for a large
// queue snapshot) for a client on 127.0.0.1.
void send_as_is(httplib::Response& res, std::string body, const std::string& type) {
  if (body.empty()) return res.set_content("", type);
  auto shared = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(shared->size(), type,
                           [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(shared->data() + offset, length);
                           });
}

void json_reply(httplib::Response& res, const nlohmann::ordered_json& body, int status = 200) {
  res.status = status;
  send_as_is(res, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kJsonType);
}

// An entity tag without its quotes.
std::string unquoted(const std::string& tag) {
  if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') return tag.substr(1, tag.size() - 2);
  return tag;
}

void serve(httplib::Server& srv, headless::HeadlessApp& app, app::Shared& shared, plugins::Router& router,
           const context::Context& ctx, const headless::HeadlessUpdater* updater) {
  srv.Post("/invoke", [&app, &shared, &router](const httplib::Request& req, httplib::Response& res) {
    auto call = app::read_call(req.body);
    if (!call) return json_reply(res, {{"error", call.error()}}, 400);
    // An answer the page holds already is named by its tag, as the ETag.
    if (req.has_header("If-None-Match")) call->seen = unquoted(req.get_header_value("If-None-Match"));
    const std::string name = call->cmd;
    const nlohmann::json args = call->args;
    const auto seen = call->seen;
    call_log.add(name, args);
    auto answer = std::make_shared<std::promise<app::Answer>>();
    auto fut = answer->get_future();
    app.post_to_main([&shared, &router, call = std::move(*call), answer] {
      plugins::invoke(shared, router, call, [answer](app::Answer a) { answer->set_value(std::move(a)); });
    });
    const app::Answer a = fut.get();
    if (app::caller_holds(a, seen)) {
      res.status = 304;
      return;
    }
    if (const auto tag = app::answer_tag(a); !tag.empty()) res.set_header("ETag", "\"" + std::string(tag) + "\"");
    send_as_is(res, app::answer_text(a), kJsonType);
  });

  srv.Get("/events", [&app](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-cache");
    // Events sent before the page connected reach nobody, as in the window:
    // what the page must not miss, it asks for when it starts.
    auto cursor = std::make_shared<std::size_t>(app.events_sent());
    res.set_chunked_content_provider("text/event-stream", [&app, cursor](size_t, httplib::DataSink& sink) {
      const auto events = app.events_since(*cursor, std::chrono::seconds(1));
      if (events.empty()) {
        const std::string ping = ": keep-alive\n\n";
        return sink.write(ping.data(), ping.size());
      }
      for (const auto& e : events) {
        const std::string chunk = "event: " + e + "\ndata: null\n\n";
        if (!sink.write(chunk.data(), chunk.size())) return false;
      }
      *cursor += events.size();
      return true;
    });
  });

  srv.Post("/test/open-files", [&app, &shared](const httplib::Request& req, httplib::Response& res) {
    std::vector<std::string> paths;
    try {
      const auto body = nlohmann::json::parse(req.body);
      for (const auto& p : body.at("paths")) paths.push_back(p.get<std::string>());
    } catch (const std::exception& e) {
      return json_reply(res, {{"error", e.what()}}, 400);
    }
    // As the system's "files opened" event: only caption files get through.
    std::promise<void> done;
    app.post_to_main([&] {
      opened::paths_opened(app, *shared.opened, paths);
      done.set_value();
    });
    done.get_future().get();
    json_reply(res, nullptr);
  });

  // As the window takes a drop of local files from the web view:
  // {"uri_list": "file:///...\r\n...", "text": "..."} (text optional).
  srv.Post("/test/drop", [&app, &router](const httplib::Request& req, httplib::Response& res) {
    std::string uri_list, text;
    try {
      const auto body = nlohmann::json::parse(req.body);
      uri_list = body.at("uri_list").get<std::string>();
      text = body.value("text", "");
    } catch (const std::exception& e) {
      return json_reply(res, {{"error", e.what()}}, 400);
    }
    std::promise<void> done;
    app.post_to_main([&] {
      dropped::files_dropped(app, router.drops(), uri_list, text);
      done.set_value();
    });
    done.get_future().get();
    json_reply(res, nullptr);
  });

  srv.Post("/test/folder-panel", [&app](const httplib::Request& req, httplib::Response& res) {
    try {
      const auto body = nlohmann::json::parse(req.body);
      const auto& answer = body.at("answer");
      app.set_folder_answer(answer.is_null() ? std::nullopt : std::optional<std::string>(answer.get<std::string>()));
    } catch (const std::exception& e) {
      return json_reply(res, {{"error", e.what()}}, 400);
    }
    json_reply(res, nullptr);
  });

  srv.Post("/test/tray", [&app](const httplib::Request& req, httplib::Response& res) {
    try {
      app.set_tray_shown(nlohmann::json::parse(req.body).at("shown").get<bool>());
    } catch (const std::exception& e) {
      return json_reply(res, {{"error", e.what()}}, 400);
    }
    json_reply(res, nullptr);
  });

  srv.Get("/test/calls", [](const httplib::Request&, httplib::Response& res) { json_reply(res, call_log.latest()); });

  srv.Get("/test/opened", [&app](const httplib::Request&, httplib::Response& res) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& [action, target] : app.opened()) out.push_back({{"action", action}, {"target", target}});
    json_reply(res, out);
  });

  srv.Get("/test/restarts", [updater](const httplib::Request&, httplib::Response& res) {
    json_reply(res, updater ? updater->restarts() : std::vector<std::string>{});
  });

  // The page and its files, looked up as the window looks them up. Last: the
  // pattern matches every path, so the routes above must be found first.
  srv.Get(".*", [&ctx](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Content-Security-Policy", std::string(assets::kContentSecurityPolicy));
    auto served = assets::serve(*ctx.assets, req.path);
    if (!served) {
      res.status = 404;
      return;
    }
    send_as_is(res, std::move(served->body), std::string(served->content_type));
  });
}

// Every name the page may call, one a line with where it runs: the command
// table in its order, "main" (the main thread) or "runtime" (a task on the
// asynchronous runtime), then the plugin commands, "plugin". The page's
// tests hold its calls against this list.
void list_commands() {
  auto line = [](std::string_view name, const char* where) {
    std::printf("%.*s %s\n", static_cast<int>(name.size()), name.data(), where);
  };
  for (const auto& c : app::command_table()) line(c.name, c.async ? "runtime" : "main");
  for (const auto& s : plugins::plugin_commands()) line(s.name, "plugin");
}

}  // namespace

int main(int argc, char** argv) {
  // As the application's main does, while this is the only thread.
  memory::use_few_pools();
  int port = 0;
  std::string port_file;
  bool list_only = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--list-commands") {
      list_only = true;
    } else if (a == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (a == "--port-file" && i + 1 < argc) {
      port_file = argv[++i];
    } else {
      files.push_back(a);
    }
  }

  auto ctx = context::build();
  if (!ctx) {
    std::fprintf(stderr, "korvanel-headless: the application context failed: %s\n", ctx.error().c_str());
    return 101;
  }
  if (list_only) {
    list_commands();
    return 0;
  }
  static headless::HeadlessApp app;
  static app::Shared shared(app, config::find_paths());
  // The opener of this host records instead of opening.
  static plugins::Router router(app);
  bridge::StartOptions bridge_options;
  try {
    configure_from_environment(bridge_options);
    state_memory(shared);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvanel-headless: bad test environment: %s\n", e.what());
    return 1;
  }
  // The updater reaches only an update site the environment names, and
  // replaces a file it names, never this host's own.
  static auto updater = headless::HeadlessUpdater::from_environment(*ctx);
  if (updater) router.set_updater(updater);
  if (auto s = app::start_before_loop(shared, bridge_options); !s.ok()) {
    std::fprintf(stderr, "korvanel-headless: start-up failed: %s\n", s.error().c_str());
    return 1;
  }

  // Setup runs first on the main thread, so no command is served before it.
  app.post_to_main([files] {
    if (auto s = app::setup(shared, files, nullptr); !s.ok()) {
      std::fprintf(stderr, "korvanel-headless: setup failed: %s\n", s.error().c_str());
      std::_Exit(1);
    }
  });

  static httplib::Server srv;
  // Each answer is written as its headers and then its body: with Nagle's
  // algorithm the body would wait for the client's delayed acknowledgement.
  srv.set_tcp_nodelay(true);
  serve(srv, app, shared, router, *ctx, updater.get());
  const int bound = port == 0 ? srv.bind_to_any_port("127.0.0.1") : (srv.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "korvanel-headless: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::thread([] { srv.listen_after_bind(); }).detach();
  if (!port_file.empty()) {
    const std::string tmp = port_file + ".tmp";
    std::ofstream(tmp) << bound;
    std::rename(tmp.c_str(), port_file.c_str());
  }
  std::fprintf(stderr, "korvanel-headless: listening on 127.0.0.1:%d\n", bound);
  app.run_main_loop();
}
