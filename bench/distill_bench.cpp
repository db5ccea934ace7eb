// Costs of preparing a request and cleaning an answer, on inputs of the size
// a long video gives (a three-hour talk: about 27,000 words of captions).
#include <benchmark/benchmark.h>

#include <string>

#include "distill/models.hpp"
#include "distill/prompts.hpp"

namespace {

using namespace korvanel;

// Each segment stands for four seconds of speech, so 2,700 segments make a talk of 10,800 seconds,
// which is three hours, at thirteen words a segment.
transcript::Transcript long_talk(std::size_t segments) {
  transcript::Transcript t;
  t.title = "A long talk";
  t.channel = "Someone";
  t.length_seconds = segments * 4;
  t.language = "en";
  t.auto_generated = true;
  for (std::size_t i = 0; i < segments; ++i)
    t.segments.push_back({i * 4000, "and so the speaker goes on about the point at hand number " + std::to_string(i)});
  // A chapter starts every 300 segments, which is every 20 minutes: 2,700 segments give nine, the
  // first at 0.
  for (std::size_t i = 0; i < segments; i += 300) t.chapters.push_back({i * 4000, "Chapter " + std::to_string(i)});
  return t;
}

void BM_UserPrompt(benchmark::State& state) {
  const auto t = long_talk(static_cast<std::size_t>(state.range(0)));
  const auto plan = distill::NotePlan::both("en", "fr");
  // Holds the size of the last prompt, so the reported rate is in bytes of prompt written, not of
  // captions read.
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto p = distill::user_prompt(t, plan);
    bytes = p.size();
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_UserPrompt)->Arg(2'700)->Arg(27'000);

// Self-talk stands in the opening and after every fiftieth point, starting with point 0: 30 lines
// hold one such insert, 3,000 hold 60. Each shares its line with an ordinary sentence.
std::string long_answer(std::size_t lines) {
  std::string a = "# Title\n\nAs an AI language model, I summarise. The talk makes a case.\n\n## Key claims\n";
  for (std::size_t i = 0; i < lines; ++i) {
    a += "- Point " + std::to_string(i) + " holds because of reasons. || QUOTE: some words copied here\n";
    if (i % 50 == 0) a += "\n\n\nI am an AI and cannot verify this. But it holds.\n";
  }
  return a;
}

void BM_DropSelfTalk(benchmark::State& state) {
  const std::string answer = long_answer(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(distill::drop_self_talk(answer));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_DropSelfTalk)->Arg(30)->Arg(3'000);

void BM_ParseModelList(benchmark::State& state) {
  nlohmann::json data = nlohmann::json::array();
  // At 400 entries the ids are all distinct, since the remainder by 997 first wraps at entry 997.
  // Every third one, 134 in all, ends in "-tts" while still declaring text output, so only its
  // name sets it apart.
  for (int i = 0; i < state.range(0); ++i)
    data.push_back({{"id", "vendor/model-" + std::to_string(i % 997) + (i % 3 ? "" : "-tts")},
                    {"architecture", {{"output_modalities", nlohmann::json::array({"text"})}}}});
  const nlohmann::json body = {{"data", data}};
  for (auto _ : state) benchmark::DoNotOptimize(models::parse(providers::ApiKind::OpenAiCompatible, body));
}
BENCHMARK(BM_ParseModelList)->Arg(400);

}  // namespace

BENCHMARK_MAIN();
