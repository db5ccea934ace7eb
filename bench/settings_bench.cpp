// Reading "config.json" stays linear in its size: a file grown by some other
// tool to tens of thousands of keys is read on the main thread at start-up.
#include <benchmark/benchmark.h>

#include <string>

#include "config/settings.hpp"

namespace {

using namespace korvanel;

std::string settings_with_keys(int64_t keys, bool broken_at_end) {
  std::string text = "{\n  \"first_run\": \"2026-01-02T03:04:05Z\",\n";
  for (int64_t i = 0; i < keys; ++i) text += "  \"unknown_" + std::to_string(i) + "\": [1, {\"a\": 2}],\n";
  text += broken_at_end ? "  \"tour_seen\": 1\n}" : "  \"tour_seen\": true\n}";
  return text;
}

void BM_ParseSettings(benchmark::State& state) {
  const std::string text = settings_with_keys(state.range(0), false);
  for (auto _ : state) {
    auto cfg = config::parse_settings(text);
    if (!cfg) state.SkipWithError(cfg.error().c_str());
    benchmark::DoNotOptimize(cfg);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseSettings)->Arg(4'000)->Arg(40'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// A type error at the end: its position is worked out for the message.
void BM_ParseSettingsError(benchmark::State& state) {
  const std::string text = settings_with_keys(state.range(0), true);
  for (auto _ : state) {
    auto cfg = config::parse_settings(text);
    if (cfg) state.SkipWithError("the broken file was read");
    benchmark::DoNotOptimize(cfg);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseSettingsError)->Arg(4'000)->Arg(40'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
