// The update site of korvanel-fake-services: the fake https site with a
// signing key made at start, scripted to offer a version, serve a tampered
// package, be down, or hold a request until released.
#pragma once

#include <httplib.h>

#include <string>

#include <nlohmann/json.hpp>

namespace korvanel::testing {

// Adds the site's control routes under /update to `ctl` and answers what the
// test starting the fakes needs to know: {"update": origin,
// "update_certificate": the PEM text to trust for it, "update_pubkey": the key
// packages are signed with, in the form of the updater's build setting}. The
// site lives as long as the process.
//
//   POST /update/offer {version, tampered?, notes?}  the manifest offers `version`;
//        tampered: the package served differs from the one signed
//   POST /update/down      every request answers 503 until the next offer
//   POST /update/hold {what?: "manifest" | "package"}  the next request for the
//        manifest (by default) or the package last offered waits for release
//   POST /update/release   lets a held request go on
//   GET  /update/requests  the paths asked for, in order
nlohmann::json serve_update_site(httplib::Server& ctl);

}  // namespace korvanel::testing
