// The GTK shell: the application handle of the desktop application. It owns
// the GtkApplication, the one window "main" with its web view, and the tray
// icon, and serves the page's calls through the shared router.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/plugins.hpp"
#include "context/context.hpp"

namespace korvanel::shell {

struct Options {
  bool automation = false;  // driven by WebDriver: automation allowed, the view's close quits
  bool dev_server = false;  // the page from the development server instead of the asset table
  std::vector<std::string> args;  // the other arguments, in order
};

class GtkShell final : public app::App {
 public:
  GtkShell(GtkApplication* application, Options options);
  // The application context, once built; before it, the shell has no window
  // and serves no page call.
  void adopt_context(const context::Context& ctx);

  void emit(std::string_view event) override;
  void post_to_main(std::function<void()> fn) override;
  Status open_url(const std::string& url) override;
  Status open_path(const std::string& path) override;
  Status reveal_path(const std::string& path) override;
  Result<std::optional<std::string>> pick_folder(const std::string& title, const std::string& start_dir) override;
  void tray_refresh() override;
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

  // The tray icons by id (the shell keeps "korvanel" for the whole run).
  std::map<std::string, GObject*>& tray_icons() { return tray_icons_; }

  // The origin whose page is served the page's calls ("korvanel://app").
  std::string page_origin() const;

 private:
  GtkApplication* application_;
  Options options_;
  const context::Context* ctx_ = nullptr;
  std::optional<plugins::Router> router_;
  std::thread::id main_thread_;
  std::map<std::string, GtkWindow*> windows_;
  WebKitWebView* main_view_ = nullptr;
  std::map<std::string, GObject*> tray_icons_;
};

}  // namespace korvanel::shell
