/*
 * Tests the model download at three depths: single stream lines applied to a Pull, whole downloads
 * run on the test's own thread against a scripted fake server, and the app command whose progress
 * is polled while it runs. A Pulls tracker is the shared state: begin claims it, the download
 * writes into it and snapshot reads it. A direct call of download comes after begin, with an
 * OriginOverride alive so that the request goes where the test wants. The memory figures behind
 * the recommendation are checked first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "config/msg.hpp"
#include "distill/ollama.hpp"
#include "fakes/fake_ollama.hpp"
#include "fakes/test_app.hpp"

namespace korvanel::ollama {
namespace {

using testing::FakeOllama;
using testing::OriginOverride;
using testing::PullScript;

// Suits messages without variables. One such as err.ollama.download_refused carries a status and a
// detail, so it is decoded and checked by key instead.
std::string keyed(const char* key) { return i18n::msg(key).text(); }

TEST(Recommended, MemoryIsRoundedUpToWholeGibibytes) {
  // 17'179'869'184 is exactly 16 * 2^30; one byte more already counts as 17. Zero bytes is treated
  // as unknown, not as 0 GB.
  EXPECT_EQ(memory_gb(17'179'869'184ull), 16u);
  EXPECT_EQ(memory_gb(17'179'869'185ull), 17u);
  EXPECT_EQ(memory_gb(1), 1u);
  EXPECT_EQ(memory_gb(0), std::nullopt);
  EXPECT_EQ(memory_gb(std::nullopt), std::nullopt);

  // Comparing the dumped string fixes the key order too, and shows that unknown memory is written
  // as null rather than left out.
  EXPECT_EQ(to_json(recommended(std::nullopt)).dump(),
            R"({"model":"gemma4:e4b","size":"9.5 GB","download_url":"https://ollama.com/download",)"
            R"("memory_gb":null,"min_memory_gb":16})");
  EXPECT_EQ(recommended(8ull << 30).memory_gb, 8u);
  EXPECT_TRUE(installed_memory().has_value());
}

TEST(Recommended, MemoryStatedInTheRegistryStandsForTheMachines) {
  testing::TestApp app;
  EXPECT_EQ(recommended(app).memory_gb, memory_gb(installed_memory()));
  app.put(std::make_shared<StatedMemory>(StatedMemory{8ull << 30}));
  EXPECT_EQ(recommended(app).memory_gb, 8u);
  // Stating "unknown" differs from stating nothing: the result is nullopt and does not fall back
  // to the machine's own memory.
  app.put(std::make_shared<StatedMemory>(StatedMemory{std::nullopt}));
  EXPECT_EQ(recommended(app).memory_gb, std::nullopt);
}

Pull fresh() { return Pull{"m", "starting", 0, 0, false, std::nullopt}; }

TEST(ApplyLine, ProgressStatusAndErrors) {
  Pull p = fresh();
  // Blank text, broken JSON and JSON that is not an object are skipped without ending the pull or
  // setting an error.
  p.apply_line("  ");
  p.apply_line("not json");
  p.apply_line("[1,2]");
  EXPECT_EQ(to_json(p), to_json(fresh()));

  p.apply_line(R"({"status":"downloading","total":100,"completed":40})");
  EXPECT_EQ(p.status, "downloading");
  EXPECT_EQ(p.total, 100u);
  EXPECT_EQ(p.completed, 40u);
  // The completed count is taken along with a valid total, so refusing -1 drops the 7 as well and
  // the pair 100/40 stays.
  p.apply_line(R"({"status":"verifying","total":-1,"completed":7})");  // not a valid total
  EXPECT_EQ(p.total, 100u);
  EXPECT_EQ(p.completed, 40u);
  p.apply_line(R"({"total":200})");  // a total without completed resets it
  EXPECT_EQ(p.total, 200u);
  EXPECT_EQ(p.completed, 0u);
  p.apply_line(R"({"status":"success"})");
  EXPECT_TRUE(p.done);
  EXPECT_EQ(p.total, 200u);
  EXPECT_EQ(p.error, std::nullopt);

  Pull e = fresh();
  // An error outranks the rest of its line: the pull ends, while the "success" status and the
  // total of 5 are ignored.
  e.apply_line(R"({"error":"pull model manifest: file does not exist","status":"success","total":5})");
  EXPECT_TRUE(e.done);
  EXPECT_EQ(e.error, "pull model manifest: file does not exist");
  EXPECT_EQ(e.status, "starting");
  EXPECT_EQ(e.total, 0u);
}

TEST(PullsTracker, OneDownloadAtATime) {
  Pulls pulls;
  EXPECT_EQ(pulls.snapshot(), std::nullopt);
  ASSERT_TRUE(pulls.begin("a"));
  const auto started = pulls.snapshot();
  ASSERT_TRUE(started);
  // ordered_json keeps the keys as listed; plain nlohmann::json would sort them and the dumps
  // would differ.
  EXPECT_EQ(to_json(*started).dump(), nlohmann::ordered_json({{"model", "a"},
                                                              {"status", keyed("ollama.starting")},
                                                              {"completed", 0},
                                                              {"total", 0},
                                                              {"done", false},
                                                              {"error", nullptr}})
                                           .dump());
  auto again = pulls.begin("b");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), keyed("err.ollama.already_downloading"));
  // Failing ends download "a" and so frees the tracker. The next begin starts a new record, which
  // must not inherit the error "x".
  pulls.fail("x");
  ASSERT_TRUE(pulls.begin("b"));
  EXPECT_EQ(pulls.snapshot()->model, "b");
  EXPECT_EQ(pulls.snapshot()->error, std::nullopt);
}

// Runs one scripted download per call. The fake is declared before the override because the
// override's initialiser needs its origin; destruction in reverse order drops the override first.
class Download : public ::testing::Test {
 protected:
  FakeOllama fake;
  OriginOverride to_fake{OriginOverride::Which::ollama, fake.origin()};
  Pulls pulls;

  // The script must be in place before the request goes out. download returns once the pull has
  // ended, so the snapshot is final, and a finished pull lets a test call this again.
  Pull run(PullScript script, const std::string& model = "gemma4:e4b") {
    fake.script_pull(std::move(script));
    EXPECT_TRUE(pulls.begin(model));
    download(pulls, model);
    return *pulls.snapshot();
  }
};

TEST_F(Download, LinesSplitAcrossChunksAreAppliedOnceInOrder) {
  // The first two literals join into one chunk, so the "downloading" line is spread over three
  // chunks. The blank and garbage lines must not disturb the progress.
  const Pull p = run({200, "",
                      {R"({"status":"pulling manifest"})"
                       "\n{\"status\":\"down",
                       "loading\",\"total\":1000,\"comp", "leted\":250}\n\n",
                       "garbage\n{\"status\":\"success\"}"}});
  EXPECT_TRUE(p.done);
  EXPECT_EQ(p.error, std::nullopt);
  EXPECT_EQ(p.status, "success");  // the last line had no line feed
  EXPECT_EQ(p.total, 1000u);
  EXPECT_EQ(p.completed, 250u);

  const auto r = fake.last();
  EXPECT_EQ(r.target, "/api/pull");
  EXPECT_EQ(r.body, R"({"model":"gemma4:e4b"})");
}

TEST_F(Download, EndingsAndRefusals) {
  struct Case {
    PullScript script;
    std::string error_key;
  };
  // A stream that closes normally without "success" is incomplete, one cut off by the script's
  // fourth field is stopped, and an HTTP error status is a refusal.
  const Case cases[] = {
      {{200, "", {"{\"status\":\"downloading\",\"total\":10,\"completed\":1}\n"}}, "err.ollama.download_incomplete"},
      {{200, "", {"{\"status\":\"downloading\",\"total\":10,\"completed\":1}\n"}, true},
       "err.ollama.download_stopped"},
      {{404, R"(  {"error":"pull model manifest: file does not exist"}  )", {}}, "err.ollama.download_refused"},
  };
  for (const auto& c : cases) {
    const Pull p = run(c.script);
    EXPECT_TRUE(p.done);
    ASSERT_TRUE(p.error);
    const auto e = i18n::decode(*p.error);
    ASSERT_TRUE(e) << *p.error;
    EXPECT_EQ(e->k, c.error_key);
    if (c.error_key == "err.ollama.download_refused") {
      EXPECT_EQ(e->v.at("status"), "404 Not Found");
      // The scripted body has two spaces at each end; the detail is expected without them.
      EXPECT_EQ(e->v.at("detail"), R"({"error":"pull model manifest: file does not exist"})");
    }
  }
}

TEST_F(Download, TheServersOwnErrorLineIsKeptAsWritten) {
  // The stream also ends without "success" here, yet the server's error must not be replaced by
  // err.ollama.download_incomplete.
  const Pull p = run({200, "", {"{\"status\":\"pulling manifest\"}\n", "{\"error\":\"disk full\"}\n"}});
  EXPECT_TRUE(p.done);
  EXPECT_EQ(p.error, "disk full");
}

TEST(DownloadNotSent, EndsAtOnceWithTheKeyedError) {
  Pulls pulls;
  {
    // The inner braces end this override before the next one is set up.
    OriginOverride nowhere(OriginOverride::Which::ollama, testing::closed_origin());
    ASSERT_TRUE(pulls.begin("m"));
    download(pulls, "m");
    EXPECT_TRUE(pulls.snapshot()->done);
    EXPECT_EQ(pulls.snapshot()->error, keyed("err.ollama.not_running_list"));
  }
  // Any other sending failure names the client's error.
  OriginOverride bad(OriginOverride::Which::ollama, "ftp://127.0.0.1:1");
  ASSERT_TRUE(pulls.begin("m"));
  download(pulls, "m");
  EXPECT_TRUE(pulls.snapshot()->done);
  ASSERT_TRUE(pulls.snapshot()->error);
  EXPECT_EQ(i18n::decode(*pulls.snapshot()->error)->k, "err.ollama.download_not_started");
}

// Polls the tracker until the download is done (bounded).
Pull wait_done(Pulls& pulls) {
  // 1000 rounds of 10 ms give up after about ten seconds, so a stuck download fails the test
  // instead of hanging it.
  for (int i = 0; i < 1000; ++i) {
    auto p = pulls.snapshot();
    if (p && p->done) return *p;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "download did not end";
  return *pulls.snapshot();
}

TEST(PullCommand, RefusesBlankModelsAndASecondDownloadThenAcceptsALaterOne) {
  FakeOllama fake;
  OriginOverride to_fake(OriginOverride::Which::ollama, fake.origin());
  testing::TestApp app;
  // The test and the app share one tracker, so progress can be read both directly and through the
  // command.
  auto pulls = std::make_shared<Pulls>();
  app.put(pulls);
  EXPECT_EQ(ollama_pull_status(app), nullptr);

  auto blank = ollama_pull(app, " \t ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), keyed("err.lib.no_model_named"));
  // The blank name is refused before the tracker is claimed, so no pull is recorded.
  EXPECT_EQ(pulls->snapshot(), std::nullopt);

  // The last two flags hold the stream open after its line and then cut it, which keeps the pull
  // unfinished for the checks below.
  fake.script_pull({200, "", {"{\"status\":\"downloading\",\"total\":4,\"completed\":2}\n"}, true, true});
  ASSERT_TRUE(ollama_pull(app, "  big:model "));
  fake.wait_until_held();
  // The progress line reaches the tracker while the stream is held open.
  for (int i = 0; i < 1000 && pulls->snapshot()->completed != 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ollama_pull_status(app)["model"], "big:model");
  EXPECT_EQ(ollama_pull_status(app)["completed"], 2);
  EXPECT_EQ(ollama_pull_status(app)["done"], false);
  auto busy = ollama_pull(app, "other");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), keyed("err.ollama.already_downloading"));

  fake.release_pull();
  const Pull cut = wait_done(*pulls);
  ASSERT_TRUE(cut.error);
  EXPECT_EQ(i18n::decode(*cut.error)->k, "err.ollama.download_stopped");

  // No new script is set, so this relies on the fake answering with a successful pull by itself.
  ASSERT_TRUE(ollama_pull(app, "other"));
  const Pull ok = wait_done(*pulls);
  EXPECT_EQ(ok.model, "other");
  EXPECT_EQ(ok.error, std::nullopt);
  EXPECT_EQ(ok.status, "success");
}

}  // namespace
}  // namespace korvanel::ollama
