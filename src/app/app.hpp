// The application handle: everything below the shell reaches the shell only
// through this interface. Two implementations exist: the GTK shell and the
// headless host (and a recording fake in tests).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "base/result.hpp"

namespace korvanel::app {

class App {
 public:
  virtual ~App() = default;

  // Registry of shared objects by type. Objects live until the process ends.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(registry_mu_);
    auto it = registry_.find(std::type_index(typeid(T)));
    return it == registry_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  template <class T>
  void put(std::shared_ptr<T> object) {
    std::lock_guard lock(registry_mu_);
    registry_[std::type_index(typeid(T))] = std::move(object);
  }

  // Sends an event without payload to the page ("files-opened", "link-sent").
  // Safe from any thread; never waits for the page.
  virtual void emit(std::string_view event) = 0;

  // Runs fn on the main thread, later. Safe from any thread.
  virtual void post_to_main(std::function<void()> fn) = 0;

  // The opener. Each answers nothing on success or the platform's own error text.
  virtual Status open_url(const std::string& url) = 0;
  virtual Status open_path(const std::string& path) = 0;
  virtual Status reveal_path(const std::string& path) = 0;

  // Shows the system folder picker (on the main thread), titled `title` and
  // opened at `start_dir` when not empty, and waits for the answer. Must not be
  // called on the main thread. Nothing when the user cancels; an error text when
  // the panel cannot be shown.
  virtual Result<std::optional<std::string>> pick_folder(const std::string& title,
                                                         const std::string& start_dir) = 0;

  // Rebuilds the tray menu and tooltip in the current interface language.
  virtual void tray_refresh() = 0;

  // Shows and focuses the main window (no-op without one).
  virtual void show_window() {}

 private:
  mutable std::mutex registry_mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> registry_;
};

}  // namespace korvanel::app
