// The whole road of a job with fakes on 127.0.0.1: the fake video site, a
// notes folder chosen through the (scripted) folder panel, the queue and the
// real worker loop running the real job recipe.
#pragma once

#include <thread>

#include "base/endpoints.hpp"
#include "fakes/fake_video_site.hpp"
#include "queue/home.hpp"
#include "jobs/pipeline.hpp"
#include "transcript/fixture.hpp"
#include "vault/folder_choice.hpp"
#include "vault/grant.hpp"

namespace korvanel::jobs::test {

using namespace queue;
using queue::Status;
using queue::test::Home;

// SetUp starts no thread, so a test can arrange settings and rows first and then call start_pump.
// Call that once per test at most: assigning to a std::thread that is still joinable ends the
// process.
class Journey : public Home {
 protected:
  void SetUp() override {
    Home::SetUp();
    // The overrides stay in a member so that a derived fixture can add an origin and set them
    // again without losing this one.
    o_.video_origin = site_.origin();
    endpoints::set(o_);
    using testing::SiteReply;
    site_.route("/watch", SiteReply{200, {}, testing::transcript_fixture("watch_initial_data.html")});
    site_.route("/youtubei/v1/player", SiteReply{200, {}, testing::transcript_fixture("player_json3.json")});
    site_.route("/api/timedtext", SiteReply{200, {}, testing::transcript_fixture("captions.json3")});

    notes_ = home_ / "notes";
    std::filesystem::create_directories(notes_);
    grant_ = vault::VaultGrant::at_startup(settings_file());
    ASSERT_TRUE(vault::folder_panel(settings_file()));
    auto chosen = vault::take_chosen_folder(settings_file(), *grant_, std::optional(notes_.string()));
    // Two levels are checked: an empty result carries an error, while a result holding false means
    // the panel was dismissed.
    ASSERT_TRUE(chosen && *chosen) << (chosen ? "dismissed" : chosen.error());

    queue_ = std::make_shared<Queue>(paths(), std::vector<QueueItem>{}, clock_);
  }
  void TearDown() override {
    // The flag is set before the wake is raised. The other way round, the loop could wake, still
    // read false and go back to sleep, and the join would hang.
    stop_ = true;
    queue_->wake().raise();
    if (pump_.joinable()) pump_.join();
    // Job tasks hold the queue as well, so a count of one means that just this fixture is left.
    // The wait is bounded at about 30 seconds (3000 times 10 ms). It comes before the endpoints
    // are reset, so that a job still running does not lose the fake site midway.
    for (int i = 0; i < 3000 && queue_.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    endpoints::set({});
    Home::TearDown();
  }
  void start_pump() {
    const Pipeline pipeline{settings_file(), grant_, nullptr};
    pump_ = std::thread([this, pipeline] {
      count_clock_reads_here();
      pump(pipeline.settings, queue_, stop_, [pipeline](const QueueItem& row) { return run_pipeline(pipeline, row); });
    });
  }
  // Waits until the row with the id is in one of the states.
  std::optional<QueueItem> await(const std::string& id, std::initializer_list<Status> states) {
    // Polls for about 30 seconds and then gives up with nullopt. A state that lasts less than one
    // 10 ms step can be missed, so wait for states in which a row rests.
    for (int i = 0; i < 3000; ++i) {
      for (const auto& r : queue_->snapshot())
        if (r.id == id && std::find(states.begin(), states.end(), r.status) != states.end()) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  endpoints::Overrides o_;
  testing::FakeVideoSite site_;
  std::filesystem::path notes_;
  std::shared_ptr<vault::VaultGrant> grant_;
  std::shared_ptr<Queue> queue_;
  std::atomic<bool> stop_{false};
  std::thread pump_;
};

}  // namespace korvanel::jobs::test
