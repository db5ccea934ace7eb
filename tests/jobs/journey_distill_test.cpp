/*
 * Takes a distill link from intake through the caption fetch and the provider call to the written
 * note, with both the video site and the provider faked. The number of requests the fake provider
 * received is the main evidence for retries: one for a success or a permanent failure, five when
 * the failure is transient, none when consent is gone. Time is the fixture's now_, so a back-off
 * passes by moving that clock and raising the wake signal, not by sleeping through it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "config/consent.hpp"
#include "config/msg.hpp"
#include "config/secrets.hpp"
#include "config/settings.hpp"
#include "fakes/fake_providers.hpp"
#include "jobs/intake.hpp"
#include "jobs/journey.hpp"

namespace korvanel::jobs {
namespace {

using namespace queue;
using queue::Status;

using config::Provider;
using testing::Canned;

const std::string kLink = "https://www.youtube.com/watch?v=AbCdEfGhI_-";
const std::string kChat = "/v1/chat/completions";

// A distill link for OpenAI (consent given, a key in an in-memory store),
// answered by the fake providers.
class DistillJourney : public test::Journey {
 protected:
  void SetUp() override {
    test::Journey::SetUp();
    // The base SetUp has already filled in the video origin; setting the overrides again publishes
    // both origins together.
    o_.provider_origin = providers_.origin();
    endpoints::set(o_);
    // The store is swapped before the key is saved, so the test key goes into memory and not into
    // whatever store was in use.
    secrets::use_store(std::make_shared<secrets::MemoryKeyStore>());
    ASSERT_TRUE(secrets::set(Provider::openai, "sk-test"));
    ASSERT_TRUE(config::grant_ai_consent(settings_file(), Provider::openai));
  }
  void TearDown() override {
    // The base goes first because it waits for running jobs, which may still need the key. The
    // fresh store then drops the test key.
    test::Journey::TearDown();
    secrets::use_store(std::make_shared<secrets::MemoryKeyStore>());
  }
  std::string queue_link() {
    auto row = enqueue_link(settings_file(), *queue_, kLink, Provider::openai, "gpt-test");
    // An EXPECT, since ASSERT cannot be used in a function that returns a value. After a refusal
    // the empty id matches no queued row, and await runs to its limit.
    EXPECT_TRUE(row) << row.error();
    return row ? row->id : "";
  }

  testing::FakeProviders providers_;
};

TEST_F(DistillJourney, LinkEndsAsADoneRowWithItsNote) {
  start_pump();
  auto row = await(queue_link(), {Status::done, Status::failed, Status::waiting});
  ASSERT_TRUE(row);
  ASSERT_EQ(row->status, Status::done) << row->last_error.value_or("");
  EXPECT_EQ(row->fetched_by, i18n::msg("fetch.direct").text());
  ASSERT_TRUE(row->source_words);
  // Each source word is either found or listed as missed, so the parts must add up: 8 found and 2
  // missed would need a total of 10.
  EXPECT_EQ(row->source_words->total, row->source_words->found + row->source_words->missed.size());
  ASSERT_TRUE(row->note_path);
  EXPECT_EQ(std::filesystem::path(*row->note_path).parent_path(), notes_);
  std::ifstream in(*row->note_path);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::string note((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(note.find("openai"), std::string::npos);
  EXPECT_NE(note.find("gpt-test"), std::string::npos);
  ASSERT_EQ(providers_.count(), 1u);
  EXPECT_EQ(providers_.last().path, kChat);
  EXPECT_EQ(providers_.last().header("Authorization"), "Bearer sk-test");
}

TEST_F(DistillJourney, TransientFailuresRetryOnTheBackOffThenFail) {
  providers_.answer_always(kChat, Canned(503, R"({"error":{"message":"overloaded"}})"));
  start_pump();
  const std::string id = queue_link();
  // Each wait is three times the one before. With the first attempt at 0 s, the retries fall at
  // 20, 80, 260 and 800 s of fake time, which makes five attempts in all.
  for (const int64_t backoff : {20'000, 60'000, 180'000, 540'000}) {
    auto row = await(id, {Status::waiting, Status::failed, Status::done});
    ASSERT_TRUE(row);
    ASSERT_EQ(row->status, Status::waiting) << row->last_error.value_or("");
    EXPECT_EQ(row->next_attempt_at, now_.load() + backoff);
    // Not due yet: nothing more is asked of the provider.
    const auto asked = providers_.count();
    // A full pass of the loop has to go by first; otherwise an unchanged count might just mean
    // that the loop had not looked yet.
    ASSERT_TRUE(await_pump_pass(queue_->wake()));
    EXPECT_EQ(queue_->snapshot().front().status, Status::waiting);
    EXPECT_EQ(providers_.count(), asked);
    // The clock moves before the wake is raised, or the loop could look too early, find the row
    // not due and sleep again.
    now_ += backoff;
    queue_->wake().raise();
    // Waits on the request count and not on the status, because the row still reads waiting until
    // it is claimed. Once the new request is in, the next await cannot mistake the old waiting
    // state for the new one.
    for (int i = 0; i < 3000 && providers_.count() == asked; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(providers_.count(), asked + 1);
  }
  auto row = await(id, {Status::failed, Status::done});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, Status::failed);
  EXPECT_EQ(row->attempts, 5u);
  // The fake clock has stood still since the last step, so the finishing time can be compared
  // exactly.
  EXPECT_EQ(row->finished_at, now_.load());
  EXPECT_EQ(providers_.count(), 5u);
}

TEST_F(DistillJourney, PermanentFailureFailsAtOnce) {
  providers_.answer_always(kChat, Canned(401, R"({"error":{"message":"bad key"}})"));
  start_pump();
  // Waiting is in the list so that a wrongly scheduled retry shows up as a wrong status at once
  // instead of a timeout.
  auto row = await(queue_link(), {Status::waiting, Status::failed, Status::done});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, Status::failed);
  EXPECT_EQ(row->attempts, 1u);
  EXPECT_EQ(providers_.count(), 1u);
}

TEST_F(DistillJourney, WithdrawnConsentFailsTheQueuedJob) {
  const std::string id = queue_link();
  // Withdrawn after the link was accepted and before the pump starts, so the job itself must check
  // consent again. With the pump already running, it could finish before the withdrawal.
  ASSERT_TRUE(config::reset_ai_consent(settings_file()));
  start_pump();
  auto row = await(id, {Status::waiting, Status::failed, Status::done});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, Status::failed);
  EXPECT_EQ(row->last_error, i18n::msg("err.lib.consent_needed").var("provider", "OpenAI").text());
  EXPECT_EQ(providers_.count(), 0u);
  // Consent is checked ahead of the caption fetch, so not even the video site is asked.
  EXPECT_TRUE(site_.requests().empty());
}

}  // namespace
}  // namespace korvanel::jobs
