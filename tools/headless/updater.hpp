// The headless host's self-updater: the application's own updater, pointed by
// the environment at a fake update site and at a scratch copy of a program,
// so that page tests install real signed packages without this host ever
// replacing its own file. A restart is recorded, never done.
//
// Environment (read by this tool alone):
//   KORVANEL_TEST_UPDATE_ORIGIN   the update site; without it there is no updater
//   KORVANEL_TEST_UPDATE_CA_FILE  certificates trusted for that site (read by main)
//   KORVANEL_TEST_UPDATE_PUBKEY   the key packages are verified with, in the form
//                                 of the build setting; the built-in key when unset
//   KORVANEL_TEST_UPDATE_TARGET   the file an installation replaces; without it
//                                 installations are refused
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/plugins.hpp"
#include "context/context.hpp"
#include "update/updater.hpp"

namespace korvanel::headless {

class HeadlessUpdater final : public plugins::UpdaterPort {
 public:
  // None when the environment names no update site: the host then never
  // reaches the real one, and the updater's commands are refused.
  static std::shared_ptr<HeadlessUpdater> from_environment(const context::Context& ctx);

  Result<nlohmann::ordered_json> check() override;
  Status download_and_install(std::uint64_t rid) override;
  // Records the program a restart would start; answers none, as a restart
  // that works never comes back.
  std::optional<std::string> restart() override;

  // The programs a restart was asked to start, in order.
  std::vector<std::string> restarts() const;

 private:
  explicit HeadlessUpdater(update::Settings settings);

  update::Updater updater_;
  std::string target_;
  mutable std::mutex mu_;
  std::vector<std::string> restarts_;
};

}  // namespace korvanel::headless
