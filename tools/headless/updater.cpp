/*
 * Builds the updater from the environment and turns down installs and restarts while no target is
 * named. Checks and installs are passed on to the wrapped updater; a restart only adds the target
 * to a list that restarts() hands out.
 */
#include "updater.hpp"

#include <cstdlib>

#include "base/endpoints.hpp"

namespace korvanel::headless {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

constexpr const char* kNoInstall =
    "this headless host installs no update: KORVANEL_TEST_UPDATE_TARGET names no file to replace";
constexpr const char* kNoRestart =
    "this headless host restarts nothing: KORVANEL_TEST_UPDATE_TARGET names no program";

}  // namespace

std::shared_ptr<HeadlessUpdater> HeadlessUpdater::from_environment(const context::Context& ctx) {
  if (endpoints::current().update_origin.empty()) return nullptr;
  update::Settings s;
  // Takes the first configured endpoint, so the context's list must not be empty here.
  s.manifest_url = ctx.updater.endpoints.front();
  const std::string key = env("KORVANEL_TEST_UPDATE_PUBKEY");
  s.public_key = key.empty() ? ctx.updater.pubkey : key;
  s.current_version = ctx.identity.version;
  // Never this host's own file: an empty program refuses installation.
  s.program = env("KORVANEL_TEST_UPDATE_TARGET");
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<HeadlessUpdater>(new HeadlessUpdater(std::move(s)));
}

// The settings are copied into updater_, not moved, because target_ is initialised after it and
// still reads settings.program.
HeadlessUpdater::HeadlessUpdater(update::Settings settings)
    : updater_(settings), target_(settings.program.string()) {}

Result<nlohmann::ordered_json> HeadlessUpdater::check() { return updater_.check(); }

Status HeadlessUpdater::download_and_install(std::uint64_t rid) {
  if (target_.empty()) return err(kNoInstall);
  return updater_.download_and_install(rid);
}

std::optional<std::string> HeadlessUpdater::restart() {
  if (target_.empty()) return std::string(kNoRestart);
  std::lock_guard lock(mu_);
  restarts_.push_back(target_);
  return std::nullopt;
}

std::vector<std::string> HeadlessUpdater::restarts() const {
  // Copied under the lock, so the HTTP handler for /test/restarts can read while a restart is
  // being recorded.
  std::lock_guard lock(mu_);
  return restarts_;
}

}  // namespace korvanel::headless
