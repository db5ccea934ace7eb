// The shell port: the few services the back end asks of the desktop shell
// around it. The GTK shell and the headless host implement it, and tests use
// a recording fake; code below the shell takes it only where it needs one of
// these services.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace korvanel::shell {

class Shell {
 public:
  virtual ~Shell() = default;

  // Sends an event without payload to the page ("files-opened",
  // "files-dropped", "link-sent", "tray-host-changed").
  // Safe from any thread; never waits for the page.
  virtual void emit(std::string_view event) = 0;

  // Runs fn on the main thread, later. Safe from any thread.
  virtual void post_to_main(std::function<void()> fn) = 0;

  // Opens an address with its default application: nothing on success, else
  // the platform's own error text.
  virtual Status open_url(const std::string& url) = 0;
  // Opens a file with its default application.
  virtual Status open_path(const std::string& path) = 0;
  // Shows a file in the file manager.
  virtual Status reveal_path(const std::string& path) = 0;

  // The system folder panel, titled `title` and opened at `start_dir` when
  // not empty; waits for the answer. Runs the panel on the main thread, so it
  // must not be called there. Nothing when the user cancels; an error text
  // when the panel cannot be shown.
  virtual Result<std::optional<std::string>> pick_folder(const std::string& title,
                                                         const std::string& start_dir) = 0;

  // Rebuilds the tray menu and tooltip in the current interface language.
  virtual void tray_refresh() = 0;

  // Whether a tray host shows the tray icon now. While none does, a close
  // request minimises the window instead of hiding it; each change is sent
  // to the page as the event "tray-host-changed".
  virtual bool tray_shown() = 0;

  // Shows and focuses the main window (nothing when there is none).
  virtual void show_window() = 0;
};

}  // namespace korvanel::shell
