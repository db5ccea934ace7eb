#include "update_site.hpp"

#include <unistd.h>

#include <ctime>
#include <mutex>
#include <stdexcept>

#include "base/files.hpp"
#include "base/net.hpp"
#include "fakes/fake_update_site.hpp"
#include "sign.hpp"
#include "update/manifest.hpp"
#include "update/updater.hpp"
#include "control.hpp"

namespace korvanel::testing {

namespace {

using nlohmann::json;

constexpr const char* kManifestPath = "/updates/latest.json";

// A small program, so that the file an installation writes is one.
std::string package_of(const std::string& version) {
  return "#!/bin/sh\n# Korvanel " + version + ", a test package\necho korvanel " + version + "\n";
}

class Site {
 public:
  FakeUpdateSite https;
  update::signing::KeyPair key = update::signing::generate_key_pair();
  Holds holds;

  // The package path last offered; empty before the first offer.
  std::string package_path() {
    std::lock_guard lock(mu_);
    return package_path_;
  }

  void offer(const std::string& version, bool tampered, const std::string& notes) {
    namespace signing = update::signing;
    const std::string platform(update::this_platform());
    const std::string name = update::package_file_name(platform);
    const std::string package = package_of(version);
    const std::string path = "/releases/" + version + "/" + name;
    // The manifest names the package on the built-in update host; the
    // updater reaches it through the test origin.
    const std::string host = net::host_of(update::built_in_settings().manifest_url);
    signing::ManifestInput m;
    m.version = version;
    m.date = signing::rfc3339_utc(std::time(nullptr));
    m.notes = notes;
    m.platform = platform;
    m.url = "https://" + host + path;
    m.size = package.size();
    m.signature = signing::sign(key.secret_key, package,
                                signing::trusted_comment(name, version, std::time(nullptr)));
    auto manifest = signing::manifest_text(m);
    if (!manifest) throw std::runtime_error(manifest.error());
    std::string served = package;
    if (tampered) served[served.size() - 2] ^= 0x20;  // same size, other bytes
    std::lock_guard lock(mu_);
    package_path_ = path;
    https.serve(package_path_, served);
    https.serve(kManifestPath, *manifest);
  }

  void down() {
    std::lock_guard lock(mu_);
    https.serve(kManifestPath, "Service Unavailable", 503);
    if (!package_path_.empty()) https.serve(package_path_, "Service Unavailable", 503);
  }

 private:
  std::mutex mu_;  // one script change at a time
  std::string package_path_;
};

}  // namespace

json serve_update_site(httplib::Server& ctl) {
  static Site site;
  site.https.before_answer([](const std::string& path) { site.holds.pass(path); });

  auto post = [&ctl](const std::string& path, std::function<void(const json&)> fn) { post_json(ctl, path, fn); };
  post("/update/offer", [](const json& b) {
    site.offer(b.at("version").get<std::string>(), b.value("tampered", false),
               b.value("notes", std::string("What changed.")));
  });
  post("/update/down", [](const json&) { site.down(); });
  post("/update/hold", [](const json& b) {
    const std::string what = b.value("what", std::string("manifest"));
    if (what != "manifest" && what != "package") throw std::runtime_error("\"what\" is manifest or package");
    const std::string path = what == "manifest" ? kManifestPath : site.package_path();
    if (path.empty()) throw std::runtime_error("no package is offered yet");
    site.holds.hold(path);
  });
  post("/update/release", [](const json&) { site.holds.release(); });
  ctl.Get("/update/requests", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(json(site.https.requested()).dump(), "application/json");
  });

  // This process ends by a kill, which runs no destructor: the certificate
  // file is removed now, and its text handed over for the test to keep with
  // its own files.
  auto certificate = files::read_file(site.https.ca_file());
  if (!certificate) throw std::runtime_error("the update site's certificate: " + certificate.error().text);
  ::unlink(site.https.ca_file().c_str());
  return {{"update", site.https.origin()},
          {"update_certificate", *certificate},
          {"update_pubkey", update::signing::embedded_public_key(site.key.public_key)}};
}

}  // namespace korvanel::testing
