/*
 * Checks who delivers the captions: the browser extension or the direct fetch. With no bridge or
 * no connection the extension is not asked; when it answers with an error or with the wrong video,
 * the direct fetch takes over and the result names the reason. An exception from the port is
 * different: it becomes a transient failure with no direct request. Each table case scripts the
 * port and the site, calls fetch_captions once, then compares the result with the requests and
 * diagnostic lines that were recorded.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/endpoints.hpp"
#include "config/msg.hpp"
#include "fakes/fake_video_site.hpp"
#include "jobs/route.hpp"
#include "queue/home.hpp"
#include "transcript/fixture.hpp"

namespace korvanel::jobs {
namespace {

using testing::SiteReply;

// Used in kLink and as the default id in from_extension, so the scripted captions belong to the
// requested video unless a case passes another id.
constexpr const char* kId = "AbCdEfGhI_-";
const std::string kLink = std::string("https://www.youtube.com/watch?v=") + kId;

// The bridge as the route sees it, scripted.
class FakePort : public ExtensionPort {
 public:
  bool connected = true;
  // Stays empty in the cases where the extension must not be asked; calling an empty std::function
  // throws, so a stray request would not go unnoticed.
  std::function<Result<transcript::Transcript>()> answer;
  std::vector<std::pair<std::string, std::string>> asked;

  bool extension_connected() override { return connected; }
  Result<transcript::Transcript> request(const std::string& video_id, const std::string& link) override {
    // Recorded before the answer runs, so a request whose answer throws is still counted.
    asked.emplace_back(video_id, link);
    return answer();
  }
};

transcript::Transcript from_extension(std::string video_id = kId) {
  transcript::Transcript t;
  t.video_id = std::move(video_id);
  t.title = "From the browser";
  t.language = "en";
  t.segments = {{0, "hello"}};
  return t;
}

std::string key(const char* k) { return i18n::msg(k).text(); }

class Route : public queue::test::Home {
 protected:
  void SetUp() override {
    queue::test::Home::SetUp();
    endpoints::Overrides o;
    o.video_origin = site_.origin();
    endpoints::set(o);
  }
  void TearDown() override {
    // The overrides are process-wide, so they are cleared before the next test, which may have no
    // fake site behind them.
    endpoints::set({});
    queue::test::Home::TearDown();
  }
  void serve_video() {
    site_.route("/watch", SiteReply{200, {}, testing::transcript_fixture("watch_initial_data.html")});
    site_.route("/youtubei/v1/player", SiteReply{200, {}, testing::transcript_fixture("player_json3.json")});
    site_.route("/api/timedtext", SiteReply{200, {}, testing::transcript_fixture("captions.json3")});
  }

  testing::FakeVideoSite site_;
};

TEST_F(Route, ExtensionRouteTable) {
  const std::string no_answer = key("err.bridge.no_answer");
  struct Case {
    const char* name;
    bool bridge, connected;
    std::string link;
    std::function<Result<transcript::Transcript>()> answer;
    bool site_up;
    // Expectations: asked the extension; result (fetched-by, fell back) or a failure.
    bool asked;
    std::optional<std::string> fetched_by;
    bool fell_back;
    std::optional<failure::Failure> failure;
    std::string diag;
  };
  // The expectations come in three kinds. A fetched_by text means success, a failure means that
  // exact message and permanence, and neither means that the direct fetch failed in its own words.
  // For example, asking for "AbCdEfGhI_-" and getting captions for "ZZZZZZZZZZZ" counts as the
  // wrong video: the direct fetch succeeds, fell_back is true and the note carries that reason.
  const std::vector<Case> cases = {
      {"no bridge", false, true, kLink, nullptr, true, false, key("fetch.direct"), false, std::nullopt, ""},
      {"not connected", true, false, kLink, nullptr, true, false, key("fetch.direct"), false, std::nullopt, ""},
      {"no video id", true, true, "https://example.com/talk", nullptr, true, false, std::nullopt, false,
       failure::Failure::permanent_of(key("err.transcript.not_a_link")), ""},
      {"transcript", true, true, kLink, [] { return Result<transcript::Transcript>(from_extension()); }, false,
       true, key("fetch.by_extension"), false, std::nullopt, ""},
      {"error then direct", true, true, kLink, [&] { return Result<transcript::Transcript>(err(no_answer)); }, true,
       true, i18n::msg("fetch.direct_because").var("reason", no_answer).text(), true, std::nullopt,
       "korvanel: extension fetch failed, falling back: the browser extension did not answer in time"},
      {"captions of another video then direct", true, true, kLink,
       [] { return Result<transcript::Transcript>(from_extension("ZZZZZZZZZZZ")); }, true, true,
       i18n::msg("fetch.direct_because").var("reason", key("err.bridge.wrong_video")).text(), true, std::nullopt,
       "korvanel: extension fetch failed, falling back: the extension sent the captions of a different video"},
      {"direct failure after an extension error", true, true, kLink,
       [] { return Result<transcript::Transcript>(err(std::string("plain words"))); }, false, true, std::nullopt,
       false, std::nullopt, "korvanel: extension fetch failed, falling back: plain words"},
      {"lost task", true, true, kLink, []() -> Result<transcript::Transcript> { throw std::runtime_error("pool gone"); },
       true, true, std::nullopt, false,
       failure::Failure::transient_of(i18n::msg("err.lib.bridge_task").var("error", "pool gone").text()), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The site is shared by the whole table, so each case starts by undoing what an earlier
    // serve_video did to the watch page. That page alone is enough to make the direct fetch fail;
    // the other two routes may still be served.
    site_.route("/watch", SiteReply{404, {}, ""});
    if (c.site_up) serve_video();
    // The request log and the diagnostic lines grow from case to case, so the checks compare
    // against these starting counts.
    const std::size_t site_before = site_.requests().size();
    const std::size_t diag_before = diag_lines().size();
    auto port = std::make_shared<FakePort>();
    port->connected = c.connected;
    port->answer = c.answer;

    // The port object exists even when no bridge is passed, so the check that it was not asked
    // works for that case too.
    auto got = fetch_captions(c.link, c.bridge ? port : nullptr);

    EXPECT_EQ(port->asked.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(port->asked[0], std::make_pair(std::string(kId), c.link));
    }
    const auto diag = diag_lines();
    if (c.diag.empty()) {
      EXPECT_EQ(diag.size(), diag_before);
    } else {
      // An ASSERT, because back() on an empty list would be undefined.
      ASSERT_EQ(diag.size(), diag_before + 1);
      EXPECT_EQ(diag.back(), c.diag);
    }
    if (c.fetched_by) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->fetched_by, *c.fetched_by);
      EXPECT_EQ(got->fell_back, c.fell_back);
      const bool by_extension = *c.fetched_by == key("fetch.by_extension");
      // Both comparisons work in two directions. For captions from the extension the title must
      // match and the site count must stay the same; for a direct fetch the title must differ and
      // the count must have grown.
      EXPECT_EQ(got->transcript.title == "From the browser", by_extension);
      EXPECT_EQ(site_.requests().size() == site_before, by_extension);  // no direct request
    } else if (c.failure) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, c.failure->message);
      EXPECT_EQ(got.error().permanent, c.failure->permanent);
      // In the lost task case the site is up, so an unchanged count shows that the direct fetch
      // was not tried, rather than tried in vain.
      if (c.asked) {
        EXPECT_EQ(site_.requests().size(), site_before);  // the queue retries instead
      }
    } else {
      // The direct fetch's own failure, not the extension's.
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message.find("plain words"), std::string::npos);
      // The count must have grown, which proves that the error came after a direct attempt.
      EXPECT_GT(site_.requests().size(), site_before);
    }
  }
}

TEST(FellBackNote, WithAndWithoutReason) {
  // With no reason the note is the plain text for a direct fetch, the same one a row gets when no
  // extension was involved.
  EXPECT_EQ(fell_back_note(std::nullopt), i18n::msg("fetch.direct").text());
  EXPECT_EQ(fell_back_note("why"), i18n::msg("fetch.direct_because").var("reason", "why").text());
}

}  // namespace
}  // namespace korvanel::jobs
