/*
 * Answers the page's calls. invoke sorts them by prefix: "plugin:" names go to Router::call, which
 * finds the name in a fixed table and runs its entry, and other names go to the dispatcher.
 * Handlers that finish at once return an Answer for the table entry to send; the updater and
 * restart handlers take the reply itself, since they may answer later or not at all. Updater
 * network work runs on a worker through off_main, and its answer is posted back to the main
 * thread, where the router's state is used.
 */
#include "app/plugins.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "base/rt.hpp"
#include "base/text.hpp"

namespace korvanel::plugins {

namespace {

constexpr std::string_view kPrefix = "plugin:";

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::ascii_lower(s.substr(0, prefix.size())) == prefix;
}

std::string updater_missing() { return "the self-updater is not available in this build"; }

// "a, b and c".
std::string listed(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is the one where i + 1 equals the size: with three names, i = 1 adds ", " and
    // i = 2 adds " and ".
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

const std::vector<PluginCommand>& plugin_commands() {
  using app::Args;
  using app::Reply;
  // The lambdas capture nothing, which lets them convert to the plain function pointer in
  // PluginCommand; whatever an entry needs must come through its parameters.
  static const std::vector<PluginCommand> table = {
      {"plugin:event|listen", [](Router& r, const Args& a, Reply& reply) { reply(r.listen(a)); }},
      {"plugin:event|unlisten", [](Router& r, const Args& a, Reply& reply) { reply(r.unlisten(a)); }},
      {"plugin:opener|open_url", [](Router& r, const Args& a, Reply& reply) { reply(r.open_url(a)); }},
      {"plugin:opener|reveal_item_in_dir", [](Router& r, const Args& a, Reply& reply) { reply(r.reveal(a)); }},
      {"plugin:tray|icon_shown", [](Router& r, const Args&, Reply& reply) { reply(r.tray_icon_shown()); }},
      {"plugin:drop|take", [](Router& r, const Args&, Reply& reply) { reply(r.take_drops()); }},
      {"plugin:drop|read", [](Router& r, const Args& a, Reply& reply) { reply(r.read_dropped(a)); }},
      {"plugin:updater|check", [](Router& r, const Args&, Reply& reply) { r.check_update(reply); }},
      {"plugin:updater|download_and_install",
       [](Router& r, const Args& a, Reply& reply) { r.install_update(a, reply); }},
      {"plugin:process|restart", [](Router& r, const Args&, Reply& reply) { r.restart(reply); }},
  };
  return table;
}

const std::vector<std::string_view>& page_events() {
  static const std::vector<std::string_view> events = {"files-opened", "files-dropped", "link-sent", "tray-host-changed"};
  return events;
}

// substr cuts the count to the length there is, so a name shorter than the prefix simply compares
// unequal.
bool is_plugin(std::string_view name) { return name.substr(0, kPrefix.size()) == kPrefix; }

bool in_opener_scope(std::string_view url) {
  // Read as unsigned char so that bytes from 0x80 up are not negative, which would make them fail
  // the test as control characters.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  for (std::string_view scheme : {"mailto:", "tel:", "http://", "https://"})
    if (starts_with_ci(url, scheme)) return true;
  return false;
}

Router::Router(shell::Shell& shell) : shell_(shell) {}

void Router::set_updater(std::shared_ptr<UpdaterPort> updater) { updater_ = std::move(updater); }

// The map is keyed by id and several ids may hold one event, so the values are searched; the event
// counts as listened to until its last id is gone.
bool Router::listening(std::string_view event) const {
  return std::any_of(listeners_.begin(), listeners_.end(), [event](const auto& l) { return l.second == event; });
}

// next_listener_ is left alone, so ids are not used again and a late unlisten from the earlier
// page cannot remove a listener of the new one.
void Router::forget_listeners() { listeners_.clear(); }

void Router::call(const std::string& name, const nlohmann::json& args, app::Reply reply) {
  const auto& table = plugin_commands();
  const auto entry = std::find_if(table.begin(), table.end(), [&](const PluginCommand& c) { return c.name == name; });
  if (entry == table.end()) return reply(app::rejected(name + " is not allowed for this window"));
  // Argument errors name the command without its plugin: "plugin:event|listen" becomes "listen".
  const std::string command = name.substr(name.find('|') + 1);
  const app::Args a(command, args);
  try {
    // Handlers read their arguments before they use or move the reply, so an ArgError caught below
    // still finds the reply unused. A new handler must keep that order.
    entry->serve(*this, a, reply);
  } catch (const app::ArgError& e) {
    reply(app::rejected(app::invalid_args_text(command, e)));
  }
}

app::Answer Router::listen(const app::Args& a) {
  const std::string event = a.text("event");
  const auto& events = page_events();
  if (std::find(events.begin(), events.end(), event) == events.end())
    return app::rejected("the page cannot listen to `" + event + "`: the events are " + listed(events));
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

app::Answer Router::tray_icon_shown() { return app::ok(shell_.tray_shown()); }

app::Answer Router::take_drops() {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& d : drops_.take()) out.push_back(dropped::to_json(d));
  return app::ok(std::move(out));
}

app::Answer Router::read_dropped(const app::Args& a) {
  auto text = drops_.read(a.unsigned_number("id"), a.unsigned_number("limit"));
  return text ? app::ok(std::move(*text)) : app::rejected(text.error());
}

app::Answer Router::reveal(const app::Args& a) {
  const std::string path = a.text("path");
  struct stat st;
  // The empty test comes first because front() needs at least one character.
  if (path.empty() || path.front() != '/') return app::rejected("cannot reveal " + path + ": not an absolute path");
  // lstat does not follow a symbolic link, so a link whose target is gone can still be revealed.
  if (::lstat(path.c_str(), &st) != 0) return app::rejected("cannot reveal " + path + ": no such file or folder");
  return app::from_status(shell_.reveal_path(path));
}

void Router::check_update(app::Reply& reply) {
  off_main(
      [](UpdaterPort& u) {
        auto found = u.check();
        return found ? app::ok(std::move(*found)) : app::rejected(found.error());
      },
      reply);
}

void Router::install_update(const app::Args& a, app::Reply& reply) {
  // Tested before rid is read, so without an updater the call gets this refusal even when its
  // arguments are bad.
  if (!updater_) return reply(app::rejected(updater_missing()));
  const std::uint64_t rid = a.unsigned_number("rid");
  off_main([rid](UpdaterPort& u) { return app::from_status(u.download_and_install(rid)); }, reply);
}

void Router::restart(app::Reply& reply) {
  if (!updater_) return reply(app::rejected(updater_missing()));
  // A returned text is the reason the restart failed, and only then is the page answered.
  if (auto why = updater_->restart()) return reply(app::rejected(*why));
  // A successful restart is never answered: the page goes with the old
  // process. The reply is kept, since dropping it would reject the call.
  restarting_.push_back(std::move(reply));
}

// Check and installation wait on the network: on a worker, answered on the main thread.
void Router::off_main(std::function<app::Answer(UpdaterPort&)> work, app::Reply& reply) {
  if (!updater_) return reply(app::rejected(updater_missing()));
  // One reply shared by the posted task and the failure path at the end; only one of them runs,
  // depending on whether the thread started.
  auto shared_reply = std::make_shared<app::Reply>(std::move(reply));
  shell::Shell& shell = shell_;
  // The worker holds its own handle to the updater, so a later set_updater does not free it in the
  // middle of a download. The shell is held by reference and must outlive the worker.
  const bool started = rt::spawn("korvanel-update", [&shell, u = updater_, work, shared_reply] {
    app::Answer answer = app::ok_null();
    try {
      answer = work(*u);
    } catch (const std::exception& e) {
      // An exception from the updater becomes a rejection, so the page still gets its answer.
      answer = app::rejected(std::string("the self-updater failed: ") + e.what());
    }
    shell.post_to_main([shared_reply, answer = std::move(answer)]() mutable { (*shared_reply)(std::move(answer)); });
  });
  if (!started) (*shared_reply)(app::rejected("the self-updater could not start: no thread could be started"));
}

void invoke(app::Shared& shared, Router& router, const std::string& name, const nlohmann::json& args,
            app::Reply reply) {
  if (is_plugin(name)) return router.call(name, args, std::move(reply));
  auto shared_reply = std::make_shared<app::Reply>(std::move(reply));
  // The callback is built before dispatch can say whether it knows the name. Sharing the reply
  // keeps it usable for the "not found" answer when dispatch returns false.
  if (!app::dispatch(shared, name, args, [shared_reply](app::Answer a) { (*shared_reply)(std::move(a)); }))
    (*shared_reply)(app::rejected(app::not_found_text(name)));
}

void invoke(app::Shared& shared, Router& router, const app::Call& call, app::Reply reply) {
  // Refused here because the router is handed only the name and arguments and would not see the
  // repeat; for other names dispatch receives the whole call.
  if (call.repeat && is_plugin(call.cmd)) return reply(app::rejected(app::invalid_args_text(call.cmd, *call.repeat)));
  if (is_plugin(call.cmd)) return router.call(call.cmd, call.args, std::move(reply));
  auto shared_reply = std::make_shared<app::Reply>(std::move(reply));
  if (!app::dispatch(shared, call, [shared_reply](app::Answer a) { (*shared_reply)(std::move(a)); }))
    (*shared_reply)(app::rejected(app::not_found_text(call.cmd)));
}

}  // namespace korvanel::plugins
