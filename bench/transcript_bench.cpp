// Speed of the caption readers and the chapter search on inputs of the sizes
// real videos produce, at several sizes to show the cost stays linear.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "transcript/caption_formats.hpp"
#include "transcript/capfile.hpp"
#include "transcript/chapters.hpp"
#include "transcript/json_reader.hpp"

namespace {

using namespace korvanel;

// Writes a time as hours, minutes, seconds and milliseconds, with the caller's separator before
// the last part: 3,723,004 ms and ',' give 01:02:03,004. Two digits are only a minimum, so the
// hours of the largest SRT run go on to 111.
std::string clock(uint64_t ms, char sep) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu%c%03llu", (unsigned long long)(ms / 3600000),
                (unsigned long long)(ms / 60000 % 60), (unsigned long long)(ms / 1000 % 60), sep,
                (unsigned long long)(ms % 1000));
  return buf;
}

// About 60 bytes a cue: 100,000 cues make ~6 MB.
std::string srt(std::size_t cues) {
  std::string out;
  out.reserve(cues * 64);
  for (std::size_t i = 0; i < cues; ++i) {
    // Cues start 2,000 ms apart and last 1,900 ms, so they never overlap: the second runs from
    // 00:00:02,000 to 00:00:03,900.
    const uint64_t start = i * 2000;
    // Each cue carries a tag and an entity, so the input holds markup as well as plain words; the
    // blank line ends the cue.
    out += std::to_string(i + 1) + "\n" + clock(start, ',') + " --> " + clock(start + 1900, ',') +
           "\n<i>line " + std::to_string(i) + "</i> &amp; on\n\n";
  }
  return out;
}

void BM_CaptionFileSrt(benchmark::State& state) {
  const std::string text = srt(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto parsed = capfile::parse("talk.srt", text);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_CaptionFileSrt)->Arg(25'000)->Arg(50'000)->Arg(100'000)->Arg(200'000)
    ->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The title goes into the JSON unescaped, so it must hold no quote or backslash.
std::string chapter(uint64_t ms, const std::string& title) {
  return R"({"chapterRenderer":{"title":{"simpleText":")" + title + R"("},"timeRangeStartMillis":)" +
         std::to_string(ms) + "}}";
}

// A watch page of about scale * 1.5 MB whose initial data is about
// scale * 1.2 MB: many nested renderers with strings holding braces and
// escapes, the chapter list near the end.
std::string watch_page(std::size_t scale) {
  std::string data = R"({"contents":{"items":[)";
  // An item is about 246 bytes with its comma, so 4,850 of them make the 1.2 MB.
  const std::size_t items = 4850 * scale;
  for (std::size_t i = 0; i < items; ++i) {
    if (i) data += ',';
    // For i = 7 the title decodes to: Item {7} "quoted". A scan that took an escaped quote for the
    // end of the string could lose its place here.
    data += R"({"videoRenderer":{"videoId":"AbCdEfGhI_-","title":{"runs":[{"text":"Item {)" +
            std::to_string(i) + R"(} \"quoted\""}]},"thumbnails":[{"url":"https://i.example/vi/x/hq.jpg","w":336},)"
            R"({"url":"https://i.example/vi/x/mq.jpg","w":168}],"badges":[[1,2,[3,[4]]]],"key":"ITEM"}})";
  }
  data += R"(]},"engagementPanels":[{"key":"DESCRIPTION_CHAPTERS","content":{"chapters":[)";
  for (int c = 0; c < 40; ++c) {
    if (c) data += ',';
    data += chapter(static_cast<uint64_t>(c) * 60000, "Chapter " + std::to_string(c));
  }
  // Closes the chapter array, its content, the panel, the panel list and the whole object, in that
  // order.
  data += "]}}]}";
  std::string page = "<!DOCTYPE html><html><head><script>var ytcfg = {\"INNERTUBE_API_KEY\":\"k\"};</script>";
  // Blank filler outside the data: with the items it brings the page to about 1.5 MB per scale
  // step.
  page.append(300'000 * scale, ' ');
  // The text before the data must stay as it is: the data_MB counter looks for "ytInitialData = "
  // with these very spaces.
  page += "<script>var ytInitialData = " + data + ";</script></head><body></body></html>";
  return page;
}

void BM_ChaptersFromWatchPage(benchmark::State& state) {
  const std::string page = watch_page(static_cast<std::size_t>(state.range(0)));
  // An empty player object leaves the page as the only place the chapters can come from.
  const nlohmann::json player = nlohmann::json::object();
  for (auto _ : state) {
    auto chapters = transcript::chapters_for(page, player);
    // Without this check a search that found nothing would count as a very fast one; 40 is the
    // number watch_page writes.
    if (chapters.size() != 40) state.SkipWithError("chapters not found");
    benchmark::DoNotOptimize(chapters);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  // Complexity is fitted against the page's bytes, not the scale argument.
  state.SetComplexityN(static_cast<int64_t>(page.size()));
  state.counters["MB"] = static_cast<double>(page.size()) / 1e6;
  state.counters["data_MB"] =
      static_cast<double>(transcript::json_after(page, "ytInitialData = ")->size()) / 1e6;
}
BENCHMARK(BM_ChaptersFromWatchPage)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The entities are escaped twice: one decoding turns &amp;#39; into &#39; and only a second gives
// the apostrophe. Each line also has an inner tag and a raw line break.
std::string xml_lines(std::size_t n) {
  std::string out = R"(<?xml version="1.0" encoding="utf-8" ?><timedtext format="3"><body>)";
  for (std::size_t i = 0; i < n; ++i)
    out += "<p t=\"" + std::to_string(i * 1500) + "\" d=\"1400\">line <s>" + std::to_string(i) +
           "</s> it&amp;#39;s &amp;quot;here&amp;quot;\nand on</p>\n";
  return out + "</body></timedtext>";
}

// Each event splits its line into three pieces: for i = 3 they are "line ", "3" and " and\non".
// The \n reaches the reader as a JSON escape, since a raw string keeps the backslash.
std::string json3_lines(std::size_t n) {
  std::string out = R"({"wireMagic":"pb3","events":[)";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += R"({"tStartMs":)" + std::to_string(i * 1500) +
           R"(,"dDurationMs":1400,"segs":[{"utf8":"line "},{"utf8":")" + std::to_string(i) +
           R"(","acAsrConf":0},{"utf8":" and\non"}]})";
  }
  return out + "]}";
}

void BM_XmlCaptions(benchmark::State& state) {
  const std::string body = xml_lines(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto segments = transcript::parse_xml_captions(body);
    benchmark::DoNotOptimize(segments);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_XmlCaptions)->Arg(5'000)->Arg(20'000)->Arg(80'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_Json3Captions(benchmark::State& state) {
  const std::string body = json3_lines(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto segments = transcript::parse_json3_captions(body);
    benchmark::DoNotOptimize(segments);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Json3Captions)->Arg(5'000)->Arg(20'000)->Arg(80'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

// The extension's transcript JSON, as the bridge hands it on.
void BM_TranscriptJson(benchmark::State& state) {
  std::string json = R"({"video_id":"dQw4w9WgXcQ","title":"t","channel":"c","length_seconds":600,)"
                     R"("language":"en","auto_generated":true,"chapters":[],"segments":[)";
  for (int64_t i = 0; i < state.range(0); ++i) {
    if (i) json += ",";
    json += R"({"start_ms":)" + std::to_string(i * 1500) + R"(,"text":"a caption line of ordinary length here"})";
  }
  json += "]}";
  for (auto _ : state) {
    // The korvanel names still resolve outside the unnamed namespace, because the using directive
    // in it reaches the enclosing scope.
    auto t = transcript::read_transcript_json(json);
    if (!t) state.SkipWithError(t.error().c_str());
    benchmark::DoNotOptimize(t);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_TranscriptJson)->Arg(20'000)->Arg(150'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
