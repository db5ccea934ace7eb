// The self-updater behind the page's "plugin:updater|check",
// "plugin:updater|download_and_install" and "plugin:process|restart": asks the
// update site for its manifest, holds a newer version's update under a number
// for the page, installs it after checking its signature, and restarts.
// Thread-safe; check and install block on the network, so callers run them
// off the main thread.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "update/manifest.hpp"

namespace korvanel::update {

struct Settings {
  std::string manifest_url;     // "https://<update host>/updates/latest.json"
  std::string public_key;       // Base64 text of a minisign public-key file
  std::string current_version;  // the running program's version
  std::filesystem::path program;  // the running program's file
  std::filesystem::path dpkg_info = "/var/lib/dpkg/info";  // where dpkg lists installed files
};

// The build's update site, key and version, and the running program's file.
// Called at start-up, before anything can replace that file.
Settings built_in_settings();

class Updater {
 public:
  explicit Updater(Settings settings);

  // Null when the site offers nothing newer for this platform, else the
  // update record {rid, currentVersion, version, date, body, rawJson}; the
  // update is held under `rid` for download_and_install. An error when the
  // site cannot be asked or its answer is refused.
  Result<nlohmann::ordered_json> check();

  // Installs the update held under rid in place of the program; refuses
  // before downloading when this copy cannot be replaced.
  Status download_and_install(std::uint64_t rid);

  // Starts the program's file again (the new version after an install); comes
  // back only when that fails, with the reason.
  std::string restart();

 private:
  struct Held {
    std::uint64_t rid;
    std::string version;
    std::string url;  // the package address to fetch (test origin applied)
    Package package;
  };

  std::string ca_file() const;

  Settings settings_;
  std::mutex mu_;  // guards next_rid_ and held_
  std::uint64_t next_rid_ = 1;
  std::deque<Held> held_;
  std::mutex install_mu_;  // one installation at a time
};

}  // namespace korvanel::update
