/*
 * Takes an update from the site's manifest to an installed program file in two steps that the page
 * starts separately. check() fetches and parses the manifest and, for a newer version, stores what
 * an install needs under a fresh number; download_and_install() looks that number up, so a check
 * must come first. One mutex guards the held list and the counter, while a second spans a whole
 * installation, so checks can go on during a download.
 */
#include "update/updater.hpp"

#include "base/endpoints.hpp"
#include "base/net.hpp"
#include "base/version.hpp"
#include "update/build_settings.hpp"  // generated
#include "update/fetch.hpp"
#include "update/install.hpp"
#include "update/restart.hpp"

namespace korvanel::update {

namespace {

// The page holds the record of its latest check; a few older ones stay
// installable for a page that has not yet seen the newest answer, and the
// list never grows with the 24-hour checks of a long-running program.
constexpr std::size_t kHeldUpdates = 8;

Result<std::string> fetch_manifest(const std::string& url, const std::string& ca_file) {
  if (!net::is_https_url(url)) return err("the update address is not an https address: " + url);
  std::string body;
  // Chunks collect in `body`, which is handed on only after the size, transport and status tests
  // below have passed.
  const auto f = fetch_from_site(url, ca_file, kMaxManifestBytes, [&](std::string_view chunk) {
    body.append(chunk);
    return true;
  });
  if (f.too_large) return err("the update manifest is larger than 1 MiB");
  if (f.error) return err("the update site could not be reached: " + f.error->display());
  if (f.status != 200) return err("the update site answered " + net::status_text(f.status));
  return body;
}

}  // namespace

Settings built_in_settings() {
  Settings s;
  s.manifest_url = "https://" KORVANEL_UPDATE_HOST "/updates/latest.json";
  s.public_key = KORVANEL_UPDATE_PUBKEY;
  s.current_version = app_version();
  s.program = running_program();
  return s;
}

Updater::Updater(Settings settings) : settings_(std::move(settings)) {}

std::string Updater::ca_file() const { return endpoints::current().update_ca_file; }

Result<nlohmann::ordered_json> Updater::check() {
  // Read once, so the manifest address and the package address get the same origin.
  const std::string origin = endpoints::current().update_origin;
  auto body = fetch_manifest(endpoints::apply(origin, settings_.manifest_url), ca_file());
  if (!body) return err(body.error());
  auto manifest = parse_manifest(*body);
  if (!manifest) return err(manifest.error());
  const auto current = parse_version(settings_.current_version);
  if (!current) return err("the running version " + settings_.current_version + " is not a semantic version");
  // A default-made JSON value is null. An equal version counts as nothing new: 0.6.0+b2 against
  // 0.6.0 compares as 0.
  if (!manifest->package || compare(manifest->parsed_version, *current) <= 0) return nlohmann::ordered_json();
  // Packages come from the update site itself, never from a host the
  // manifest alone names.
  if (net::host_of(manifest->package->url) != net::host_of(settings_.manifest_url))
    return err("the update manifest names a package on another host: " + manifest->package->url);

  Held held{0, manifest->version, endpoints::apply(origin, manifest->package->url), *manifest->package};
  {
    std::lock_guard lock(mu_);
    held.rid = next_rid_++;
    held_.push_back(held);
    // With eight updates held, a ninth drops the oldest, so number 1 stops being installable; the
    // counter only rises, so no later update takes over its number.
    if (held_.size() > kHeldUpdates) held_.pop_front();
  }
  nlohmann::ordered_json record;
  record["rid"] = held.rid;
  record["currentVersion"] = settings_.current_version;
  record["version"] = manifest->version;
  record["date"] = manifest->date ? nlohmann::ordered_json(*manifest->date) : nlohmann::ordered_json();
  record["body"] = manifest->notes ? nlohmann::ordered_json(*manifest->notes) : nlohmann::ordered_json();
  record["rawJson"] = manifest->raw;
  return record;
}

Status Updater::download_and_install(std::uint64_t rid) {
  // A copy taken under the lock stays valid if check() drops the entry during the download.
  // Installing does not remove the entry, so a failed attempt can be repeated under the same
  // number while it is held.
  std::optional<Held> held;
  {
    std::lock_guard lock(mu_);
    for (const auto& h : held_)
      if (h.rid == rid) held = h;
  }
  if (!held) return err("no update is held under number " + std::to_string(rid) + "; check for updates again");
  // Does not wait: a second call during an installation gets the error at once. The lock lasts
  // until install_package() has returned.
  std::unique_lock installing(install_mu_, std::try_to_lock);
  if (!installing) return err("an update is already being installed");
  auto key = minisign::parse_embedded_public_key(settings_.public_key);
  if (!key) return err("the program's update key is not valid: " + key.error());
  if (auto why = replace_refusal(settings_.program, settings_.dpkg_info)) return err(*why);
  InstallRequest request;
  request.url = held->url;
  request.package = held->package;
  request.key = *key;
  request.version = held->version;
  request.program = settings_.program;
  request.ca_file = ca_file();
  return install_package(request);
}

std::string Updater::restart() { return restart_program(settings_.program); }

}  // namespace korvanel::update
