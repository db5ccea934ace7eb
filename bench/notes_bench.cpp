// Note search and the filed-note lookup over a large notes folder: 2,000
// distilled notes (~4 KB), 1,000 captions notes (~60 KB) and 500 foreign
// Markdown files. ripgrep reading the same files for the same words is the
// yardstick for a search without hits.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "config/secrets.hpp"
#include "config/settings.hpp"
#include "notes/lookup.hpp"
#include "notes/search.hpp"
#include "vault/grant.hpp"

namespace fs = std::filesystem;
using namespace korvanel;

namespace {

// The searches below depend on this list: "coral" and "water" must stay in it, "zebra" and
// "quantum" must stay out. Words with apostrophes and accents put multi-byte UTF-8 into the notes.
const char* kWords[] = {
    "the",     "water",   "reef",    "coral",   "light",   "sound",  "energy", "model",   "data",    "system",
    "because", "people",  "really",  "thing",   "going",   "about",  "there",  "which",   "would",   "could",
    "ocean",   "science", "history", "market",  "price",   "growth", "design", "engine",  "battery", "signal",
    "city",    "river",   "forest",  "climate", "theory",  "method", "result", "sample",  "number",  "value",
    "don't",   "it's",    "we're",   "that's",  "Québec",  "naïve",  "über",   "café",    "résumé",  "Straße",
    "first",   "second",  "third",   "minute",  "hour",    "point",  "claim",  "quote",   "video",   "channel"};
constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// The text depends only on the state of the generator passed in, so the order of the calls decides
// what each note says.
std::string sentence(std::mt19937& rng, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    std::string w = kWords[rng() % kWordCount];
    // Works on one byte. The cast keeps the argument in the range toupper accepts, and in the C
    // locale the first byte of a word such as "über" stays as it is.
    if (i == 0) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
    if (!s.empty()) s += ' ';
    s += w;
  }
  return s + ".";
}

// Gives eleven characters, the length of a YouTube video id: 1234 becomes "vid00001234". With the
// closing null that fits the 16 bytes.
std::string id_of(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "vid%08d", n);
  return buf;
}

std::string watch(int n) { return "https://www.youtube.com/watch?v=" + id_of(n); }

void put(const fs::path& p, const std::string& content, int64_t mtime_s) {
  // The stream is a temporary, so the file is written and closed when this statement ends. The
  // time must be set after that, as a later write would replace it.
  std::ofstream(p, std::ios::binary) << content;
  struct timespec times[2] = {{mtime_s, 0}, {mtime_s, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

std::string distilled(std::mt19937& rng, int n) {
  std::string s = "---\ntitle: \"Talk " + std::to_string(n) + "\"\nsource: " + watch(n) +
                  "\nchannel: \"Channel\"\ncaptured: 2026-03-14\ncaption_language: en\nnote_language: en\n"
                  "auto_generated: false\nsource_words: 9 of 10 points\ntool: Korvanel\nprovider: \"anthropic\"\n"
                  "model: \"m\"\n---\n\n# Talk\n\n";
  s += sentence(rng, 60) + "\n\n## Key claims\n\n";
  // Adds whole points until the note reaches 4,000 bytes, so its size ends slightly above that.
  while (s.size() < 4000) {
    // Adding 10 to the remainder keeps the seconds of the label between 10 and 59, two digits
    // without padding: 125 gives "2:35".
    const int t = static_cast<int>(rng() % 3600);
    s += "- " + sentence(rng, 14) + " [" + std::to_string(t / 60) + ":" + std::to_string(10 + t % 50) + "](" +
         watch(n) + "&t=" + std::to_string(t) + "s)\n  > \"" + sentence(rng, 9) + "\"\n";
  }
  return s;
}

std::string captions(std::mt19937& rng, int n) {
  std::string s = "---\ntitle: \"Talk " + std::to_string(n) + "\"\nsource: " + watch(n) +
                  "\nchannel: \"Channel\"\ncaptured: 2026-03-14\ncaption_language: en\nauto_generated: true\n"
                  "tool: Korvanel\nmode: captions\n---\n\n# Talk\n\n*line*\n\n";
  int t = 0;
  while (s.size() < 60000) {
    s += "[" + std::to_string(t / 60) + ":00](" + watch(n) + "&t=" + std::to_string(t) + "s) " + sentence(rng, 80) +
         "\n\n";
    t += 45;
  }
  return s;
}

// Builds the whole folder once for all the benchmarks and removes it when destroyed. The fixed
// seed gives the same notes on each run, and the rising time stamps set the 3,500 files one second
// apart, distilled notes oldest and foreign files newest.
struct Vault {
  Vault() {
    std::string templ = (fs::temp_directory_path() / "korvanel-bench-XXXXXX").string();
    // mkdtemp writes the chosen name into templ itself, which is why the string is not const.
    dir = ::mkdtemp(templ.data());
    std::mt19937 rng(7);
    int64_t t = 1'700'000'000;
    for (int i = 0; i < 2000; ++i) put(dir / ("2026-03-14-talk-" + std::to_string(i) + ".md"), distilled(rng, i), t++);
    for (int i = 0; i < 1000; ++i) {
      // Ids from 5000 up keep the captions notes apart from the distilled ones, which use 0 to
      // 1999, though the file names share their numbers.
      put(dir / ("2026-03-14-talk-" + std::to_string(i) + "-captions.md"), captions(rng, 5000 + i), t++);
    }
    for (int i = 0; i < 500; ++i) {
      std::string s = "# Foreign " + std::to_string(i) + "\n\n";
      while (s.size() < 8000) s += sentence(rng, 40) + "\n\n";
      put(dir / ("foreign-" + std::to_string(i) + ".md"), s, t++);
    }
  }
  ~Vault() {
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

// The first call writes all the files, so each benchmark calls this before its timed loop. The
// function shares its name with a namespace; a name before "::" is looked up without regard to
// functions, so both can be used here.
Vault& vault() {
  static Vault v;
  return v;
}

// The folder opened as a folder operation of the grant opens it.
vault::Folder open_vault() {
  auto dir = files::Dir::open(vault().dir);
  return vault::Folder{vault().dir.string(), std::move(dir).value()};
}

void BM_SearchNoHits(benchmark::State& state) {
  const vault::Folder folder = open_vault();
  for (auto _ : state) {
    // Neither word occurs in any generated note, so a hit means the test data has changed.
    auto hits = notes::search(folder, "zebra quantum");
    if (!hits.empty()) state.SkipWithError("unexpected hits");
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_SearchNoHits)->Unit(benchmark::kMillisecond)->UseRealTime();

// ripgrep reading every file for the same two words, case-insensitively.
void BM_RipgrepNoHits(benchmark::State& state) {
  // With -l ripgrep may leave a file at its first match; as there is none, it has to read each
  // file to the end. The quotes keep a temporary path with spaces in one piece.
  const std::string cmd = "rg -i -l -e zebra -e quantum '" + vault().dir.string() + "' > /dev/null";
  for (auto _ : state) {
    // ripgrep ends with status 1 when nothing matches, so a non-zero result is the normal one here
    // and is not reported as an error.
    const int rc = std::system(cmd.c_str());
    benchmark::DoNotOptimize(rc);
  }
}
// Wall-clock time, because the reading happens in a child process whose processor time is not
// charged to the benchmark's thread.
BENCHMARK(BM_RipgrepNoHits)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchSixtyHits(benchmark::State& state) {
  const vault::Folder folder = open_vault();
  for (auto _ : state) {
    auto hits = notes::search(folder, "coral water");
    // Far more notes hold these common words than the search returns, so the result must be
    // exactly at its limit.
    if (hits.size() != notes::kMaxHits) state.SkipWithError("expected 60 hits");
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_SearchSixtyHits)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FiledNote(benchmark::State& state) {
  const vault::Folder folder = open_vault();
  for (auto _ : state) {
    // Id 1234 belongs to one distilled note and stands only in that file's text, not in its name.
    auto found = notes::find_filed(folder, id_of(1234), false);
    if (!found) state.SkipWithError("note not found");
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FiledNote)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole command: settings read, grant checked, folder scanned.
void BM_FiledNoteCommand(benchmark::State& state) {
  // A sibling of the notes folder, not a child, so that the settings written here do not end up
  // among the notes.
  const fs::path home = vault().dir.parent_path() / (vault().dir.filename().string() + "-home");
  ::setenv("KORVANEL_HOME", home.c_str(), 1);
  secrets::use_store(std::make_shared<secrets::MemoryKeyStore>());
  const config::SettingsFile settings{config::find_paths()};
  auto cfg = config::load(settings);
  cfg->vault_dir = vault().dir.string();
  cfg->vault_bookmark = vault::Bookmark::capture(vault().dir.string())->to_base64();
  if (!config::save(settings, *cfg)) state.SkipWithError("settings not saved");
  // The grant is built from the settings file, not from cfg, so the folder and its bookmark must
  // be saved first. All of this stays outside the timed loop.
  const auto grant = vault::VaultGrant::at_startup(settings);
  const std::string link = watch(1234);
  for (auto _ : state) {
    auto name = notes::filed_note(settings, *grant, link, false);
    if (!name) state.SkipWithError("note not found");
    benchmark::DoNotOptimize(name);
  }
  std::error_code ec;
  // The notes folder's destructor does not cover this sibling, so it is removed here.
  fs::remove_all(home, ec);
}
BENCHMARK(BM_FiledNoteCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
