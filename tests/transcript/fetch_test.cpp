/*
 * Runs fetch against an in-process fake video site and checks both the Transcript it returns and
 * the exact requests it sends. A successful fetch makes three requests in order, for the watch
 * page, the player record and the captions, and each failure table stops that chain at a different
 * stage. The origin override is shared state, so a site has to be running and point_at called
 * before fetch, and the fixture clears the override afterwards. Failures are compared by message
 * key and retry flag through expect_failure, so most rows do not depend on wording. The last tests
 * call pick_track and str_after directly, without a site.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/endpoints.hpp"
#include "config/language.hpp"
#include "config/msg.hpp"
#include "fakes/fake_video_site.hpp"
#include "transcript/fetch.hpp"
#include "transcript/fixture.hpp"

namespace korvanel::transcript {
namespace {

using nlohmann::json;
using testing::FakeVideoSite;
using testing::SiteReply;
using testing::SiteRequest;
using testing::transcript_fixture;

// Eleven characters with mixed case, an underscore and a hyphen, so a step that changed case or
// escaped the id would show up in the expected request targets.
constexpr const char* kId = "AbCdEfGhI_-";
constexpr const char* kBrowserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 Safari/537.36";
constexpr const char* kAndroidAgent = "com.google.android.youtube/20.10.38 (Linux; U; Android 11) gzip";

// Compared byte for byte with the body sent, so member order and spacing count. The names are in
// ascending order at each level, which is how nlohmann::json writes an object.
const std::string kPlayerBody =
    R"({"context":{"client":{"androidSdkVersion":30,"clientName":"ANDROID","clientVersion":"20.10.38",)"
    R"("hl":"en","userAgent":"com.google.android.youtube/20.10.38 (Linux; U; Android 11) gzip"}},)"
    R"("videoId":"AbCdEfGhI_-"})";

// Points the fetch at a fake site (empty: the real one).
void point_at(const std::string& origin) {
  // Starts from a default Overrides each time, so a call also puts every other override back to
  // its default.
  endpoints::Overrides o;
  o.video_origin = origin;
  endpoints::set(o);
}

SiteReply ok(std::string body) { return SiteReply{200, {}, std::move(body)}; }
SiteReply status(int code, std::string body = "") { return SiteReply{code, {}, std::move(body)}; }
// The status code still matters when the transfer breaks: a cut-short 200 is expected as a
// transport failure, a cut-short 404 as a status failure.
SiteReply ending(SiteReply::Ending e, int code = 200, std::string body = std::string(400, 'x')) {
  return SiteReply{code, {}, std::move(body), e};
}

// A player record with one caption track at the given address.
std::string player_with_track(const json& track) {
  // json::array makes the one-element list explicit; plain braces around a single json value can
  // be taken as a copy of that value instead of an array holding it.
  return json{{"playabilityStatus", {{"status", "OK"}}},
              {"videoDetails", {{"title", "T"}, {"author", "A"}, {"lengthSeconds", "10"}}},
              {"captions", {{"playerCaptionsTracklistRenderer", {{"captionTracks", json::array({track})}}}}}}
      .dump();
}
// The address names the real host, yet the caption rows expect a third request at the fake site,
// so these tests also rely on fetch moving such addresses to the override origin.
const json kTrack = {{"languageCode", "en"}, {"baseUrl", "https://www.youtube.com/api/timedtext?v=AbCdEfGhI_-"}};

// Request headers without the ones that name the port or depend on the HTTP
// library's build.
std::vector<std::string> plain_headers(const SiteRequest& r) {
  // Keeps the order in which the headers arrived, so the comparisons built on this also fix header
  // order.
  std::vector<std::string> out;
  for (const auto& [name, value] : r.headers) {
    if (name == "Host" || name == "Accept-Encoding") continue;
    out.push_back(name + ": " + value);
  }
  return out;
}

// Gives the request line, one line per header, an empty line and the body. A request without a
// body therefore ends in two newlines, as the expected GET texts do.
std::string describe(const SiteRequest& r) {
  std::string out = r.method + " " + r.target + "\n";
  for (const auto& h : plain_headers(r)) out += h + "\n";
  return out + "\n" + r.body;
}

class Fetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown does not restore the language; only the origin is reset.
    i18n::set_current("en");
    // The site is a member, so it is already built and knows its origin here. TearDown runs before
    // the member is destroyed, so the override never outlasts the site it names.
    point_at(site.origin());
  }
  void TearDown() override { point_at(""); }

  // The site of the first happy path: JSON3 captions, chapters in the page.
  void serve_json3_video() {
    site.route("/watch", ok(transcript_fixture("watch_initial_data.html")));
    site.route("/youtubei/v1/player", ok(transcript_fixture("player_json3.json")));
    site.route("/api/timedtext", ok(transcript_fixture("captions.json3")));
  }

  FakeVideoSite site;
};

TEST_F(Fetch, Json3CaptionsWithChaptersFromThePage) {
  serve_json3_video();
  auto t = fetch(kId);
  ASSERT_TRUE(t) << i18n::render_in("en", t.error().message);

  // Segments are expected in document order, not sorted by start: 2100 comes before two segments
  // at 0. The chapters are the page's labelled list.
  const Transcript want{
      kId,
      "Talk about caching",
      "Some Channel",
      125,
      "en-GB",
      false,
      {{0, "Hi there"}, {2100, "two  spaces and a break"}, {0, "fractional start"}, {0, "no start"}, {90000, "caf\u00e9"}},
      {{0, "Opening remarks"}, {61000, "The {brace} and \"quote\" part"}, {125500, "Close } \\"}},
  };
  EXPECT_EQ(*t, want);

  const auto log = site.requests();
  ASSERT_EQ(log.size(), 3u);
  // Only this first request carries the consent cookie; the two after it are expected without a
  // Cookie header because this page sets none.
  EXPECT_EQ(describe(log[0]), "GET /watch?v=AbCdEfGhI_-\nUser-Agent: " + std::string(kBrowserAgent) +
                                  "\nAccept: */*\nAccept-Language: en-US,en;q=0.9\n"
                                  "Cookie: CONSENT=YES+cb; SOCS=CAI\n\n");
  // The key in the target is read from the watch page, and this request alone uses the Android
  // agent, which must agree with the userAgent inside the body.
  EXPECT_EQ(describe(log[1]), "POST /youtubei/v1/player?key=AIzaTestKey_123\nUser-Agent: " +
                                  std::string(kAndroidAgent) +
                                  "\nAccept: */*\nAccept-Language: en-US,en;q=0.9\n"
                                  "Content-Type: application/json\nContent-Length: " +
                                  std::to_string(kPlayerBody.size()) + "\n\n" + kPlayerBody);
  EXPECT_EQ(describe(log[2]), "GET /api/timedtext?v=AbCdEfGhI_-&lang=en-GB&fmt=json3\nUser-Agent: " +
                                  std::string(kBrowserAgent) + "\nAccept: */*\nAccept-Language: en-US,en;q=0.9\n\n");
}

TEST_F(Fetch, XmlCaptionsWithChaptersFromTheDescriptionAndCookiesCarried) {
  SiteReply watch = ok(transcript_fixture("watch_plain.html"));
  // Only the name and value may come back in later requests. Path=/ makes the cookie apply to the
  // player and caption paths as well as to /watch.
  watch.headers = {{"Set-Cookie", "VISITOR=abc; Path=/"}, {"Content-Type", "text/html; charset=ISO-8859-1"}};
  site.route("/watch", watch);
  site.route("/youtubei/v1/player", ok(transcript_fixture("player_xml.json")));
  // The blank space in front means the caption format cannot be decided from the very first byte;
  // the body must still be read as XML.
  site.route("/api/timedtext", ok("  \n" + transcript_fixture("captions.xml")));

  // The t=42s in the link must not shift anything: the first segment stays at 1500.
  auto t = fetch("https://www.youtube.com/watch?v=AbCdEfGhI_-&t=42s");
  ASSERT_TRUE(t) << i18n::render_in("en", t.error().message);
  // These chapters come from description lines: 1:05 is 65 seconds, so 65000, and 12:30 is 750
  // seconds, so 750000.
  const Transcript want{
      kId,
      "(untitled)",
      "Old Channel",
      0,  // a number rather than a decimal string
      "es",
      false,
      {{1500, "Hello world"},
       {0, "It's \"quoted\""},
       {12, "<b> stays <i>text</i> &#10; a > b"},
       {4000, "line one line two  with two spaces"}},
      {{0, "Intro"}, {65000, "Setup"}, {750000, "Results"}},
  };
  EXPECT_EQ(*t, want);

  const auto log = site.requests();
  ASSERT_EQ(log.size(), 3u);
  // This page holds a different key from the one in the JSON3 test, which shows that the key is
  // taken from the page and is not a constant.
  EXPECT_EQ(log[1].target, "/youtubei/v1/player?key=AIzaOtherKey");
  EXPECT_EQ(log[2].target, "/api/timedtext?v=AbCdEfGhI_-&lang=es");
  // The page's cookie replaces the consent cookie on the later requests.
  EXPECT_EQ(log[0].header("Cookie"), "CONSENT=YES+cb; SOCS=CAI");
  EXPECT_EQ(log[1].header("Cookie"), "VISITOR=abc");
  EXPECT_EQ(log[2].header("Cookie"), "VISITOR=abc");
}

TEST_F(Fetch, BareIdAndFullLinkMakeTheSameRequests) {
  serve_json3_video();
  ASSERT_TRUE(fetch(kId));
  // The surrounding spaces and the si parameter must leave no trace in the requests.
  ASSERT_TRUE(fetch(" https://youtu.be/AbCdEfGhI_-?si=share "));
  const auto log = site.requests();
  ASSERT_EQ(log.size(), 6u);
  // The log keeps growing across fetches, so entries 0 to 2 belong to the bare id and 3 to 5 to
  // the link.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(describe(log[i]), describe(log[i + 3]));
}

// What a failure says: its message key, the context of a status or transport
// failure (or the variable that matters), and whether retrying can help.
struct Expected {
  std::string key;
  std::string context;  // for err.status and err.transport
  // In the tables 304, 403 and 404 are permanent while 429, 500 and 503 are not. Dropped
  // connections and cut-short bodies of a 200 reply are not permanent either.
  bool permanent;
  std::size_t requests;  // made before the failure
  std::map<std::string, std::string> vars = {};
};

// Runs one fetch and checks its error. The ASSERT macros return from this helper only, so a
// failing row does not stop the caller's loop; the label tells the rows apart.
void expect_failure(FakeVideoSite& site, std::string_view link, const Expected& e, const std::string& label) {
  auto r = fetch(link);
  ASSERT_FALSE(r) << label;
  const auto decoded = i18n::decode(r.error().message);
  ASSERT_TRUE(decoded) << label << ": " << r.error().message;
  EXPECT_EQ(decoded->k, e.key) << label << ": " << i18n::render_in("en", r.error().message);
  // The context is itself an encoded message held in a variable, so it needs a second decode. An
  // empty expected context skips the check.
  if (!e.context.empty()) {
    ASSERT_TRUE(decoded->v.count("context")) << label;
    const auto context = i18n::decode(decoded->v.at("context"));
    ASSERT_TRUE(context) << label;
    EXPECT_EQ(context->k, e.context) << label;
  }
  for (const auto& [name, value] : e.vars) {
    ASSERT_TRUE(decoded->v.count(name)) << label << " lacks " << name;
    const auto inner = i18n::decode(decoded->v.at(name));
    // A variable may hold a nested message or plain text. A nested one is compared by its key,
    // such as err.transcript.page_refused, and plain text such as "404 Not Found" as it stands.
    EXPECT_EQ(inner ? inner->k : decoded->v.at(name), value) << label << " " << name;
  }
  EXPECT_EQ(r.error().permanent, e.permanent) << label;
  // Counts everything the site has logged since it was built, so a site that has already served a
  // fetch would give too high a number.
  EXPECT_EQ(site.requests().size(), e.requests) << label;
}

TEST_F(Fetch, WatchPageFailures) {
  struct Row {
    std::string label;
    SiteReply watch;
    Expected want;
  };
  const std::string page = transcript_fixture("watch_initial_data.html");
  const Row rows[] = {
      {"closed", ending(SiteReply::Ending::close), {"err.transport", "err.transcript.watch_page_fetch", false, 1}},
      {"404",
       status(404, page),
       {"err.status", "err.transcript.watch_page", true, 1,
        {{"status", "404 Not Found"}, {"detail", "err.transcript.page_refused"}}}},
      {"503", status(503), {"err.status", "err.transcript.watch_page", false, 1, {{"status", "503 Service Unavailable"}}}},
      {"304", status(304), {"err.status", "err.transcript.watch_page", true, 1}},
      {"cut short", ending(SiteReply::Ending::cut_short), {"err.transport", "err.transcript.watch_page_read", false, 1}},
      {"cut short 404", ending(SiteReply::Ending::cut_short, 404), {"err.status", "err.transcript.watch_page", true, 1}},
      {"redirect to a file",
       SiteReply{302, {{"Location", "file:///etc/passwd"}}, ""},
       {"err.transport", "err.transcript.watch_page_fetch", true, 1}},
      {"no key", ok("<html>nothing</html>"), {"err.transcript.no_api_key", "", true, 1}},
      {"unclosed key", ok("x \"INNERTUBE_API_KEY\":\"abc"), {"err.transcript.no_api_key", "", true, 1}},
  };
  for (const auto& row : rows) {
    // A new site per row starts the request count at zero and carries no routes over from the row
    // before.
    FakeVideoSite fresh;
    point_at(fresh.origin());
    fresh.route("/watch", row.watch);
    // The player would answer properly, so a fetch that wrongly went on after a bad watch page
    // would show up in the request count.
    fresh.route("/youtubei/v1/player", ok(transcript_fixture("player_json3.json")));
    expect_failure(fresh, kId, row.want, row.label);
  }
}

TEST_F(Fetch, FailuresReadInEnglish) {
  site.route("/watch", status(404));
  auto r = fetch(kId);
  ASSERT_FALSE(r);
  EXPECT_EQ(i18n::render_in("en", r.error().message), "watch page 404 Not Found: YouTube refused the page request");

  // Routing the same path again replaces the 404 reply, so the second fetch gets as far as the
  // player.
  site.route("/watch", ok(transcript_fixture("watch_initial_data.html")));
  site.route("/youtubei/v1/player", ok(R"({"playabilityStatus":{"status":"LOGIN_REQUIRED"}})"));
  r = fetch(kId);
  ASSERT_FALSE(r);
  // The player gave no reason, so the text ends right after the colon and space.
  EXPECT_EQ(i18n::render_in("en", r.error().message), "video not playable (LOGIN_REQUIRED): ");
}

TEST_F(Fetch, NoLinkAndNoServer) {
  expect_failure(site, "https://example.com/nothing", {"err.transcript.not_a_link", "", true, 0}, "not a link");
  // Nothing listens on the port of a site that has gone.
  std::string gone;
  {
    FakeVideoSite closed;
    gone = closed.origin();
  }
  point_at(gone);
  auto r = fetch(kId);
  ASSERT_FALSE(r);
  // A refused connection may work later, so it counts as worth retrying.
  EXPECT_FALSE(r.error().permanent);
  EXPECT_EQ(i18n::decode(i18n::decode(r.error().message)->v.at("context"))->k, "err.transcript.watch_page_fetch");
}

TEST_F(Fetch, PlayerFailures) {
  struct Row {
    std::string label;
    SiteReply player;
    Expected want;
  };
  // "not json" and "cut short" share a message but differ in permanence, since only an incomplete
  // body can come out better next time. A captionTracks that is no array means no captions, while
  // an empty array means no usable track.
  const Row rows[] = {
      {"closed", ending(SiteReply::Ending::close), {"err.transport", "err.transcript.player_request", false, 2}},
      {"429",
       status(429),
       {"err.status", "err.transcript.player_api", false, 2, {{"detail", "err.transcript.player_refused"}}}},
      {"403", status(403), {"err.status", "err.transcript.player_api", true, 2}},
      {"not json", ok("<html>"), {"err.transport", "err.transcript.player_unparsable", true, 2}},
      {"cut short", ending(SiteReply::Ending::cut_short), {"err.transport", "err.transcript.player_unparsable", false, 2}},
      {"no playability", ok("{}"), {"err.transcript.not_playable", "", true, 2, {{"status", "?"}, {"reason", ""}}}},
      {"login required",
       ok(R"({"playabilityStatus":{"status":"LOGIN_REQUIRED"}})"),
       {"err.transcript.not_playable", "", true, 2, {{"status", "LOGIN_REQUIRED"}, {"reason", ""}}}},
      {"with reason",
       ok(R"({"playabilityStatus":{"status":"ERROR","reason":"Video unavailable"}})"),
       {"err.transcript.not_playable", "", true, 2, {{"status", "ERROR"}, {"reason", "Video unavailable"}}}},
      {"status not text", ok(R"({"playabilityStatus":{"status":1}})"),
       {"err.transcript.not_playable", "", true, 2, {{"status", "?"}}}},
      {"no captions", ok(R"({"playabilityStatus":{"status":"OK"}})"), {"err.transcript.no_captions", "", true, 2}},
      {"tracks not array",
       ok(R"({"playabilityStatus":{"status":"OK"},"captions":{"playerCaptionsTracklistRenderer":{"captionTracks":{}}}})"),
       {"err.transcript.no_captions", "", true, 2}},
      {"no tracks",
       ok(R"({"playabilityStatus":{"status":"OK"},"captions":{"playerCaptionsTracklistRenderer":{"captionTracks":[]}}})"),
       {"err.transcript.no_usable_track", "", true, 2}},
      {"no url", ok(player_with_track({{"languageCode", "en"}})), {"err.transcript.track_no_url", "", true, 2}},
  };
  for (const auto& row : rows) {
    FakeVideoSite fresh;
    point_at(fresh.origin());
    fresh.route("/watch", ok(transcript_fixture("watch_initial_data.html")));
    fresh.route("/youtubei/v1/player", row.player);
    fresh.route("/api/timedtext", ok(transcript_fixture("captions.json3")));
    expect_failure(fresh, kId, row.want, row.label);
  }
}

TEST_F(Fetch, CaptionFailures) {
  // JSON without events, 500 characters long; its 200th character takes two bytes.
  const std::string head = "{\"pad\":\"" + std::string(191, 'a') + "\u00e9";
  const std::string long_body = head + std::string(297, 'b') + "\"}";
  struct Row {
    std::string label;
    std::string base_url;  // empty: the site's own caption address
    SiteReply caption;
    Expected want;
  };
  // The file and relative addresses expect two requests, because they must be turned down before
  // the site is contacted. The other rows expect three.
  const Row rows[] = {
      {"file address", "file:///etc/passwd", ok("x"), {"err.transport", "err.transcript.caption_fetch_failed", true, 2}},
      {"relative address", "/api/timedtext?v=x", ok("x"),
       {"err.transport", "err.transcript.caption_fetch_failed", true, 2}},
      {"closed", "", ending(SiteReply::Ending::close), {"err.transport", "err.transcript.caption_fetch_failed", false, 3}},
      {"404", "", status(404),
       {"err.status", "err.transcript.caption_fetch", true, 3, {{"detail", "err.transcript.caption_refused"}}}},
      {"500", "", status(500), {"err.status", "err.transcript.caption_fetch", false, 3}},
      {"cut short", "", ending(SiteReply::Ending::cut_short), {"err.transport", "err.transcript.caption_read", false, 3}},
      {"blank", "", ok(" \n\t\r\n "), {"err.transcript.caption_empty", "", true, 3}},
      {"garbage", "", ok("garbage"), {"err.transcript.unparsable", "", true, 3}},
      {"no segments", "", ok("{}"), {"err.transcript.zero_segments", "", true, 3, {{"head", "{}"}}}},
      // The head is 200 characters of the body as received, never cut inside one.
      {"long head", "", ok(long_body),
       {"err.transcript.zero_segments", "", true, 3,
        {{"head", head}}}},
  };
  for (const auto& row : rows) {
    FakeVideoSite fresh;
    point_at(fresh.origin());
    fresh.route("/watch", ok(transcript_fixture("watch_initial_data.html")));
    // A copy, so that one row's address does not leak into the next through the shared track.
    json track = kTrack;
    if (!row.base_url.empty()) track["baseUrl"] = row.base_url;
    fresh.route("/youtubei/v1/player", ok(player_with_track(track)));
    fresh.route("/api/timedtext", row.caption);
    expect_failure(fresh, kId, row.want, row.label);
  }
}

TEST(PickTrack, Rules) {
  auto pick = [](const json& renderer) -> std::string {
    // A null result means no track was chosen, which pick reports as "none".
    const json* t = pick_track(renderer);
    return t ? t->value("name", "?") : "none";
  };
  auto track = [](const char* name, const char* lang, const char* kind = nullptr) {
    json t = {{"name", name}, {"languageCode", lang}};
    // Hand-made tracks have no kind member at all, rather than a null one.
    if (kind) t["kind"] = kind;
    return t;
  };
  struct Case {
    std::string label;
    json renderer;
    std::string want;
  };
  // An automatic track sets the spoken language: EN_us reduces to en, which matches en-AU, so x
  // wins. Without one, the audio list decides: index 5 is past the end, so audio track 0 is used,
  // and its caption index 1 gives b.
  const Case cases[] = {
      {"hand-made in the spoken language",
       {{"captionTracks", {track("de", "de"), track("asr", "en", "asr"), track("gb", "en-GB")}}}, "gb"},
      {"automatic over other languages", {{"captionTracks", {track("asr", "en", "asr"), track("fr", "fr")}}}, "asr"},
      {"base language lower-cased",
       {{"captionTracks", {track("asr", "EN_us", "asr"), track("x", "en-AU", "standard")}}}, "x"},
      {"first automatic track decides",
       {{"captionTracks", {track("asr1", "fr", "asr"), track("asr2", "en", "asr"), track("en", "en")}}}, "asr1"},
      {"default audio index beyond the list uses the first audio track",
       {{"captionTracks", {track("a", "a"), track("b", "b")}},
        {"audioTracks", {{{"defaultCaptionTrackIndex", 1}}, {{"defaultCaptionTrackIndex", 0}}}},
        {"defaultAudioTrackIndex", 5}},
       "b"},
      {"default audio index picks its audio track",
       {{"captionTracks", {track("a", "a"), track("b", "b")}},
        {"audioTracks", {{{"defaultCaptionTrackIndex", 1}}, {{"defaultCaptionTrackIndex", 0}}}},
        {"defaultAudioTrackIndex", 1}},
       "a"},
      {"caption index beyond the tracks gives the first",
       {{"captionTracks", {track("a", "a"), track("b", "b")}}, {"audioTracks", {{{"defaultCaptionTrackIndex", 7}}}}},
       "a"},
      {"negative audio index counts as 0",
       {{"captionTracks", {track("a", "a"), track("b", "b")}},
        {"audioTracks", {{{"defaultCaptionTrackIndex", 1}}}},
        {"defaultAudioTrackIndex", -1}},
       "b"},
      {"no tracks", {{"captionTracks", json::array()}}, "none"},
      {"tracks not an array", {{"captionTracks", "x"}}, "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(pick(c.renderer), c.want) << c.label;
}

TEST(StrAfter, MarkerToNextQuote) {
  // The marker includes the value's opening quote, so the value runs up to the next quote, and the
  // first match wins. An empty value is still a value, unlike a missing marker or closing quote,
  // which give nullopt.
  EXPECT_EQ(str_after(R"(a "K":"v1" "K":"v2")", R"("K":")"), "v1");
  EXPECT_EQ(str_after(R"("K":"")", R"("K":")"), "");
  EXPECT_EQ(str_after(R"("K":"open)", R"("K":")"), std::nullopt);
  EXPECT_EQ(str_after("nothing", R"("K":")"), std::nullopt);
}

}  // namespace
}  // namespace korvanel::transcript
