// The hand-off of caption jobs between a job task's request, the extension's
// long polls and its results. Waits are scaled down; nothing here times them.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "bridge/bridge.hpp"
#include "config/msg.hpp"

namespace korvanel::bridge {
namespace {

using namespace std::chrono_literals;

constexpr const char* kVideo = "dQw4w9WgXcQ";
constexpr const char* kLink = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";

// The order of the three waits matters. A polling extension is heard from about every 150 ms, well
// inside the 400 ms after which it counts as gone, and both end before the 900 ms deadline. That
// lets each test reach one particular ending.
Timing scaled() {
  Timing t;
  t.poll_hold = 150ms;
  t.gone_after = 400ms;
  t.answer_deadline = 900ms;
  return t;
}

transcript::Transcript captions(std::string video_id, std::size_t segments) {
  transcript::Transcript t;
  t.video_id = std::move(video_id);
  t.title = "A talk";
  t.channel = "A channel";
  t.length_seconds = 61;
  t.language = "en";
  for (std::size_t i = 0; i < segments; ++i) t.segments.push_back({i * 1000, "line " + std::to_string(i)});
  return t;
}

std::string keyed(const char* key) { return i18n::msg(key).text(); }

// Keeps polling like a connected extension until stopped; records the jobs
// it was handed.
struct Poller {
  Bridge& bridge;
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::vector<Job> got;
  // Must stay the last member. Members are initialised in the order they are declared, and this
  // thread uses bridge, stop and got as soon as it starts.
  std::thread thread{[this] {
    while (!stop) {
      if (auto job = bridge.take_job()) {
        std::lock_guard lock(mu);
        got.push_back(*job);
      }
    }
  }};
  explicit Poller(Bridge& b) : bridge(b) {}
  // The join waits for the poll in progress to end, up to poll_hold when no job comes. The bridge
  // has to outlive the poller, since the thread uses it until then.
  ~Poller() {
    stop = true;
    thread.join();
  }
};

// A request started with std::async registers its job at some later moment, so tests wait here
// before they take or deliver it. There is no time limit: if fewer than n jobs are ever pending,
// this does not return.
void wait_for_pending(Bridge& b, std::size_t n) {
  while (b.inner_snapshot().pending.size() < n) std::this_thread::sleep_for(1ms);
}

TEST(Handoff, EachDeliveredResultIsWhatTheRequestAnswers) {
  struct Case {
    const char* name;
    JobResult result;  // job_id filled in below
    std::optional<transcript::Transcript> transcript;
    std::string error;
  };
  const auto good = captions(kVideo, 1);
  // Each failing row isolates one cause. The silent failure carries a good transcript, which shows
  // that ok == false outweighs it, and the other video has segments, so its id is the sole reason
  // for refusal.
  const Case cases[] = {
      {"transcript", {"", true, good, std::nullopt}, good, ""},
      {"no segments", {"", true, captions(kVideo, 0), std::nullopt}, std::nullopt, keyed("err.bridge.no_segments")},
      {"no transcript", {"", true, std::nullopt, std::nullopt}, std::nullopt, keyed("err.bridge.no_transcript")},
      {"own error", {"", false, std::nullopt, "sign-in wall: \"captions\" hidden"}, std::nullopt,
       "sign-in wall: \"captions\" hidden"},
      {"silent failure", {"", false, good, std::nullopt}, std::nullopt, keyed("err.bridge.failed_silently")},
      {"other video", {"", true, captions("AAAAAAAAAAA", 2), std::nullopt}, std::nullopt,
       keyed("err.bridge.wrong_video")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bridge b(scaled(), 1, "0123456789abcdef01234567");
    // request() blocks until its job is settled, so it runs on another thread while this one plays
    // the extension.
    auto answer = std::async(std::launch::async, [&] { return b.request(kVideo, kLink); });
    wait_for_pending(b, 1);
    auto job = b.take_job();
    ASSERT_TRUE(job.has_value());
    // Every case builds its own bridge, so the numbering starts again at j1.
    EXPECT_EQ(*job, (Job{"j1", kVideo, kLink}));
    JobResult r = c.result;
    r.job_id = job->job_id;
    EXPECT_TRUE(b.deliver(r).ok());  // a failure worked out from the result is still accepted
    auto got = answer.get();
    if (c.transcript) {
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, *c.transcript);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), c.error);
    }
    // Looked at after the request has returned, when nothing of the job may remain in any of the
    // four collections.
    auto state = b.inner_snapshot();
    EXPECT_TRUE(state.pending.empty() && state.taken.empty() && state.results.empty() && state.jobs.empty());
    // A finished job takes no second result.
    EXPECT_EQ(b.deliver(r).error(), "no one is waiting for job j1 - it timed out or never existed");
  }
}

TEST(Handoff, ErrorTextsAreKeyedMessagesWithoutVariables) {
  EXPECT_EQ(keyed("err.bridge.no_answer"), "\xEE\x80\x80{\"k\":\"err.bridge.no_answer\"}");
}

TEST(Handoff, ExtensionThatTookTheJobAndStoppedPolling) {
  Bridge b(scaled(), 1, "0123456789abcdef01234567");
  auto answer = std::async(std::launch::async, [&] { return b.request(kVideo, kLink); });
  wait_for_pending(b, 1);
  // Taking the job also counts as a poll, so the 400 ms of gone_after run from about here and end
  // before the 900 ms deadline.
  ASSERT_TRUE(b.take_job().has_value());
  // No further poll: the request ends once the last poll is gone_after old.
  auto got = answer.get();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), keyed("err.bridge.took_job_then_left"));
  auto state = b.inner_snapshot();
  EXPECT_TRUE(state.pending.empty() && state.taken.empty());
}

TEST(Handoff, ExtensionThatLeftBeforeTakingTheJob) {
  Bridge b(scaled(), 1, "0123456789abcdef01234567");
  // Stands in for an extension that polled a moment ago, without a poll that could pick up the
  // job.
  b.set_last_poll(Clock::now());
  auto got = b.request(kVideo, kLink);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), keyed("err.bridge.left_before_job"));
  // The job left the waiting list: a later poll does not get it.
  EXPECT_TRUE(b.inner_snapshot().jobs.empty());
  EXPECT_FALSE(b.take_job().has_value());
}

TEST(Handoff, PollsWithoutAResultEndInNoAnswerAndALateResultIsRefused) {
  Bridge b(scaled(), 1, "0123456789abcdef01234567");
  {
    // The poller takes j1 and keeps polling without answering, so the extension never counts as
    // gone and the deadline ends the request. The inner scope stops the poller before the late
    // result is delivered.
    Poller poller(b);
    auto got = b.request(kVideo, kLink);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), keyed("err.bridge.no_answer"));
  }
  auto late = b.deliver({"j1", true, captions(kVideo, 1), std::nullopt});
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "no one is waiting for job j1 - it timed out or never existed");
  EXPECT_TRUE(b.inner_snapshot().results.empty());
}

TEST(Handoff, JobsAreHandedOutOldestFirstWithRisingIds) {
  Bridge b(scaled(), 1, "0123456789abcdef01234567");
  b.set_last_poll(Clock::now());
  auto first = std::async(std::launch::async, [&] { return b.request(kVideo, kLink); });
  // Waiting for the first job before starting the second request fixes which of them becomes j1.
  wait_for_pending(b, 1);
  auto second = std::async(std::launch::async, [&] { return b.request("AAAAAAAAAAA", "https://youtu.be/AAAAAAAAAAA"); });
  wait_for_pending(b, 2);
  auto j1 = b.take_job();
  auto j2 = b.take_job();
  ASSERT_TRUE(j1 && j2);
  EXPECT_EQ(j1->job_id, "j1");
  EXPECT_EQ(j1->video_id, kVideo);
  EXPECT_EQ(j2->job_id, "j2");
  EXPECT_EQ(j2->url, "https://youtu.be/AAAAAAAAAAA");
  // Answering in the reverse order shows that results are matched by job id and not by the order
  // of the requests.
  ASSERT_TRUE(b.deliver({"j2", false, std::nullopt, "two"}).ok());
  ASSERT_TRUE(b.deliver({"j1", false, std::nullopt, "one"}).ok());
  EXPECT_EQ(first.get().error(), "one");
  EXPECT_EQ(second.get().error(), "two");
  // Ids are never reused within a run.
  b.set_last_poll(Clock::now());
  auto third = std::async(std::launch::async, [&] { return b.request(kVideo, kLink); });
  // One pending job is enough here, because both earlier requests have returned and theirs are
  // gone.
  wait_for_pending(b, 1);
  auto j3 = b.take_job();
  ASSERT_TRUE(j3);
  EXPECT_EQ(j3->job_id, "j3");
  ASSERT_TRUE(b.deliver({"j3", false, std::nullopt, "three"}).ok());
  EXPECT_EQ(third.get().error(), "three");
}

TEST(Handoff, AWaitingPollGetsANewJobAtOnce) {
  Timing t = scaled();
  t.poll_hold = 20s;  // a missed wake would show as a hung test, not a pass
  Bridge b(t, 1, "0123456789abcdef01234567");
  // The poll starts while no job exists, and the loop below waits until last_poll shows that it
  // has begun. The job added afterwards therefore has to reach a poll already under way.
  auto poll = std::async(std::launch::async, [&] { return b.take_job(); });
  while (!b.inner_snapshot().last_poll) std::this_thread::sleep_for(1ms);
  auto answer = std::async(std::launch::async, [&] { return b.request(kVideo, kLink); });
  auto job = poll.get();
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(job->job_id, "j1");
  ASSERT_TRUE(b.deliver({"j1", false, std::nullopt, "done"}).ok());
  EXPECT_EQ(answer.get().error(), "done");
}

TEST(Handoff, APollWithNothingWaitingEndsEmpty) {
  Bridge b(scaled(), 1, "0123456789abcdef01234567");
  EXPECT_FALSE(b.take_job().has_value());
  // A poll that brought nothing still counts as contact: it was held for about 150 ms, less than
  // the 400 ms of gone_after.
  EXPECT_TRUE(b.extension_connected());
}

TEST(Handoff, AJobAnsweredBeforeAnyPollIsNeverHandedOutAfterwards) {
  Bridge b(scaled(), 1, "0123456789abcdef01234567");
  b.set_last_poll(Clock::now());
  auto answer = std::async(std::launch::async, [&] { return b.request(kVideo, kLink); });
  wait_for_pending(b, 1);
  // A result is accepted for a job that is pending even though no poll has taken it.
  ASSERT_TRUE(b.deliver({"j1", true, captions(kVideo, 3), std::nullopt}).ok());
  auto got = answer.get();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->segments.size(), 3u);
  // The answered job must also have left the waiting list, or this poll would hand out work that
  // no request is waiting for.
  EXPECT_FALSE(b.take_job().has_value());
}

}  // namespace
}  // namespace korvanel::bridge
