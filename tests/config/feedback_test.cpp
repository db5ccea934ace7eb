/*
 * Tests app feedback in two stages: body() validates the input and builds the JSON, and
 * send_feedback() posts it and turns the outcome into a keyed error. The body tests need no
 * server. The sending tests run against a local fake, reached by overriding the process-wide
 * feedback origin, and read back what it received.
 */
#include "config/feedback.hpp"

#include <gtest/gtest.h>

#include "base/endpoints.hpp"
#include "config/language.hpp"
#include "config/msg.hpp"
#include "fakes/fake_feedback.hpp"

namespace korvanel::feedback {
namespace {

// Plain text comes back wrapped in a visible marker, so a failed comparison prints the text that
// was not a keyed message.
std::string key_of(const std::string& text) {
  auto decoded = i18n::decode(text);
  return decoded ? decoded->k : "<plain: " + text + ">";
}

Result<nlohmann::json> build(std::string_view kind, std::string_view message,
                             std::string_view email = "", bool is_private = false) {
  return body(kind, message, email, is_private, KORVANEL_VERSION, "linux x86_64", "linux-direct", "fr");
}

// Rows with several faults pin the order of the checks: "Feedback" with a short message and a bad
// address reports the kind, and nine characters with "no-at" report the length. Spaces are trimmed
// first, so "  123456789  " counts as 9 and is refused, while an address of three spaces counts as
// none and is accepted.
TEST(FeedbackBody, RefusalsInOrder) {
  const std::string ten_arabic = "\u0645\u0631\u062d\u0628\u0627\u0645\u0631\u062d\u0628\u0627";
  // 2 + 253 = 255 characters, one too many; at_255.substr(1) drops the "a", leaving 254 that still
  // contain "@", and is accepted.
  const std::string at_255 = "a@" + std::string(253, 'b');
  struct Case {
    std::string kind, message, email;
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"Feedback", "short", "no-at", "err.feedback.kind"},
      {"bugs", std::string(20, 'x'), "", "err.feedback.kind"},
      {"feedback", "  123456789  ", "", "err.feedback.short"},
      {"feedback", "123456789", "no-at", "err.feedback.short"},
      {"feedback", "1234567890", "", nullptr},
      {"feedback", ten_arabic, "", nullptr},
      {"bug", std::string(2000, 'x'), "", nullptr},
      {"bug", std::string(2001, 'x'), "", "err.feedback.long"},
      {"bug", std::string(1999, 'x') + "\u00e9\u00e9", "", "err.feedback.long"},
      {"feedback", "1234567890", "   ", nullptr},
      {"feedback", "1234567890", "@", nullptr},
      {"feedback", "1234567890", "no-at-sign", "err.feedback.email"},
      {"feedback", "1234567890", at_255, "err.feedback.email"},
      {"feedback", "1234567890", at_255.substr(1), nullptr},
  };
  for (const auto& c : cases) {
    auto b = build(c.kind, c.message, c.email);
    SCOPED_TRACE(c.kind + " / " + std::to_string(c.message.size()) + " / " + c.email);
    if (c.refusal) {
      ASSERT_FALSE(b);
      // body() answers the bare key, unlike send_feedback(), whose errors have to be decoded with
      // key_of.
      EXPECT_EQ(b.error(), c.refusal);
    } else {
      ASSERT_TRUE(b) << b.error();
    }
  }
}

TEST(FeedbackBody, MembersAndValues) {
  auto plain = build("feedback", "  Thanks for the app!\n", " me@example.org ", false);
  ASSERT_TRUE(plain);
  // nlohmann::json keeps object members sorted by name, so the whole dump can be compared as one
  // string.
  EXPECT_EQ(plain->dump(),
            R"({"email":"me@example.org","feedback":"Thanks for the app!","flavour":"linux-direct",)"
            R"("kind":"feedback","lang":"fr","os":"linux x86_64","private":false,"product":"korvanel",)"
            R"("version":")" KORVANEL_VERSION R"("})");

  // Bug reports are always private; no address, no member; os cut to 80.
  auto bug = body("bug", "It crashed twice", "", false, KORVANEL_VERSION, std::string(100, 'o'), "linux-direct", "en");
  ASSERT_TRUE(bug);
  EXPECT_EQ((*bug)["private"], true);
  EXPECT_FALSE(bug->contains("email"));
  EXPECT_EQ((*bug)["os"], std::string(80, 'o'));
}

// The endpoint overrides and the current language outlive a test, so both are put back in
// TearDown; otherwise later tests would post to a fake that is gone or see Spanish.
class FeedbackSend : public ::testing::Test {
 protected:
  void SetUp() override {
    endpoints::Overrides o = endpoints::current();
    // Saved before the origin is changed, so that TearDown restores the real previous value.
    saved_ = o;
    o.feedback_origin = fake.origin();
    endpoints::set(o);
    i18n::set_current("es");
  }
  void TearDown() override {
    endpoints::set(saved_);
    i18n::set_current("en");
  }
  testing::FakeFeedback fake;
  endpoints::Overrides saved_;
};

TEST_F(FeedbackSend, PostsTheReportAsJson) {
  ASSERT_TRUE(send_feedback("bug", "  The queue stopped.  ", "", false));
  const auto got = fake.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].path, "/api/feedback/app");
  EXPECT_EQ(got[0].content_type, "application/json");
  // The report was sent with is_private false, yet a bug goes out as private; "es" is the language
  // chosen in SetUp.
  EXPECT_EQ(got[0].body, R"({"feedback":"The queue stopped.","flavour":"linux-direct","kind":"bug",)"
                         R"("lang":"es","os":")" + system_description() +
                             R"(","private":true,"product":"korvanel","version":")" KORVANEL_VERSION R"("})");
}

// 299 is the last status that counts as success. Only 429 has a message of its own; a redirect
// such as 302 is a plain failure.
TEST_F(FeedbackSend, Outcomes) {
  struct Case {
    int status;
    const char* key;  // nullptr: success
  } cases[] = {{200, nullptr}, {201, nullptr}, {299, nullptr}, {429, "err.feedback.rate"},
               {500, "err.feedback.failed"}, {404, "err.feedback.failed"},
               {302, "err.feedback.failed"}};
  for (const auto& c : cases) {
    fake.answer_with(c.status);
    auto sent = send_feedback("feedback", "Lovely little tool.", "", false);
    SCOPED_TRACE(c.status);
    if (c.key) {
      ASSERT_FALSE(sent);
      EXPECT_EQ(key_of(sent.error()), c.key);
      // The message has no variables, so the status does not reach the user through it.
      EXPECT_EQ(i18n::decode(sent.error())->v.size(), 0u);
    } else {
      EXPECT_TRUE(sent) << sent.error();
    }
  }
}

TEST_F(FeedbackSend, RefusalsSendNothingAndNoAnswerIsOffline) {
  auto refused = send_feedback("feedback", "short", "", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(key_of(refused.error()), "err.feedback.short");
  // Validation comes before any request: the fake saw nothing.
  EXPECT_TRUE(fake.received().empty());

  std::string closed_origin;
  {
    // The server lives only for this block, which leaves an origin where nothing listens any more.
    testing::LocalServer gone;
    closed_origin = gone.origin();
  }
  endpoints::Overrides o = endpoints::current();
  o.feedback_origin = closed_origin;
  endpoints::set(o);
  auto offline = send_feedback("feedback", "Lovely little tool.", "", false);
  ASSERT_FALSE(offline);
  EXPECT_EQ(key_of(offline.error()), "err.feedback.offline");
}

}  // namespace
}  // namespace korvanel::feedback
