// The updater's costs for packages of release size: checking a signature in
// both forms, and a whole installation (https download from a site on
// 127.0.0.1, verification, atomic replacement) of a program file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "base/endpoints.hpp"
#include "base/files.hpp"
#include "fakes/fake_update_site.hpp"
#include "sign.hpp"
#include "update/updater.hpp"

namespace {

using namespace korvanel;
using namespace korvanel::update;

// The fill is fixed arithmetic, so every run gets the same bytes: i = 1 gives 2654435761 >> 13 =
// 324027, whose low byte is 187.
std::string package_of(std::int64_t mib) {
  std::string bytes(static_cast<std::size_t>(mib) << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  return bytes;
}

// The second argument picks the signature form, 1 for prehashed and 0 for legacy. Key generation,
// signing and parsing come before the loop, so only verification is timed.
void BM_VerifySignature(benchmark::State& state) {
  const auto form = state.range(1) ? signing::Form::prehashed : signing::Form::legacy;
  const auto pair = signing::generate_key_pair();
  const std::string package = package_of(state.range(0));
  const auto sig = *minisign::parse_signature(signing::sign(pair.secret_key, package, "version:0.6.0", form));
  for (auto _ : state) benchmark::DoNotOptimize(minisign::verify(pair.public_key, sig, package).ok());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.size()));
  state.SetLabel(form == signing::Form::prehashed ? "ED" : "Ed");
}
BENCHMARK(BM_VerifySignature)->ArgsProduct({{8, 64}, {1, 0}})->Unit(benchmark::kMillisecond);

void BM_CheckAndInstall(benchmark::State& state) {
  testing::FakeUpdateSite site;
  const auto pair = signing::generate_key_pair();
  const std::string package = package_of(state.range(0));
  const std::string url = built_in_settings().manifest_url;
  const nlohmann::json manifest = {
      {"version", "0.6.0"},
      {"platforms",
       {{std::string(this_platform()),
         {{"url", url.substr(0, url.find('/', 8)) + "/releases/korvanel"},
          {"size", package.size()},
          {"signature", signing::sign(pair.secret_key, package, "version:0.6.0")}}}}}};
  site.serve("/updates/latest.json", manifest.dump());
  site.serve("/releases/korvanel", package);
  endpoints::Overrides o;
  o.update_origin = site.origin();
  o.update_ca_file = site.ca_file();
  endpoints::set(o);

  // mkdtemp writes the chosen name over the six X's in dir itself.
  std::string dir = (std::filesystem::temp_directory_path() / "korvanel-update-bench-XXXXXX").string();
  ::mkdtemp(dir.data());
  Settings s = built_in_settings();
  // The key must belong to the pair that signed the package, and the current version must be lower
  // than the manifest's 0.6.0 for there to be an update.
  s.public_key = signing::embedded_public_key(pair.public_key);
  s.current_version = "0.5.17";
  s.program = std::filesystem::path(dir) / "korvanel";
  Updater updater(s);
  for (auto _ : state) {
    // Putting the old file back is kept out of the timing, so each round replaces the same
    // starting content.
    state.PauseTiming();
    (void)files::write_atomic(s.program, "old");
    state.ResumeTiming();
    // The record's rid ties the download to this check; a null record counts as a failure too.
    auto record = updater.check();
    if (!record || record->is_null() || !updater.download_and_install(record->at("rid").get<std::uint64_t>()))
      state.SkipWithError("installation failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.size()));
  // The overrides outlive this function, so they are cleared for whatever runs next in the
  // process.
  endpoints::set({});
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CheckAndInstall)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
