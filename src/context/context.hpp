// The application context: everything the shell is given at build time and
// never changes while the program runs. Pure data, built once at start-up
// before the application object exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "context/assets.hpp"
#include "base/result.hpp"
#include "context/window_icon.hpp"
#include "update/version.hpp"

namespace korvanel::context {

// Names the data directories, the single running instance and the desktop
// entry. Known before the rest of the context is built: the shell registers
// the instance under it first of all.
inline constexpr const char* kApplicationId = "studio.brackwend.korvanel";

struct Identity {
  std::string product_name;  // also the window title
  std::string version;
  update::Version semver;  // the version parsed; the self-updater compares with it
  std::string identifier;  // names the data directories and the single instance
  std::string description;
  std::string authors;
  std::string short_name;  // the executable's name
};

// The window the shell opens at start. What is not here is left as GTK and
// WebKit have it: maximizable, minimizable and closable, shown and focused,
// with the system's frame and shadow, not transparent nor kept on top, in the
// system's colour theme, with drops reaching the page and no zoom shortcuts;
// the shell keeps the web view's storage in the user's data folder.
struct Window {
  std::string label;  // the only window, the one the page's plugins serve
  std::string content;  // the asset shown at start
  std::string title;
  int width = 0, height = 0;          // size at start, logical pixels
  int min_width = 0, min_height = 0;  // no maximum
  bool resizable = true;
  bool decorations = true;
};

struct Updater {
  std::vector<std::string> endpoints;  // exactly one: https://<host>/updates/latest.json
  std::string pubkey;                  // Base64 of a minisign public-key file
};

struct Context {
  Identity identity;
  Window window;
  Updater updater;
  // The development server the window may load instead of the asset table
  // (only when asked for on the command line).
  std::string dev_url;
  std::optional<RawIcon> default_window_icon;
  const std::vector<assets::Asset>* assets = nullptr;
};

// Builds the whole context; fails only when one of its fixed texts (version,
// development address) does not parse. The plugin commands granted to the
// window are the router's table (app/plugins.hpp).
Result<Context> build();

}  // namespace korvanel::context
