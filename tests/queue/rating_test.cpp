/*
 * Checks the log behind the rating question and the decision to ask it. RatingLog is first tried
 * as a plain value: trimming, day counting, text form and lenient parsing. The Moment fixture then
 * puts a log in a private home and calls rating_moment with a queue; a true answer is written back
 * to the log, so a later call in the same test sees it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "queue/queue.hpp"
#include "base/version.hpp"
#include "queue/rating.hpp"
#include "queue/review.hpp"
#include "queue/home.hpp"

namespace korvanel::rating {
namespace {

constexpr int64_t kDay = 86'400;

TEST(RatingLog, FiledKeepsTheLastTwoHundred) {
  RatingLog log;
  // record_filed takes milliseconds and keeps whole seconds, rounded down: 1999 is stored as 1.
  // The 201st entry pushes that oldest one out.
  for (int64_t i = 1; i <= 201; ++i) log.record_filed(i * 1000 + 999);
  ASSERT_EQ(log.filed.size(), 200u);
  EXPECT_EQ(log.filed.front(), 2);
  EXPECT_EQ(log.filed.back(), 201);
}

TEST(RatingLog, RecordAskDropsYearOldAsksAndRepeatsNoVersion) {
  RatingLog log{{100, 200, 300}, {"0.1"}, {}};
  // At this moment the ask at 100 is exactly a year old and is dropped; the one at 200 is still
  // 100 seconds short and stays.
  log.record_ask(100 + kYearSeconds, "0.1");
  EXPECT_EQ(log.asked, (std::vector<int64_t>{200, 300, 100 + kYearSeconds}));
  EXPECT_EQ(log.versions, std::vector<std::string>{"0.1"});
  log.record_ask(100 + kYearSeconds, "0.2");
  EXPECT_EQ(log.versions, (std::vector<std::string>{"0.1", "0.2"}));
}

TEST(RatingLog, DistinctUtcDays) {
  EXPECT_EQ(distinct_days({}), 0u);
  // The days are 0, 0, 1, 5, 1. The last value returns to a day already seen, so counting changes
  // between neighbours would give 4.
  EXPECT_EQ(distinct_days({0, kDay - 1, kDay, 5 * kDay + 3, kDay + 1}), 3u);
  EXPECT_EQ(distinct_days({-1, 0}), 2u);  // before 1970 falls on the earlier day
}

TEST(RatingLog, TextForm) {
  EXPECT_EQ(to_text({}), "{\n  \"asked\": [],\n  \"versions\": [],\n  \"filed\": []\n}");
  EXPECT_EQ(to_text({{1}, {"v"}, {2, 3}}),
            "{\n  \"asked\": [\n    1\n  ],\n  \"versions\": [\n    \"v\"\n  ],\n  \"filed\": [\n    2,\n    3\n  ]\n}");
}

TEST(RatingLog, LenientReading) {
  const RatingLog some{{1}, {"v"}, {2}};
  // An object may lack keys or carry unknown ones, and a bare array is read by position. A wrong
  // element type, a short array or a repeated key, even inside an unknown value, empties the whole
  // log.
  const struct {
    const char* text;
    RatingLog want;
  } cases[] = {
      {R"({"asked":[1],"versions":["v"],"filed":[2]})", some},
      {R"({"filed":[2],"versions":["v"],"asked":[1],"other":{"x":1}})", some},
      {R"([[1],["v"],[2]])", some},
      {R"({"versions":["v"]})", {{}, {"v"}, {}}},
      {"not json", {}},
      {R"({"asked":[1.5]})", {}},
      {R"({"asked":"1"})", {}},
      {R"({"versions":[1]})", {}},
      {R"({"asked":[1],"asked":[2]})", {}},
      {R"({"asked":[1],"x":{"a":1,"a":2}})", {}},
      {R"([[1],["v"]])", {}},
      {"7", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

TEST(ReviewPage, NoStorePageOnThisSystem) {
  testing::TestShell app;  // the opener open_review_page never reaches
  EXPECT_FALSE(review_page());
  auto st = open_review_page();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "this copy has no store page to rate it on");
  EXPECT_TRUE(app.opened().empty());
}

class Moment : public queue::test::Home {
 protected:
  static constexpr int64_t kNow = 1'800'000'000;

  // Ten filings over the given number of UTC days.
  void file_over(int days) {
    RatingLog log;
    // Deals the filings out over today and the days before it, a minute after UTC midnight; 3 days
    // get 4, 3 and 3. days must not be 0.
    for (int i = 0; i < 10; ++i) log.filed.push_back((kNow / kDay - i % days) * kDay + 60);
    write_log(paths(), log);
  }
  static queue::QueueItem finished(std::string id, queue::Status st, int64_t at) {
    queue::QueueItem r;
    r.id = std::move(id);
    r.url = "u";
    r.status = st;
    r.finished_at = at;
    return r;
  }
  bool ask(std::vector<queue::QueueItem> rows, int64_t now = kNow) {
    queue::Queue q(std::move(rows), clock_);
    return rating_moment(paths(), q, now);
  }
  const std::vector<queue::QueueItem> idle_done_ = {finished("a", queue::Status::failed, 1),
                                                    finished("b", queue::Status::done, 2)};
};

TEST_F(Moment, AsksOnceForAVersionAfterTenNotesOnThreeDays) {
  file_over(3);
  EXPECT_TRUE(ask(idle_done_));
  const RatingLog log = rating::read(paths());
  EXPECT_EQ(log.asked, std::vector<int64_t>{kNow});
  EXPECT_EQ(log.versions, std::vector<std::string>{app_version()});
  EXPECT_FALSE(ask(idle_done_));
}

TEST_F(Moment, RefusesWithoutTheConditions) {
  auto waiting = idle_done_;
  waiting.push_back(finished("w", queue::Status::waiting, 0));
  auto last_failed = idle_done_;
  last_failed.push_back(finished("f", queue::Status::failed, 2));  // same time, later in order
  const struct {
    const char* name;
    int days;
    std::vector<queue::QueueItem> rows;
  } cases[] = {
      {"one day only", 1, idle_done_},
      {"a row waits", 3, waiting},
      {"the last finished row failed", 3, last_failed},
      {"nothing finished", 3, {}},
  };
  for (const auto& c : cases) {
    // Rewrites the log with no asks, so nothing carries over from the case before.
    file_over(c.days);
    EXPECT_FALSE(ask(c.rows)) << c.name;
    EXPECT_TRUE(rating::read(paths()).asked.empty()) << c.name;
  }
}

TEST_F(Moment, ThreeAsksInAYearHoldTheNextVersionBack) {
  RatingLog log;
  for (int i = 0; i < 10; ++i) log.filed.push_back(kNow - i * kDay);
  // At kNow the first ask is 10 seconds short of a year, so three count. At kNow + 10 only two
  // remain.
  log.asked = {kNow - kYearSeconds + 10, kNow - 100, kNow + 50};  // a later one counts as recent
  log.versions = {"0.1", "0.2", "0.3"};
  write_log(paths(), log);
  EXPECT_FALSE(ask(idle_done_));
  EXPECT_TRUE(ask(idle_done_, kNow + 10));  // the oldest is now a year old
}

TEST_F(Moment, FiledFileRowCountsAsLatestButAddsNoFiling) {
  file_over(3);
  queue::Queue q(idle_done_, clock_);
  q.record(queue::QueueItem::filed_file("f", "talk.vtt", "Talk", "/n/t.md"));
  EXPECT_EQ(rating::read(paths()).filed.size(), 10u);
  EXPECT_TRUE(rating_moment(paths(), q, kNow));
}

TEST_F(Moment, FirstSuccessCreatesTheFile) {
  queue::Queue q(paths(), {}, clock_);
  // The queue has no row with this id, yet the success still adds a filing, stamped with the
  // clock's milliseconds cut to seconds.
  q.settle("none", Distilled{});
  EXPECT_EQ(read("rating.json"), to_text({{}, {}, {now_.load() / 1000}}));
}

TEST_F(Moment, ConcurrentUpdatesLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // The 40 values all differ and stay below the limit of 200, so a smaller count would mean
      // one update overwrote another.
      for (int i = 0; i < 10; ++i) update(paths(), [&](RatingLog& log) { log.record_filed((t * 100 + i) * 1000); });
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(rating::read(paths()).filed.size(), 40u);
}

TEST_F(Moment, UnwritableLogIsADiagnosticOnly) {
  // A plain file stands where a directory is needed, so nothing can be written under plain/sub.
  // The callback's result must come back all the same.
  write("plain", "x");
  ::setenv("KORVANEL_HOME", file("plain/sub").c_str(), 1);
  EXPECT_EQ(update(paths(), [](RatingLog&) { return 7; }), 7);
  const auto lines = diag_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("korvanel: could not write rating.json: ", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace korvanel::rating
