/*
 * Checks a persistent job queue: which row may start next, how a row changes status, the cached
 * text for the page, and loading and saving queue.json. A claim turns a queued or due waiting row
 * into a working one, and settle then makes it done, waiting or failed. Most tests seed rows
 * through make() or a written file, call the operations, and compare snapshot() with what
 * on_disk() parses back, so memory and file have to agree after a change. Times are in
 * milliseconds: some calls get them as an argument, others are checked against the fixture's now_.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "queue/queue.hpp"
#include "queue/rating.hpp"
#include "queue/rows_json.hpp"
#include "queue/home.hpp"

namespace korvanel::queue {
namespace {

using config::Provider;
using nlohmann::json;
using namespace std::chrono_literals;

// Fields not set here keep their defaults, so two calls with the same arguments give equal rows
// and whole rows can be compared. The default provider makes a non-local row; passing std::nullopt
// leaves the choice to the default provider given to the claim.
QueueItem row(std::string id, Status status, std::optional<Provider> provider = Provider::anthropic,
              Mode mode = Mode::distill) {
  QueueItem r;
  r.id = std::move(id);
  r.url = "https://youtu.be/dQw4w9WgXcQ";
  r.status = status;
  r.provider = provider;
  r.mode = mode;
  return r;
}

// Fills n places with busy rows named w0, w1 and so on; n of 0 gives an empty list.
std::vector<QueueItem> working(int n, std::optional<Provider> provider) {
  std::vector<QueueItem> rows;
  for (int i = 0; i < n; ++i) rows.push_back(row("w" + std::to_string(i), Status::working, provider));
  return rows;
}

// --- Which row may start -------------------------------------------------

TEST(NextClaimable, LimitsFiveNonLocalOneLocal) {
  // The wanted value is an index into rows, or nullopt when no row may start.
  struct Case {
    const char* name;
    std::vector<QueueItem> rows;
    Provider default_provider;
    std::optional<std::size_t> want;
  };
  // Takes the rows by value, so it can extend and return them without touching the caller's list.
  auto with = [](std::vector<QueueItem> rows, std::initializer_list<QueueItem> more) {
    rows.insert(rows.end(), more);
    return rows;
  };
  // Each row counts against one of two limits: five non-local jobs and one local job. In the
  // second case the busy rows fill indexes 0 to 4, the queued cloud row at 5 finds no room, and
  // the ollama row at 6 takes the free local place. A row in captions mode is non-local whatever
  // its provider: in the last case five busy captions rows hold back even a captions row that
  // names ollama.
  const std::vector<Case> cases = {
      {"first of an idle queue", {row("a", Status::done), row("b", Status::queued), row("c", Status::queued)},
       Provider::anthropic, 1},
      {"five cloud busy: the ollama row after a cloud row",
       with(working(5, Provider::openai), {row("c", Status::queued), row("o", Status::queued, Provider::ollama)}),
       Provider::anthropic, 6},
      {"apple busy: the captions row after an ollama row",
       {row("w", Status::working, Provider::apple), row("o", Status::queued, Provider::ollama),
        row("c", Status::queued, std::nullopt, Mode::captions)},
       Provider::anthropic, 2},
      {"five plus one busy: none",
       with(working(5, Provider::groq), {row("l", Status::working, Provider::ollama), row("q", Status::queued),
                                         row("o", Status::queued, Provider::ollama)}),
       Provider::anthropic, std::nullopt},
      {"captions row without provider is non-local under an ollama default",
       {row("w", Status::working, Provider::ollama), row("c", Status::queued, std::nullopt, Mode::captions)},
       Provider::ollama, 1},
      {"distill row without provider is local under an ollama default",
       {row("w", Status::working, Provider::apple), row("d", Status::queued, std::nullopt)}, Provider::ollama,
       std::nullopt},
      {"captions rows count as non-local when busy",
       with(working(0, Provider::anthropic),
            {row("c1", Status::working, std::nullopt, Mode::captions), row("c2", Status::working, std::nullopt, Mode::captions),
             row("c3", Status::working, std::nullopt, Mode::captions), row("c4", Status::working, std::nullopt, Mode::captions),
             row("c5", Status::working, std::nullopt, Mode::captions), row("q", Status::queued, Provider::ollama, Mode::captions)}),
       Provider::anthropic, std::nullopt},
  };
  // None of these rows has a next attempt time, so the 1000 passed as the current time plays no
  // part.
  for (const auto& c : cases) EXPECT_EQ(next_claimable(c.rows, 1000, c.default_provider), c.want) << c.name;
}

// The due time is inclusive: at 1000 a row set for 1000 may start and one set for 1001 may not. A
// waiting row without a time is due at once, so it can't get stuck.
TEST(NextClaimable, WaitingRowsBecomeDue) {
  auto waiting = [](std::optional<int64_t> at) {
    QueueItem r = row("w", Status::waiting);
    r.next_attempt_at = at;
    return r;
  };
  EXPECT_EQ(next_claimable({waiting(1000)}, 1000, Provider::anthropic), 0u);
  EXPECT_EQ(next_claimable({waiting(1001)}, 1000, Provider::anthropic), std::nullopt);
  EXPECT_EQ(next_claimable({waiting(std::nullopt)}, 1000, Provider::anthropic), 0u);
  // A due waiting row keeps its place ahead of rows queued after it.
  EXPECT_EQ(next_claimable({row("d", Status::done), waiting(10), row("q", Status::queued)}, 1000, Provider::anthropic), 1u);
}

// --- Store operations ------------------------------------------------------

class Store : public test::Home {
 protected:
  // Hands the rows straight to the queue without load(), so working rows stay working and repeated
  // ids stay repeated. It writes no file; queue.json appears with the first change.
  std::shared_ptr<Queue> make(std::vector<QueueItem> rows = {}) {
    return std::make_shared<Queue>(paths(), std::move(rows), clock_);
  }
  // Rows that can't be read fail the test and come back as an empty list, so the error is reported
  // without reading a missing value.
  std::vector<QueueItem> on_disk() {
    auto rows = rows_from_json(json::parse(read("queue.json")));
    EXPECT_TRUE(rows) << rows.error();
    return rows ? *rows : std::vector<QueueItem>{};
  }
  // Each call builds an equal message, so a test can compare last_error with a second call.
  static failure::Failure transient() { return failure::Failure::transient_of("\xEE\x80\x80{\"k\":\"err.status\"}"); }
  // Fills each field, so a value that settle forgets to copy shows up as a difference.
  static Distilled done_note() { return Distilled{"Title", "/n/a.md", "\xEE\x80\x80{\"k\":\"fetch.direct\"}", SourceWords{1, 2, {"m"}}, true}; }
};

// The attempt is counted when it starts, not when it ends: 2 becomes 3 here. The old error stays
// on the row while the new attempt runs, but the due time goes, since it belongs only to a waiting
// row.
TEST_F(Store, ClaimCountsTheAttemptAndWrites) {
  QueueItem r = row("a", Status::waiting);
  r.attempts = 2;
  r.next_attempt_at = 5;
  r.last_error = "old";
  auto q = make({r});
  auto claimed = q->claim(10, Provider::anthropic);
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->status, Status::working);
  EXPECT_EQ(claimed->attempts, 3u);
  EXPECT_FALSE(claimed->next_attempt_at);
  EXPECT_EQ(claimed->last_error, "old");
  EXPECT_EQ(on_disk(), q->snapshot());
}

// The file must not exist afterwards: a claim that changes no row must not cost a write.
TEST_F(Store, ClaimOfNothingWritesNothing) {
  auto q = make(working(5, Provider::openai));
  EXPECT_FALSE(q->claim(10, Provider::anthropic));
  EXPECT_FALSE(std::filesystem::exists(file("queue.json")));
}

// The wait triples with each attempt: 20 s, 60 s, 180 s, 540 s. The count already includes the
// attempt that just failed, so the fifth failure is final. The row with 7 attempts shows that the
// limit also holds for counts beyond it.
TEST_F(Store, TransientFailuresBackOffThenFail) {
  const struct {
    uint32_t attempts;
    Status status;
    std::optional<int64_t> delay;
  } cases[] = {{1, Status::waiting, 20'000},  {2, Status::waiting, 60'000},  {3, Status::waiting, 180'000},
               {4, Status::waiting, 540'000}, {5, Status::failed, std::nullopt}, {7, Status::failed, std::nullopt}};
  for (const auto& c : cases) {
    QueueItem r = row("a", Status::working);
    r.attempts = c.attempts;
    auto q = make({r});
    q->settle("a", err(transient()));
    const auto got = q->snapshot().at(0);
    EXPECT_EQ(got.status, c.status) << c.attempts;
    EXPECT_EQ(got.last_error, transient().message);
    // A waiting row has a next attempt time and no finish time; a failed row has the reverse.
    if (c.delay) {
      EXPECT_EQ(got.next_attempt_at, now_.load() + *c.delay) << c.attempts;
      EXPECT_FALSE(got.finished_at);
    } else {
      EXPECT_FALSE(got.next_attempt_at);
      EXPECT_EQ(got.finished_at, now_.load());
    }
  }
}

// With one attempt made, a transient failure would still wait 20 s, so here the kind of failure
// decides and not the count.
TEST_F(Store, PermanentFailureFailsAtOnce) {
  QueueItem r = row("a", Status::working);
  r.attempts = 1;
  auto q = make({r});
  q->settle("a", err(failure::Failure::permanent_of("nope")));
  const auto got = q->snapshot().at(0);
  EXPECT_EQ(got.status, Status::failed);
  EXPECT_EQ(got.finished_at, now_.load());
  EXPECT_EQ(got.last_error, "nope");
  EXPECT_EQ(on_disk(), q->snapshot());
}

TEST_F(Store, SuccessClearsTheFailureAndEntersTheRatingLog) {
  QueueItem r = row("a", Status::working);
  r.attempts = 3;
  r.last_error = "earlier";
  r.next_attempt_at = 1;
  // Starts with a value so that clearing it can be seen.
  r.source_words = SourceWords{9, 9, {}};
  auto q = make({r});
  Distilled d = done_note();
  d.source_words.reset();  // a captions job replaces what was there with none
  q->settle("a", d);
  const auto got = q->snapshot().at(0);
  EXPECT_EQ(got.status, Status::done);
  EXPECT_EQ(got.attempts, 3u);
  EXPECT_FALSE(got.last_error || got.next_attempt_at || got.source_words);
  EXPECT_EQ(got.title, "Title");
  EXPECT_EQ(got.note_path, "/n/a.md");
  EXPECT_EQ(got.fetched_by, d.fetched_by);
  EXPECT_TRUE(got.fell_back);
  EXPECT_EQ(got.finished_at, now_.load());
  // The rating log keeps whole seconds while the clock gives milliseconds, so 1,500,999 would be
  // logged as 1500.
  EXPECT_EQ(rating::read(paths()).filed, std::vector<int64_t>{now_.load() / 1000});
}

// A row can be removed while its job runs. The result then matches no row and must not bring one
// back, but the note was filed, so the rating log still counts it.
TEST_F(Store, SettleOfARemovedRowStillCountsTheFiling) {
  auto q = make({row("a", Status::done)});
  q->settle("gone", done_note());
  EXPECT_EQ(q->snapshot(), std::vector<QueueItem>{row("a", Status::done)});
  EXPECT_EQ(rating::read(paths()).filed.size(), 1u);
}

// settle and retry_now stop at the first match, while remove takes out each match. The third row
// is failed from the start and still has no error after the settle, which proves that only the
// first x was touched.
TEST_F(Store, DuplicateIdsSettleAndRetryTheFirstRemoveBoth) {
  auto q = make({row("x", Status::working), row("y", Status::queued), row("x", Status::failed)});
  q->settle("x", err(failure::Failure::permanent_of("e")));
  q->retry_now("x");
  auto rows = q->snapshot();
  EXPECT_EQ(rows[0].status, Status::queued);
  EXPECT_EQ(rows[2].status, Status::failed);
  EXPECT_FALSE(rows[2].last_error);
  q->remove("x");
  EXPECT_EQ(q->snapshot(), std::vector<QueueItem>{row("y", Status::queued)});
  EXPECT_EQ(on_disk(), q->snapshot());
}

// Retrying resets the count to 0, which gives the row its full set of attempts again. The last
// error and the title stay.
TEST_F(Store, RetryRequeuesAFailedRowAndWakesTheLoop) {
  QueueItem r = row("a", Status::failed);
  r.attempts = 5;
  r.last_error = "boom";
  r.finished_at = 7;
  r.title = "kept";
  auto q = make({r});
  q->retry_now("a");
  const auto got = q->snapshot().at(0);
  EXPECT_EQ(got.status, Status::queued);
  EXPECT_EQ(got.attempts, 0u);
  EXPECT_EQ(got.last_error, "boom");
  EXPECT_EQ(got.title, "kept");
  EXPECT_FALSE(got.finished_at || got.next_attempt_at);
  // A deadline of now turns the wait into a poll: it returns true only if a permit is already
  // stored, and uses that permit up.
  EXPECT_TRUE(q->wake().wait_until(rt::Clock::now()));
  // Claiming at time 0 works only because the retry left no later due time on the row.
  EXPECT_TRUE(q->claim(0, Provider::anthropic));
}

// A working row belongs to a running job that will settle it later. Requeuing it could start a
// second job for the same row, so nothing changes and no permit is stored.
TEST_F(Store, RetryLeavesAWorkingRowAlone) {
  QueueItem r = row("a", Status::working);
  r.attempts = 2;
  auto q = make({r});
  q->retry_now("a");
  EXPECT_EQ(q->snapshot().at(0), r);
  EXPECT_FALSE(q->wake().wait_until(rt::Clock::now()));
}

TEST_F(Store, EnqueueStoresAPermitForTheNextWait) {
  auto q = make();
  const auto added = q->enqueue(row("a", Status::queued));
  q->enqueue(row("b", Status::queued));
  EXPECT_EQ(added.id, "a");
  EXPECT_TRUE(q->wake().wait_until(rt::Clock::now()));
  EXPECT_FALSE(q->wake().wait_until(rt::Clock::now()));  // several raises leave one permit
  // A recorded row is already finished, so it is saved like the others but gives the loop nothing
  // to wake up for.
  q->record(QueueItem::filed_file("f", "talk.vtt", "Talk", "/n/t.md"));
  EXPECT_FALSE(q->wake().wait_until(rt::Clock::now()));
  EXPECT_EQ(on_disk().size(), 3u);
  EXPECT_EQ(on_disk(), q->snapshot());
}

// The sleep lasts until the earliest due time, kept between 0 and 60 s. A row due in 90 s gives 60
// s, the earlier of 9 s and 2.5 s gives 2.5 s, and a time already past gives 0, not a negative
// wait.
TEST_F(Store, SleepFor) {
  auto waiting = [](std::string id, int64_t at, std::optional<Provider> p = Provider::anthropic) {
    QueueItem r = row(std::move(id), Status::waiting, p);
    r.next_attempt_at = at;
    return r;
  };
  const int64_t now = 1'000'000;
  EXPECT_EQ(make()->sleep_for(now), 60'000ms);
  EXPECT_EQ(make({waiting("a", now + 90'000)})->sleep_for(now), 60'000ms);
  EXPECT_EQ(make({waiting("a", now + 9'000), waiting("b", now + 2'500)})->sleep_for(now), 2'500ms);
  EXPECT_EQ(make({waiting("a", now - 5)})->sleep_for(now), 0ms);
  // A due row held back by the limits does not make the loop spin: it waits
  // for a job to end (the wake signal), or for a row of a kind with room.
  auto held = working(5, Provider::openai);
  // Row c has been due for 5 ms, but five cloud jobs are busy, so it doesn't count. Row l can use
  // the free local place, so its 4 s decide.
  held.push_back(waiting("c", now - 5));
  held.push_back(waiting("l", now + 4'000, Provider::ollama));
  EXPECT_EQ(make(held)->sleep_for(now), 4'000ms);
}

// --- The page's snapshot text ----------------------------------------------

// The text is kept while nothing changes and written anew after any change.
TEST_F(Store, SnapshotTextFollowsEveryChange) {
  // Loading puts the working row back to queued, which lets the first claim below take it.
  write("queue.json", to_file_json(std::vector<QueueItem>{row("loaded", Status::working)}).dump(2));
  auto q = Queue::load(paths(), clock_);
  auto text = q->snapshot_text().json;
  EXPECT_EQ(*text, rows_command_text(q->snapshot()));

  // The order matters, as each step relies on the rows left by the one before. The first claim
  // takes "loaded", the first row. Its transient failure sets a due time later than 0, so the
  // second claim, also at time 0, passes over it and takes "a", which the next step settles.
  const struct {
    const char* name;
    std::function<void()> change;
  } changes[] = {
      {"enqueue", [&] { q->enqueue(row("a", Status::queued)); }},
      {"record", [&] { q->record(row("filed", Status::done, std::nullopt, Mode::captions)); }},
      {"claim", [&] { ASSERT_TRUE(q->claim(0, Provider::anthropic)); }},
      {"settle, transient", [&] { q->settle("loaded", err(transient())); }},
      {"claim again", [&] { ASSERT_TRUE(q->claim(0, Provider::anthropic)); }},
      {"settle, success", [&] { q->settle("a", done_note()); }},
      {"retry", [&] { q->retry_now("a"); }},
      {"remove", [&] { q->remove("filed"); }},
  };
  auto version = q->snapshot_text().version;
  for (const auto& c : changes) {
    // The same text, not written again, under the same version.
    EXPECT_EQ(q->snapshot_text().json, text) << "before " << c.name;
    EXPECT_EQ(q->snapshot_text().version, version) << "before " << c.name;
    // Copies the characters, so the text from before the change can be compared by content
    // afterwards.
    const std::string before = *text;
    c.change();
    text = q->snapshot_text().json;
    EXPECT_EQ(*text, rows_command_text(q->snapshot())) << c.name;
    EXPECT_NE(*text, before) << c.name;
    // Versions are only compared for being different; nothing here relies on their order.
    EXPECT_NE(q->snapshot_text().version, version) << c.name;
    version = q->snapshot_text().version;
  }
  // What changes no row keeps the text.
  q->remove("a");
  // Only "loaded", waiting for a later time, and this working row remain. So retry_now finds a row
  // it must leave alone, and a claim at time 0 finds nothing due.
  q->enqueue(row("busy", Status::working));
  text = q->snapshot_text().json;
  version = q->snapshot_text().version;
  q->retry_now("busy");
  EXPECT_FALSE(q->claim(0, Provider::anthropic));
  EXPECT_EQ(q->snapshot_text().json, text);
  EXPECT_EQ(q->snapshot_text().version, version);
}

// A change another thread completed before the page asks is always in the
// text: the poll never sees the queue as it was before.
TEST(SnapshotText, NeverMissesAChangeMadeBeforeTheCall) {
  Queue q;
  constexpr int kRows = 150;
  // Row i sets this to 2i+1 once it is queued and to 2i+2 once it is done. A value of 5 therefore
  // means at least three rows, two of them done.
  std::atomic<int> steps{0};  // changes completed by the worker
  std::thread worker([&] {
    for (int i = 0; i < kRows; ++i) {
      q.enqueue(row("r" + std::to_string(i), Status::queued));
      steps.store(2 * i + 1);
      auto claimed = q.claim(0, Provider::anthropic);
      // If the claim came back empty, the empty id would match no row; the count of done rows
      // would then fall short and the checks below would report it.
      q.settle(claimed ? claimed->id : "", Distilled{"T", "/n.md", "by", std::nullopt, false});
      steps.store(2 * i + 2);
    }
  });
  for (int seen = 0; seen < 2 * kRows;) {
    // The counter has to be read before the text. Read afterwards, it could include changes made
    // since the text was taken, and the checks would fail without cause.
    seen = steps.load();
    const json rows = json::parse(*q.snapshot_text().json);
    const auto done = std::count_if(rows.begin(), rows.end(), [](const json& r) { return r["status"] == "done"; });
    // Rows are only added and only become done, so every later state has at
    // least as many of both.
    EXPECT_GE(rows.size(), static_cast<std::size_t>((seen + 1) / 2)) << "after step " << seen;
    EXPECT_GE(done, seen / 2) << "after step " << seen;
    // Leaves the loop and not the function, because a std::thread destroyed before it is joined
    // ends the whole program.
    if (::testing::Test::HasFailure()) break;
  }
  worker.join();
}

// --- Loading and writing -------------------------------------------------

TEST_F(Store, LoadPutsWorkingRowsBackInOrder) {
  // A working row in the file was cut off in the middle of its job. It goes back to queued but
  // keeps its count, so restarts don't grant extra attempts.
  QueueItem w = row("w", Status::working);
  w.attempts = 4;
  w.last_error = "e";
  const std::vector<QueueItem> rows{row("a", Status::done), w, row("q", Status::queued)};
  write("queue.json", to_file_json(rows).dump(2));
  auto q = Queue::load(paths(), clock_);
  auto got = q->snapshot();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].status, Status::queued);
  EXPECT_EQ(got[1].attempts, 4u);
  EXPECT_EQ(got[1].last_error, "e");
  EXPECT_EQ(got[0], rows[0]);
  EXPECT_EQ(read("queue.json"), to_file_json(rows).dump(2));  // loading writes nothing
  EXPECT_FALSE(q->wake().wait_until(rt::Clock::now()));

  // Its fifth attempt failing transiently is final.
  ASSERT_EQ(q->claim(0, Provider::anthropic)->id, "w");
  q->settle("w", err(transient()));
  EXPECT_EQ(q->snapshot()[1].status, Status::failed);
}

TEST_F(Store, LoadGivesARowThatRepeatsAnEarlierIdAFreshOne) {
  // A file edited by hand: three rows share the id x.
  const std::vector<QueueItem> rows{row("x", Status::working), row("y", Status::queued), row("x", Status::queued),
                                    row("x", Status::failed)};
  write("queue.json", to_file_json(rows).dump(2));
  auto q = Queue::load(paths(), clock_);
  auto got = q->snapshot();
  ASSERT_EQ(got.size(), 4u);  // every row stays, in its place
  EXPECT_EQ(got[0].id, "x");
  EXPECT_EQ(got[1].id, "y");
  for (std::size_t i : {2u, 3u}) {
    EXPECT_EQ(got[i].id.size(), 16u) << got[i].id;
    EXPECT_EQ(got[i].id.find_first_not_of("0123456789abcdef"), std::string::npos) << got[i].id;
    // Puts the old id back in the copy, so that the rest of the row can be compared as a whole.
    got[i].id = rows[i].id;
    EXPECT_EQ(got[i], rows[i]);  // nothing but the id changed
  }
  // Taken from a new snapshot because the ids in got were just overwritten.
  const auto fresh2 = q->snapshot()[2].id, fresh3 = q->snapshot()[3].id;
  EXPECT_NE(fresh2, fresh3);
  const auto lines = diag_lines();
  ASSERT_EQ(lines.size(), 2u);
  // The message counts rows from one, so index 2 is reported as row 3.
  EXPECT_EQ(lines[0], "korvanel: queue.json: row 3 repeats the id \"x\" of an earlier row; it now has the id \"" +
                          fresh2 + "\"");
  EXPECT_NE(lines[1].find("row 4 "), std::string::npos) << lines[1];

  // Each command acts on one row: two claims start two jobs, one removal
  // removes one row.
  EXPECT_EQ(q->claim(0, Provider::anthropic)->id, "x");
  EXPECT_EQ(q->claim(0, Provider::anthropic)->id, "y");
  EXPECT_EQ(q->claim(0, Provider::anthropic)->id, fresh2);
  q->remove("x");
  EXPECT_EQ(q->snapshot().size(), 3u);
}

TEST(RepeatedIds, AFreshIdIsUnlikeEveryIdOfTheFile) {
  // The first ids made are taken: one by a row further down.
  std::vector<std::string> made = {"a", "later", "b"};
  std::size_t next = 0;
  std::vector<QueueItem> rows{row("a", Status::done), row("a", Status::done), row("later", Status::done)};
  // at() throws if more ids are asked for than the three prepared.
  const auto lines = give_repeated_ids_fresh(rows, [&] { return made.at(next++); });
  EXPECT_EQ(rows[1].id, "b");
  EXPECT_EQ(rows[2].id, "later");
  EXPECT_EQ(lines.size(), 1u);
  std::vector<QueueItem> distinct{row("a", Status::done), row("b", Status::done)};
  EXPECT_TRUE(give_repeated_ids_fresh(distinct, [] { return std::string("never"); }).empty());
}

// The count stops at its largest value. Wrapping to 0 would make the row look new and start its
// retries all over again.
TEST_F(Store, AnAttemptCountAtItsLargestNeverWraps) {
  QueueItem r = row("a", Status::queued);
  r.attempts = UINT32_MAX;
  write("queue.json", to_file_json(std::vector<QueueItem>{r}).dump(2));
  // Makes sure that the file really holds the largest number before the load is tested with it.
  ASSERT_NE(read("queue.json").find("\"attempts\": 4294967295"), std::string::npos);
  auto q = Queue::load(paths(), clock_);
  ASSERT_EQ(q->claim(0, Provider::anthropic)->attempts, UINT32_MAX);
  EXPECT_EQ(on_disk().at(0).attempts, UINT32_MAX);
  // The retry limit still holds: a transient failure is final.
  q->settle("a", err(transient()));
  EXPECT_EQ(q->snapshot().at(0).status, Status::failed);
  EXPECT_EQ(q->snapshot().at(0).attempts, UINT32_MAX);
}

// A missing file is a normal first start, so writing stays on.
TEST_F(Store, MissingFileIsAnEmptyQueue) {
  auto q = Queue::load(paths(), clock_);
  EXPECT_TRUE(q->snapshot().empty());
  EXPECT_FALSE(q->memory_only());
}

TEST_F(Store, UnreadableFileIsSetAsideNotOverwritten) {
  // Three ways to be unreadable: text that isn't JSON, JSON that isn't a list, and a list whose
  // row has an unknown status.
  for (const std::string bad : {"{not json", R"({"a":1})", R"([{"id":"a","url":"u","status":"paused"}])"}) {
    // The name of the file set aside carries the clock's time, which this test doesn't move.
    // Without an empty folder, the next round would meet the file left by the last one.
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    write("queue.json", bad);
    auto q = Queue::load(paths(), clock_);
    EXPECT_TRUE(q->snapshot().empty()) << bad;
    const auto aside = file("queue.json.unreadable-" + std::to_string(now_.load()));
    EXPECT_EQ(read(aside.filename().string()), bad);
    // The next write creates a new queue.json, and the file set aside must keep its bytes.
    q->enqueue(row("n", Status::queued));
    EXPECT_EQ(on_disk().size(), 1u);
    EXPECT_EQ(read(aside.filename().string()), bad);
  }
  const auto lines = diag_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("moved aside"), std::string::npos) << lines.back();
}

TEST_F(Store, UnreadableFileThatCannotBeSetAsideIsNeverOverwritten) {
  write("queue.json", "{broken");
  // A folder in the way of the new name makes the move fail.
  std::filesystem::create_directories(file("queue.json.unreadable-" + std::to_string(now_.load()) + "/x"));
  auto q = Queue::load(paths(), clock_);
  // With the move failed, queue.json is still the only copy of the unreadable data, so writing is
  // turned off and changes live in memory alone.
  EXPECT_TRUE(q->memory_only());
  q->enqueue(row("a", Status::queued));
  q->enqueue(row("b", Status::queued));
  EXPECT_EQ(q->snapshot().size(), 2u);
  EXPECT_EQ(read("queue.json"), "{broken");
  const auto lines = diag_lines();
  ASSERT_EQ(lines.size(), 3u);  // the load, then one line for each skipped write
  EXPECT_NE(lines[0].find("kept in memory"), std::string::npos) << lines[0];
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(lines[1].rfind("korvanel: queue not persisted: ", 0), 0u) << lines[1];
}

TEST_F(Store, UnwritableDataDirectoryKeepsTheQueueInMemory) {
  write("plain", "x");
  ::setenv("KORVANEL_HOME", file("plain/sub").c_str(), 1);  // a folder under a file: ENOTDIR
  // Created after the variable is set, because make() is where paths() is called.
  auto q = make();
  q->enqueue(row("a", Status::queued));
  q->enqueue(row("b", Status::queued));
  EXPECT_EQ(q->snapshot().size(), 2u);
  const auto lines = diag_lines();
  // One line for each failed write. Neither failure drops a row from memory.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("korvanel: queue not persisted: ", 0), 0u) << lines[0];
}

TEST_F(Store, NoDataDirectoryAtLoadStillTriesEveryWrite) {
  // A file stands where the data directory belongs while the queue loads.
  std::filesystem::remove_all(home_);
  write_at(home_, "x");
  auto q = Queue::load(paths(), clock_);
  EXPECT_TRUE(q->snapshot().empty());
  // Here there was no queue file to protect, so writing stays on, unlike after an unreadable file
  // that couldn't be moved.
  EXPECT_FALSE(q->memory_only());
  std::filesystem::remove(home_);  // the folder comes back with the next write
  q->enqueue(row("a", Status::queued));
  EXPECT_EQ(on_disk(), q->snapshot());
}

// A change whose write finds it already on disk (written by another thread's
// later copy) writes nothing, but is on disk by the time its call returns.
TEST_F(Store, ConcurrentChangesLeaveTheLastCopyOnDisk) {
  auto q = make();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        q->enqueue(row(id, Status::queued));
        // Other threads write while this one reads, so the file has to be complete at each moment;
        // half-written text would fail to parse.
        const auto rows = on_disk();
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const QueueItem& r) { return r.id == id; })) << id;
        // The claimed row may come from another thread. Its failure sets a due time later than 0,
        // so no claim at time 0 takes it again.
        if (auto c = q->claim(0, Provider::anthropic)) q->settle(c->id, err(transient()));
        (void)q->snapshot();
      }
    });
  for (auto& th : threads) th.join();
  // Four threads add 25 rows each and none is removed, which makes 100.
  EXPECT_EQ(q->snapshot().size(), 100u);
  EXPECT_EQ(on_disk(), q->snapshot());
}

}  // namespace
}  // namespace korvanel::queue
