/*
 * Takes captions links through the running worker loop to a final state and reads the outcome from
 * the row. A good run ends as done with a note in the chosen folder; a failed one carries the
 * message of the step that stopped it. The fake site's request log shows how far a failed job got:
 * with no notes folder it had already fetched, with unreadable settings it had asked for nothing.
 */
#include <gtest/gtest.h>

#include "bridge/bridge.hpp"
#include "config/msg.hpp"
#include "config/settings.hpp"
#include "jobs/intake.hpp"
#include "jobs/journey.hpp"
#include "queue/rating.hpp"

namespace korvanel::jobs {
namespace {

using namespace queue;
using queue::Status;

const std::string kLink = "https://www.youtube.com/watch?v=AbCdEfGhI_-";

using CaptionsJourney = test::Journey;

TEST_F(CaptionsJourney, SentCaptionsLinkEndsAsADoneRowWithItsNote) {
  start_pump();
  ASSERT_TRUE(queue_sent_link(settings_file(), *queue_, shell_, bridge::SentLink{kLink, bridge::SentMode::captions}));
  // Intake hands back no id here, so it is read from the queue. The row is there as soon as the
  // call returns, whether or not the pump has claimed it.
  const std::string id = queue_->snapshot().at(0).id;
  // Failed and waiting are listed too, so a job that goes wrong ends the wait at once and the next
  // assertion can print its error.
  auto row = await(id, {Status::done, Status::failed, Status::waiting});
  ASSERT_TRUE(row);
  ASSERT_EQ(row->status, Status::done) << row->last_error.value_or("");
  EXPECT_EQ(row->fetched_by, i18n::msg("fetch.direct").text());
  EXPECT_FALSE(row->fell_back);
  // Source words are counted for distilled notes; a captions job leaves them unset.
  EXPECT_FALSE(row->source_words);
  EXPECT_EQ(row->attempts, 1u);
  ASSERT_TRUE(row->note_path);
  EXPECT_EQ(std::filesystem::path(*row->note_path).parent_path(), notes_);
  EXPECT_TRUE(std::filesystem::is_regular_file(*row->note_path));
  EXPECT_FALSE(row->title->empty());
  EXPECT_EQ(rating::read(paths()).filed.size(), 1u);
}

TEST_F(CaptionsJourney, NoNotesFolderFailsAtTheWriteWithoutRetry) {
  ASSERT_TRUE(config::update(settings_file(), [](config::AppConfig& cfg) -> korvanel::Status {
    // Both the path and the bookmark are cleared, so that neither leads back to the folder chosen
    // in SetUp. The grant object is still held by the pipeline, and the job must fail all the
    // same.
    cfg.vault_dir.clear();
    cfg.vault_bookmark.reset();
    return {};
  }));
  start_pump();
  ASSERT_TRUE(queue_sent_link(settings_file(), *queue_, shell_, bridge::SentLink{kLink, bridge::SentMode::captions}));
  auto row = await(queue_->snapshot().at(0).id, {Status::done, Status::failed, Status::waiting});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, Status::failed);
  EXPECT_EQ(row->last_error, i18n::msg("err.vault.none_set").text());
  EXPECT_FALSE(site_.requests().empty());  // the captions were fetched first
}

TEST_F(CaptionsJourney, UnreadableSettingsFailTheJobBeforeAnyRequest) {
  start_pump();
  // Broken while the loop is already running, so the failure has to end up on the row and not stop
  // the loop.
  write("config.json", "{");
  // The row is built by hand with no provider and no model. Its mode is set before it is queued,
  // because the running pump may claim it immediately.
  queue_->enqueue([] {
    auto r = QueueItem::with_selection("c", kLink, std::nullopt, std::nullopt);
    r.mode = Mode::captions;
    return r;
  }());
  auto row = await("c", {Status::done, Status::failed, Status::waiting});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, Status::failed);
  EXPECT_EQ(row->last_error, config::load(settings_file()).error());
  EXPECT_TRUE(site_.requests().empty());
}

}  // namespace
}  // namespace korvanel::jobs
