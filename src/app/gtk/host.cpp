/*
 * Keeps the host's windows and moves work onto the main thread, which is whichever thread
 * constructed the host. Other threads queue closures on the GLib main loop, either without waiting
 * or blocking until theirs has run. The context must be adopted before a window is set, because
 * its label decides which view is the main one.
 */
#include "app/gtk/host.hpp"

#include <exception>
#include <future>

#include "base/diag.hpp"

namespace korvanel::gtk {

Host::Host(GtkApplication* application, Options options)
    : application_(application), options_(std::move(options)), main_thread_(std::this_thread::get_id()) {}

void Host::adopt_context(const context::Context& ctx) {
  ctx_ = &ctx;
  router_.emplace(*this);
}

// An idle source owns the closure and its deleter frees it, so nothing leaks
// even when the loop ends before the source runs.
void Host::post_to_main(std::function<void()> fn) {
  using Fn = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        // An exception must not unwind through GLib's C frames, so it is logged here and the loop
        // carries on.
        try {
          (*static_cast<Fn*>(data))();
        } catch (const std::exception& e) {
          diag::line(std::string("main-thread work failed: ") + e.what());
        }
        return G_SOURCE_REMOVE;
      },
      new Fn(std::move(fn)), [](gpointer data) { delete static_cast<Fn*>(data); });
}

void Host::run_on_main(const std::function<void()>& fn) {
  // Queuing and then waiting on the main thread would block the very loop that has to run fn.
  if (on_main_thread()) return fn();
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post_to_main([&fn, done] {
    fn();
    done->set_value();
  });
  finished.wait();
}

GtkWindow* Host::window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void Host::set_window(const std::string& label, GtkWindow* window, WebKitWebView* view) {
  windows_[label] = window;
  if (label == ctx_->window.label) main_view_ = view;
}

std::string Host::page_origin() const {
  return options_.dev_server ? ctx_->dev_url : std::string("korvanel://app");
}

}  // namespace korvanel::gtk
