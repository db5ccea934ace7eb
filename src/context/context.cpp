/*
 * Fills one Context from constants and build settings, checking the version and the development
 * address on the way, so that a caller gets either a complete value or an error.
 */
#include "context/context.hpp"

#include <charconv>

#include "base/version.hpp"
#include "update/build_settings.hpp"  // the update host and key, build settings

namespace korvanel::context {

namespace {

constexpr const char* kDevServer = "http://127.0.0.1:1420";

// The whole text must be a number from 1 to 65535: the end check refuses "1420/", and a value too
// large for unsigned is reported through ec.
bool is_port(std::string_view s) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size() && value > 0 && value < 65536;
}

}  // namespace

Result<Context> build() {
  Context c;
  c.identity.product_name = "Korvanel";
  c.identity.version = app_version();
  auto semver = update::parse_version(c.identity.version);
  if (!semver) return err("the version \"" + c.identity.version + "\" is not a semantic version");
  c.identity.semver = std::move(*semver);
  c.identity.identifier = kApplicationId;
  c.identity.description = "Korvanel - hand it a video link, get organised Markdown notes in your own vault";
  c.identity.authors = "Brackwend Studio";
  c.identity.short_name = "korvanel";

  c.window.label = "main";
  c.window.content = "index.html";
  c.window.title = c.identity.product_name;
  c.window.width = 900;
  c.window.height = 680;
  c.window.min_width = 640;
  c.window.min_height = 480;

  c.updater.endpoints = {std::string("https://") + KORVANEL_UPDATE_HOST + "/updates/latest.json"};
  c.updater.pubkey = KORVANEL_UPDATE_PUBKEY;

  c.dev_url = kDevServer;
  if (c.dev_url.rfind("http://127.0.0.1:", 0) != 0 || !is_port(c.dev_url.substr(17)))
    return err("the development address \"" + c.dev_url + "\" is not a loopback address with a port");

  c.default_window_icon = kWindowIcon;
  // Only the table's address is kept, so the table must outlive the Context.
  c.assets = &assets::all();
  return c;
}

}  // namespace korvanel::context
