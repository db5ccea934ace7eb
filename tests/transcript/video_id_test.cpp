#include <gtest/gtest.h>

#include "transcript/video_id.hpp"

namespace korvanel::transcript {
namespace {

constexpr const char* kId = "AbCdEfGhI_-";

TEST(VideoId, FindsTheIdInEveryLinkForm) {
  const std::string short_link = std::string(kVideoShortHost) + "/AbCdEfGhI_-?si=xyz";
  struct Case {
    std::string input;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"  AbCdEfGhI_- \n", kId},
      {"\u3000AbCdEfGhI_-\u00a0", kId},  // Unicode white space is trimmed too
      {"https://www.youtube.com/watch?v=AbCdEfGhI_-&t=42s", kId},
      {"https://www.youtube.com/watch?feature=share&v=AbCdEfGhI_-", kId},
      {"https://" + short_link, kId},
      {short_link, kId},
      {"https://www.youtube.com/shorts/AbCdEfGhI_-/", kId},
      {"https://www.youtube.com/live/AbCdEfGhI_-", kId},
      {"https://www.youtube.com/embed/AbCdEfGhI_-#t=10", kId},
      {"https://elsewhere.example/watch?v=AbCdEfGhI_-", kId},  // the host is not examined
      // Only the first occurrence of a marker is tried; a failed marker moves on.
      {"watch?v=short&v=AbCdEfGhI_-", kId},
      {"watch?v=&v=AbCdEfGhI_-", kId},
      {"watch?v=bad/watch?v=AbCdEfGhI_-", std::nullopt},
      {"watch?v=AbCdEfGhI_-X", std::nullopt},
      {"WATCH?V=AbCdEfGhI_-", std::nullopt},
      {"AbCdE GhI_-", std::nullopt},
      {"AbCdEfGhI_\u00e9", std::nullopt},
      {"AbCdEfGhI_", std::nullopt},
      {"", std::nullopt},
      {"https://www.youtube.com/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_video_id(c.input), c.id) << c.input;
}

TEST(VideoId, WatchAddresses) {
  EXPECT_EQ(watch_address(kId), "https://" + std::string(kVideoWebHost) + "/watch?v=AbCdEfGhI_-");
  EXPECT_EQ(watch_address_at(kId, 125), watch_address(kId) + "&t=125s");
  // A written address reads back to the same id.
  EXPECT_EQ(parse_video_id(watch_address_at(kId, 0)), kId);
}

}  // namespace
}  // namespace korvanel::transcript
