// The update manifest served at "/updates/latest.json": a JSON object of our
// own format.
//
//   {
//     "version": "0.6.0",                      semantic version, required
//     "date": "2025-06-01T12:00:00Z",          optional text
//     "notes": "What changed in this version", optional text
//     "platforms": {                           required object
//       "linux-x86_64": {
//         "url": "https://<update host>/releases/0.6.0/korvanel-linux-x86_64",
//         "size": 18734512,                    bytes, 1 to 512 MiB
//         "signature": "untrusted comment: ...\n...\ntrusted comment: ...\n...\n"
//       }
//     }
//   }
//
// The package is the program file itself; "signature" is the whole text of
// its minisign signature file, whose trusted comment holds "version:<version>"
// and "file:korvanel-<platform>" among its tab-separated fields. Members not
// named here are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "update/minisign.hpp"
#include "update/version.hpp"

namespace korvanel::update {

inline constexpr std::uint64_t kMaxPackageBytes = 512ull << 20;
inline constexpr std::size_t kMaxManifestBytes = 1u << 20;

// The manifest's name for the platform this program was built for.
std::string_view this_platform();

// The name a package for `platform` is signed under: "korvanel-linux-x86_64".
std::string package_file_name(std::string_view platform);

struct Package {
  std::string file_name;  // the name its signature must give, when it names one
  std::string url;
  std::uint64_t size = 0;
  minisign::Signature signature;
};

struct Manifest {
  std::string version;
  Version parsed_version;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::optional<Package> package;  // this platform's; none when not offered for it
  nlohmann::json raw;
};

// Reads a manifest and the entry of `platform`; the error says what is wrong.
Result<Manifest> parse_manifest(std::string_view body, std::string_view platform = this_platform());

// Checks downloaded package bytes against the entry: the announced size, the
// signature by `key`, the version named in the signed trusted comment equal
// to the offered `version` (the manifest itself is not signed), and the file
// it names, when it names one, the entry's platform's (so that another
// platform's build of the same version is refused).
Status check_package(const minisign::PublicKey& key, const Package& package, std::string_view version,
                     std::string_view bytes);

}  // namespace korvanel::update
