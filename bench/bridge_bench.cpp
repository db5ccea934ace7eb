// The bridge's own work per request, without the network: the pairing-code
// check, reading a sent link and a caption-job result, and one hand-off round
// trip (request, poll, delivery) between two threads.
#include <benchmark/benchmark.h>

#include <thread>

#include "bridge/bridge.hpp"
#include "bridge/wire.hpp"

namespace {

using namespace korvanel;

constexpr const char* kCode = "0123456789abcdef01234567";

void BM_Authorised(benchmark::State& state) {
  const std::string value = std::string("Bearer ") + kCode;
  const bridge::Header headers[] = {{"Host", "127.0.0.1:47800"}, {"User-Agent", "x"}, {"authorization", value}};
  for (auto _ : state) benchmark::DoNotOptimize(bridge::authorised(headers, kCode));
}
BENCHMARK(BM_Authorised);

void BM_ParseLink(benchmark::State& state) {
  const std::string body = R"({"url":"  https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s  ","mode":"distill"})";
  for (auto _ : state) benchmark::DoNotOptimize(bridge::parse_link(body));
}
BENCHMARK(BM_ParseLink);

void BM_ParseJobResult(benchmark::State& state) {
  std::string segments;
  for (int i = 0; i < state.range(0); ++i) {
    if (i) segments += ",";
    segments += R"({"start_ms":)" + std::to_string(i * 1500) + R"(,"text":"a caption line of ordinary length here"})";
  }
  const std::string body = R"({"job_id":"j1","ok":true,"transcript":{"video_id":"dQw4w9WgXcQ","title":"t",)"
                           R"("channel":"c","length_seconds":600,"language":"en","auto_generated":true,)"
                           R"("segments":[)" + segments + "]}}";
  for (auto _ : state) {
    auto r = bridge::parse_job_result(body);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
// 150,000 segments are a 6 MB lecture; the reader must stay linear.
BENCHMARK(BM_ParseJobResult)->Arg(10)->Arg(1000)->Arg(20'000)->Arg(150'000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_HandoffRoundTrip(benchmark::State& state) {
  bridge::Bridge b(bridge::Timing{}, 1, kCode);
  transcript::Transcript t;
  t.video_id = "dQw4w9WgXcQ";
  t.segments.push_back({0, "hi"});
  std::atomic<bool> stop{false};
  // The extension's side: take each job and answer it at once.
  std::thread extension([&] {
    while (!stop) {
      if (auto job = b.take_job()) (void)b.deliver({job->job_id, true, t, std::nullopt});
    }
  });
  for (auto _ : state) benchmark::DoNotOptimize(b.request("dQw4w9WgXcQ", "https://youtu.be/dQw4w9WgXcQ"));
  stop = true;
  // Wake the poll so the extension thread sees the stop.
  std::thread last([&] { (void)b.request("dQw4w9WgXcQ", "https://youtu.be/dQw4w9WgXcQ"); });
  extension.join();
  b.set_last_poll(bridge::Clock::now() - std::chrono::hours(1));
  last.join();
}
BENCHMARK(BM_HandoffRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
