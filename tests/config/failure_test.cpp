/*
 * Checks how an HTTP status or a transport error turns into a Failure: whether it is permanent,
 * and what its message carries. Messages are encoded texts, so they go through i18n::decode and
 * are compared by key and variables, not by wording.
 */
#include "config/failure.hpp"

#include <gtest/gtest.h>

#include "config/msg.hpp"

namespace korvanel::failure {
namespace {

TEST(Failure, StatusClassification) {
  for (long s : {408, 425, 429, 500, 503, 599}) EXPECT_FALSE(Failure::from_status("c", s, "d").permanent) << s;
  // 424, 426 and 430 sit beside the temporary 425 and 429, and 600 just past 599, so a rule
  // loosened into a wider range fails here.
  for (long s : {400, 401, 403, 404, 407, 409, 424, 426, 430, 499, 600})
    EXPECT_TRUE(Failure::from_status("c", s, "d").permanent) << s;
}

TEST(Failure, MessagesCarryExactlyTheirVariables) {
  const auto ctx = i18n::msg("err.transcript.caption_fetch").text();
  const auto f = Failure::from_status(ctx, 404, "gone");
  const auto enc = i18n::decode(f.message);
  ASSERT_TRUE(enc);
  EXPECT_EQ(enc->k, "err.status");
  // ctx is itself an encoded message and must arrive as that same text, not rendered.
  EXPECT_EQ(enc->v, (std::map<std::string, std::string>{{"context", ctx}, {"status", "404 Not Found"}, {"detail", "gone"}}));

  net::Error e;
  e.kind = net::ErrorKind::timeout;
  e.url = "http://x/";
  const auto t = Failure::from_transport("ctx", e);
  EXPECT_FALSE(t.permanent);
  const auto tenc = i18n::decode(t.message);
  ASSERT_TRUE(tenc);
  EXPECT_EQ(tenc->k, "err.transport");
  ASSERT_EQ(tenc->v.size(), 2u);
  EXPECT_EQ(tenc->v.at("context"), "ctx");
  EXPECT_EQ(tenc->v.at("error"), e.display());
}

TEST(Failure, TransportKinds) {
  struct Case {
    net::ErrorKind kind;
    bool permanent;
  } cases[] = {
      {net::ErrorKind::timeout, false}, {net::ErrorKind::connect, false}, {net::ErrorKind::request, false},
      {net::ErrorKind::body, false},    {net::ErrorKind::builder, true},  {net::ErrorKind::redirect, true},
      {net::ErrorKind::decode, true},
  };
  for (const auto& c : cases) {
    net::Error e;
    e.kind = c.kind;
    EXPECT_EQ(Failure::from_transport("c", e).permanent, c.permanent) << static_cast<int>(c.kind);
  }
}

}  // namespace
}  // namespace korvanel::failure
