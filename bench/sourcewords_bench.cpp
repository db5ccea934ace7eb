// The source-words check on long transcripts, and the word normaliser's
// throughput. Figures to hold: apply on 27,000 words with 30 bullets within
// 50 ms and growing about linearly with length; a transcript made only of the
// quote's words within 200 ms; norm_tokens at 50 MB/s or more.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "distill/sourcewords.hpp"

namespace {

using korvanel::transcript::Segment;
using korvanel::transcript::Transcript;

std::vector<std::string> vocabulary(std::size_t n) {
  std::vector<std::string> v;
  std::mt19937 rng(1);
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  for (std::size_t i = 0; i < n; ++i) {
    std::string w;
    const std::size_t len = 2 + rng() % 8;
    for (std::size_t k = 0; k < len; ++k) w += letters[rng() % letters.size()];
    v.push_back(w);
  }
  return v;
}

struct Fixture {
  Transcript t;
  std::string note;
};

// Words of the transcript in segments of ten, with some punctuation and case.
Transcript transcript_of(const std::vector<std::string>& words) {
  Transcript t;
  t.video_id = "AbCdEfGhI_-";
  t.length_seconds = words.size();
  for (std::size_t i = 0; i < words.size(); i += 10) {
    Segment s{i * 300, {}};
    for (std::size_t k = i; k < std::min(words.size(), i + 10); ++k) {
      if (k > i) s.text += ' ';
      s.text += (k % 17 == 0) ? "\"" + words[k] + "," : words[k];
    }
    t.segments.push_back(std::move(s));
  }
  return t;
}

std::string join(const std::vector<std::string>& words, std::size_t from, std::size_t n) {
  std::string out;
  for (std::size_t k = from; k < from + n; ++k) {
    if (k > from) out += ' ';
    out += words[k];
  }
  return out;
}

// 30 bullets of 12-word quotes: 10 exact, 10 with one word changed, 10 absent
// (words of the transcript in an order it never has).
Fixture realistic(std::size_t word_count) {
  const auto vocab = vocabulary(3000);
  std::mt19937 rng(2);
  std::vector<std::string> words(word_count);
  for (auto& w : words) w = vocab[rng() % vocab.size()];
  Fixture f{transcript_of(words), "# Title\n\nSummary [1:00].\n\n## Key claims\n"};
  for (int b = 0; b < 30; ++b) {
    const std::size_t at = rng() % (word_count - 12);
    std::vector<std::string> quote(words.begin() + at, words.begin() + at + 12);
    if (b >= 10 && b < 20) quote[6] = "changed";
    if (b >= 20)
      for (auto& w : quote) w = vocab[rng() % vocab.size()];
    f.note += "- Point " + std::to_string(b) + " with 12 items || QUOTE: " + join(quote, 0, 12) + "\n";
  }
  return f;
}

// The quote's twelve words over and over, in shuffled order.
Fixture adversarial(std::size_t word_count) {
  const auto vocab = vocabulary(12);
  std::mt19937 rng(3);
  std::vector<std::string> words(word_count);
  for (auto& w : words) w = vocab[rng() % vocab.size()];
  Fixture f{transcript_of(words), "# Title\n\n## Key claims\n"};
  for (int b = 0; b < 30; ++b) {
    std::vector<std::string> quote = vocab;
    std::shuffle(quote.begin(), quote.end(), rng);
    f.note += "- Point || QUOTE: " + join(quote, 0, 12) + "\n";
  }
  return f;
}

void BM_ApplyRealistic(benchmark::State& state) {
  const Fixture f = realistic(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = korvanel::sourcewords::apply(f.note, f.t, "en");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ApplyRealistic)->Arg(10'000)->Arg(27'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ApplyAdversarial(benchmark::State& state) {
  const Fixture f = adversarial(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = korvanel::sourcewords::apply(f.note, f.t, "en");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ApplyAdversarial)->Arg(27'000)->Unit(benchmark::kMillisecond);

void BM_NormTokensMixedScript(benchmark::State& state) {
  const std::string piece =
      "Today's talk: WHY caching matters (really) \u2014 1,200 users, 3.5% gain. "
      "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641\u064A \u0647\u0630\u0627 "
      "\u0627\u0644\u062F\u0631\u0633\u060C "
      "\u0906\u091C \u0939\u092E \u0928\u092F\u093E \u0935\u093F\u0937\u092F "
      "\u0938\u0940\u0916\u0947\u0902\u0917\u0947\u0964 "
      "\u039F\u0394\u039F\u03A3 \u0391\u03A0\u039F \u0395\u0394\u03A9, \u0130stanbul \u00C9T\u00C9 "
      "\u6771\u4EAC\u306F\u5927\u304D\u3044\u3002 \u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440! ";
  std::string text;
  while (text.size() < (1u << 20)) text += piece;
  for (auto _ : state) {
    auto tokens = korvanel::sourcewords::norm_tokens(text);
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NormTokensMixedScript)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
