// The update manifest as the update site serves it: read for this platform,
// an entry read checked as an installation would check a package of its
// announced size, and the update record's copy of the manifest written out
// as the page receives it.
#include <string>

#include <nlohmann/json.hpp>

#include "support/fuzz_input.hpp"
#include "update/manifest.hpp"

using namespace korvanel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto manifest = update::parse_manifest(fuzz::text_of(data, size), "linux-x86_64");
  if (!manifest) return 0;
  if (const auto& package = manifest->package; package && package->size <= 4096) {
    const update::minisign::PublicKey key{package->signature.key_id, {}};
    (void)update::check_package(key, *package, manifest->version, std::string(package->size, 'p'));
  }
  (void)nlohmann::ordered_json(manifest->raw).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
