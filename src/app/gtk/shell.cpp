/*
 * Keeps the state shared by the window, tray and page code, and brings work from other threads to
 * the GTK main thread. Events and closures are queued as idle sources; run_on_main adds a wait for
 * the result.
 */
#include "app/gtk/shell.hpp"

#include <exception>
#include <future>

#include "app/gtk/page_seam.hpp"
#include "app/gtk/tray.hpp"
#include "base/diag.hpp"

namespace korvanel::shell {

// The constructing thread is recorded as the main one, so construct this on the thread that runs
// the loop.
GtkShell::GtkShell(GtkApplication* application, Options options)
    : application_(application), options_(std::move(options)), main_thread_(std::this_thread::get_id()) {}

// Only the address is kept, so ctx must outlive the shell. context(), router(), set_window and a
// development-server page_origin need this call first.
void GtkShell::adopt_context(const context::Context& ctx) {
  ctx_ = &ctx;
  router_.emplace(*this, ctx.granted);
}

void GtkShell::emit(std::string_view event) {
  post_to_main([this, e = std::string(event)] { send_event(*this, e); });
}

// As webview's GTK back end does it: an idle source owning the closure, freed
// by the source's deleter even when the loop ends before it runs.
void GtkShell::post_to_main(std::function<void()> fn) {
  using Fn = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        // An exception must not unwind through GLib's C frames.
        try {
          (*static_cast<Fn*>(data))();
        } catch (const std::exception& e) {
          diag::line(std::string("main-thread work failed: ") + e.what());
        }
        return G_SOURCE_REMOVE;
      },
      new Fn(std::move(fn)), [](gpointer data) { delete static_cast<Fn*>(data); });
}

void GtkShell::run_on_main(const std::function<void()>& fn) {
  // Waiting here on the main thread would block the very loop that has to run the closure.
  if (on_main_thread()) return fn();
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  // Capturing fn by reference works because the caller stays blocked until it has run.
  post_to_main([&fn, done] {
    fn();
    done->set_value();
  });
  finished.wait();
}

GtkWindow* GtkShell::window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void GtkShell::set_window(const std::string& label, GtkWindow* window, WebKitWebView* view) {
  windows_[label] = window;
  if (label == ctx_->window.label) main_view_ = view;
}

std::string GtkShell::page_origin() const {
  return options_.dev_server ? ctx_->dev_url : std::string("korvanel://app");
}

void GtkShell::tray_refresh() { tray::refresh(*this); }

void GtkShell::show_window() { tray::show_window(*this); }

}  // namespace korvanel::shell
