/*
 * Connects the router's updater interface to update::Updater: SiteUpdater owns one and forwards
 * each call to it. make_updater starts from the built-in settings and replaces the manifest
 * address, public key and current version with those of the application context.
 */
#include "app/site_updater.hpp"

#include "update/updater.hpp"

namespace korvanel::app {

namespace {

class SiteUpdater final : public plugins::UpdaterPort {
 public:
  explicit SiteUpdater(update::Settings settings) : updater_(std::move(settings)) {}
  Result<nlohmann::ordered_json> check() override { return updater_.check(); }
  Status download_and_install(std::uint64_t rid) override { return updater_.download_and_install(rid); }
  std::optional<std::string> restart() override { return updater_.restart(); }

 private:
  update::Updater updater_;
};

}  // namespace

std::shared_ptr<plugins::UpdaterPort> make_updater(const context::Context& ctx) {
  update::Settings settings = update::built_in_settings();
  // Only the first endpoint is used, and front() requires the list not to be empty.
  settings.manifest_url = ctx.updater.endpoints.front();
  settings.public_key = ctx.updater.pubkey;
  settings.current_version = ctx.identity.version;
  return std::make_shared<SiteUpdater>(std::move(settings));
}

}  // namespace korvanel::app
