// The page's plugins: what the page asks of the desktop rather than of the
// back end, called as "plugin:<plugin>|<command>": events, the opener,
// whether a tray host shows the icon, files dropped on the window, the
// self-updater and process restart.
// Served here, below the GTK layer, so that the application and the headless
// host answer them alike.
// The table of plugin commands is the window's grant: only its names are
// served, and every other "plugin:" name is refused and changes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch.hpp"
#include "app/dropped.hpp"
#include "app/shared.hpp"
#include "base/result.hpp"
#include "shell/shell.hpp"

namespace korvanel::plugins {

bool is_plugin(std::string_view name);

class Router;

// One plugin command of the page.
struct PluginCommand {
  std::string_view name;  // "plugin:<plugin>|<command>"
  // Answers the call at once, or later on the main thread.
  void (*serve)(Router& router, const app::Args& args, app::Reply& reply);
};

// Every plugin command the page may call, in table order: the router serves
// these names alone, and `korvanel-headless --list-commands` prints them.
const std::vector<PluginCommand>& plugin_commands();

// The events the back end sends to the page; it may listen to no other.
const std::vector<std::string_view>& page_events();

// True for the addresses the page may open with the default application:
// "mailto:", "tel:", "http://" and "https://" ones (the scheme in any case),
// with no white space or control character.
bool in_opener_scope(std::string_view url);

// The self-updater as the router reaches it. Check and installation block on
// the network; the router calls them on a worker thread.
class UpdaterPort {
 public:
  virtual ~UpdaterPort() = default;
  // The update record of a newer version, null when there is none, or an
  // error text when the update site cannot be asked or its answer is refused.
  virtual Result<nlohmann::ordered_json> check() = 0;
  // Downloads, verifies and installs the update held under rid.
  virtual Status download_and_install(std::uint64_t rid) = 0;
  // Runs the installed program in place of this process. Comes back with the
  // reason it could not, or with none when the restart is under way without
  // this process being replaced (a test host records it instead).
  virtual std::optional<std::string> restart() = 0;
};

class Router {
 public:
  explicit Router(shell::Shell& shell);

  // Until an updater is plugged in, its commands answer with a refusal.
  void set_updater(std::shared_ptr<UpdaterPort> updater);

  // Answers one "plugin:" call, at once or later on the main thread. Called
  // on the main thread, as everything else here.
  void call(const std::string& name, const nlohmann::json& args, app::Reply reply);

  // Whether the page listens to the event, so that the host sends it.
  bool listening(std::string_view event) const;
  // The page was replaced by another load: its listeners are gone.
  void forget_listeners();

  // The drops of local files the window took, until the page reads them.
  dropped::Drops& drops() { return drops_; }

  // The commands of the table.
  app::Answer listen(const app::Args& a);
  app::Answer unlisten(const app::Args& a);
  app::Answer open_url(const app::Args& a);
  app::Answer reveal(const app::Args& a);
  app::Answer tray_icon_shown();
  app::Answer take_drops();
  app::Answer read_dropped(const app::Args& a);
  void check_update(app::Reply& reply);
  void install_update(const app::Args& a, app::Reply& reply);
  void restart(app::Reply& reply);

 private:
  // Runs the updater's network wait on a worker, answered on the main thread.
  void off_main(std::function<app::Answer(UpdaterPort&)> work, app::Reply& reply);

  shell::Shell& shell_;
  std::shared_ptr<UpdaterPort> updater_;
  std::map<std::uint64_t, std::string> listeners_;  // listener id -> event
  dropped::Drops drops_;
  std::vector<app::Reply> restarting_;  // restart calls, never answered
  std::uint64_t next_listener_ = 1;
};

// The page's one way in: "plugin:" names go to the router, every other name
// to the command dispatcher; a name that is neither is rejected with
// "Command {name} not found". Called on the main thread.
void invoke(app::Shared& shared, Router& router, const std::string& name, const nlohmann::json& args,
            app::Reply reply);
// The same for a call read from the page's text (app::read_call): arguments
// that repeat a key are refused for a command and a "plugin:" name alike.
void invoke(app::Shared& shared, Router& router, const app::Call& call, app::Reply reply);

}  // namespace korvanel::plugins
