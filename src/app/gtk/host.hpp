// The GTK host: the desktop application's implementation of the shell port.
// It owns the GtkApplication, the one window "main" with its web view, and
// the tray icon, and serves the page's calls through the shared router.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <string>
#include <thread>

#include "app/plugins.hpp"
#include "app/shared.hpp"
#include "context/context.hpp"
#include "shell/shell.hpp"

namespace korvanel::gtk {

struct Options {
  bool automation = false;  // driven by WebDriver: automation allowed, the view's close quits
  bool dev_server = false;  // the page from the development server instead of the asset table
  std::vector<std::string> args;  // the other arguments, in order
};

class Host final : public shell::Shell {
 public:
  Host(GtkApplication* application, Options options);
  // The application context, once built; before it, the host has no window
  // and serves no page call.
  void adopt_context(const context::Context& ctx);
  // The shared objects, made by start-up over this host.
  void adopt_shared(app::Shared& shared) { shared_ = &shared; }
  app::Shared& shared() { return *shared_; }

  // emit is defined with the page seam (page_seam.cpp), tray_refresh,
  // tray_shown and show_window with the tray (tray.cpp), so that those files
  // depend on the host and not the other way round.
  void emit(std::string_view event) override;
  void post_to_main(std::function<void()> fn) override;
  Status open_url(const std::string& url) override;
  Status open_path(const std::string& path) override;
  Status reveal_path(const std::string& path) override;
  Result<std::optional<std::string>> pick_folder(const std::string& title, const std::string& start_dir) override;
  void tray_refresh() override;
  bool tray_shown() override;
  void show_window() override;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Runs fn on the main thread and waits for it (at once when called there).
  void run_on_main(const std::function<void()>& fn);

  GtkApplication* application() const { return application_; }
  const context::Context& context() const { return *ctx_; }
  const Options& options() const { return options_; }
  plugins::Router& router() { return *router_; }

  // The window by label ("main"), or nullptr before it exists.
  GtkWindow* window(const std::string& label) const;
  void set_window(const std::string& label, GtkWindow* window, WebKitWebView* view);
  WebKitWebView* main_view() const { return main_view_; }

  // The tray icons by id (the host keeps "korvanel" for the whole run).
  std::map<std::string, GObject*>& tray_icons() { return tray_icons_; }

  // The origin whose page is served the page's calls ("korvanel://app").
  std::string page_origin() const;

 private:
  GtkApplication* application_;
  Options options_;
  const context::Context* ctx_ = nullptr;
  app::Shared* shared_ = nullptr;
  std::optional<plugins::Router> router_;
  std::thread::id main_thread_;
  std::map<std::string, GtkWindow*> windows_;
  WebKitWebView* main_view_ = nullptr;
  std::map<std::string, GObject*> tray_icons_;
};

}  // namespace korvanel::gtk
