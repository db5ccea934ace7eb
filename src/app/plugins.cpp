#include "app/plugins.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "base/rt.hpp"
#include "base/text.hpp"

namespace korvanel::plugins {

namespace {

constexpr std::string_view kPrefix = "plugin:";
// The events the back end sends; the page hears no other.
constexpr std::string_view kEvents[] = {"files-opened", "link-sent", "tray-host-changed"};

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::ascii_lower(s.substr(0, prefix.size())) == prefix;
}

std::string updater_missing() { return "the self-updater is not available in this build"; }

}  // namespace

bool is_plugin(std::string_view name) { return name.substr(0, kPrefix.size()) == kPrefix; }

bool in_opener_scope(std::string_view url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"})
    if (starts_with_ci(url, scheme)) return true;
  return false;
}

Router::Router(shell::Shell& shell, std::vector<std::string> granted) : shell_(shell), granted_(std::move(granted)) {}

void Router::set_updater(std::shared_ptr<UpdaterPort> updater) { updater_ = std::move(updater); }

bool Router::listening(std::string_view event) const {
  return std::any_of(listeners_.begin(), listeners_.end(), [event](const auto& l) { return l.second == event; });
}

void Router::forget_listeners() { listeners_.clear(); }

void Router::call(const std::string& name, const nlohmann::json& args, app::Reply reply) {
  if (std::find(granted_.begin(), granted_.end(), name) == granted_.end())
    return reply(app::rejected(name + " is not allowed for this window"));
  const std::string service = name.substr(kPrefix.size(), name.find('|') - kPrefix.size());
  const std::string command = name.substr(name.find('|') + 1);
  const app::Args a(command, args);
  try {
    if (service == "updater" || service == "process") return updater_call(command, a, reply);
    if (command == "listen") return reply(listen(a));
    if (command == "unlisten") return reply(unlisten(a));
    if (command == "open_url") return reply(open_url(a));
    if (command == "reveal_item_in_dir") return reply(reveal(a));
    if (command == "icon_shown") return reply(app::ok(shell_.tray_shown()));
    reply(app::rejected(name + " is not allowed for this window"));
  } catch (const app::ArgError& e) {
    reply(app::rejected(app::invalid_args_text(command, e)));
  }
}

app::Answer Router::listen(const app::Args& a) {
  const std::string event = a.text("event");
  if (std::find(std::begin(kEvents), std::end(kEvents), event) == std::end(kEvents))
    return app::rejected("the page cannot listen to `" + event +
                         "`: the events are files-opened, link-sent and tray-host-changed");
  const std::uint64_t id = next_listener_++;
  listeners_[id] = event;
  return app::ok(id);
}

app::Answer Router::unlisten(const app::Args& a) {
  const std::string event = a.text("event");
  const std::uint64_t id = a.unsigned_number("eventId");
  // Unlistening twice, or a listener of an earlier page, changes nothing.
  if (auto it = listeners_.find(id); it != listeners_.end() && it->second == event) listeners_.erase(it);
  return app::ok_null();
}

app::Answer Router::open_url(const app::Args& a) {
  const std::string url = a.text("url");
  if (!in_opener_scope(url)) return app::rejected("opening " + url + " is not allowed for this window");
  return app::from_status(shell_.open_url(url));
}

app::Answer Router::reveal(const app::Args& a) {
  const std::string path = a.text("path");
  struct stat st;
  if (path.empty() || path.front() != '/') return app::rejected("cannot reveal " + path + ": not an absolute path");
  if (::lstat(path.c_str(), &st) != 0) return app::rejected("cannot reveal " + path + ": no such file or folder");
  return app::from_status(shell_.reveal_path(path));
}

void Router::updater_call(const std::string& command, const app::Args& a, app::Reply& reply) {
  if (!updater_) return reply(app::rejected(updater_missing()));
  if (command == "restart") {
    if (auto why = updater_->restart()) return reply(app::rejected(*why));
    // A successful restart is never answered: the page goes with the old
    // process. The reply is kept, since dropping it would reject the call.
    restarting_.push_back(std::move(reply));
    return;
  }

  // Check and installation wait on the network: on a worker, answered on the main thread.
  std::function<app::Answer()> work;
  if (command == "check") {
    work = [u = updater_] {
      auto found = u->check();
      return found ? app::ok(std::move(*found)) : app::rejected(found.error());
    };
  } else {
    const std::uint64_t rid = a.unsigned_number("rid");
    work = [u = updater_, rid] { return app::from_status(u->download_and_install(rid)); };
  }
  auto shared_reply = std::make_shared<app::Reply>(std::move(reply));
  shell::Shell& shell = shell_;
  const bool started = rt::spawn("korvanel-update", [&shell, work, shared_reply] {
    app::Answer answer = app::ok_null();
    try {
      answer = work();
    } catch (const std::exception& e) {
      answer = app::rejected(std::string("the self-updater failed: ") + e.what());
    }
    shell.post_to_main([shared_reply, answer = std::move(answer)]() mutable { (*shared_reply)(std::move(answer)); });
  });
  if (!started) (*shared_reply)(app::rejected("the self-updater could not start: no thread could be started"));
}

void invoke(app::Services& services, Router& router, const std::string& name, const nlohmann::json& args,
            app::Reply reply) {
  if (is_plugin(name)) return router.call(name, args, std::move(reply));
  auto shared_reply = std::make_shared<app::Reply>(std::move(reply));
  if (!app::dispatch(services, name, args, [shared_reply](app::Answer a) { (*shared_reply)(std::move(a)); }))
    (*shared_reply)(app::rejected(app::not_found_text(name)));
}

void invoke(app::Services& services, Router& router, const app::Call& call, app::Reply reply) {
  if (call.repeat && is_plugin(call.cmd)) return reply(app::rejected(app::invalid_args_text(call.cmd, *call.repeat)));
  if (is_plugin(call.cmd)) return router.call(call.cmd, call.args, std::move(reply));
  auto shared_reply = std::make_shared<app::Reply>(std::move(reply));
  if (!app::dispatch(services, call, [shared_reply](app::Answer a) { (*shared_reply)(std::move(a)); }))
    (*shared_reply)(app::rejected(app::not_found_text(call.cmd)));
}

}  // namespace korvanel::plugins
