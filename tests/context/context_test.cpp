/*
 * Builds the application context once per test and pins the values the rest of the program reads
 * from it: identity, main window, updater endpoint, asset table and window icon. The icon is
 * checked by sampling pixels at chosen places, not by comparing a whole image.
 */
#include "context/context.hpp"

#include <gtest/gtest.h>

namespace korvanel::context {
namespace {

TEST(Context, IdentityWindowAndUpdater) {
  auto built = build();
  ASSERT_TRUE(built.ok()) << built.error();
  const Context& c = *built;
  EXPECT_EQ(c.identity.product_name, "Korvanel");
  // The build's one version, parsed for the self-updater.
  EXPECT_EQ(c.identity.version, KORVANEL_VERSION);
  const auto version = update::parse_version(KORVANEL_VERSION);
  ASSERT_TRUE(version);
  EXPECT_EQ(update::compare(c.identity.semver, *version), 0);
  // Semantic version precedence ignores build metadata, so a comparison result of 0 does not prove
  // this part equal.
  EXPECT_EQ(c.identity.semver.build, version->build);
  EXPECT_EQ(c.identity.identifier, "studio.brackwend.korvanel");
  EXPECT_EQ(c.identity.description.size(), 79u);
  EXPECT_EQ(c.identity.short_name, "korvanel");

  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.content, "index.html");
  EXPECT_EQ(c.window.title, "Korvanel");
  EXPECT_EQ(std::pair(c.window.width, c.window.height), std::pair(900, 680));
  EXPECT_EQ(std::pair(c.window.min_width, c.window.min_height), std::pair(640, 480));
  EXPECT_TRUE(c.window.resizable && c.window.decorations);

  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  const std::string& endpoint = c.updater.endpoints[0];
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  // The suffix is 20 characters long. On a shorter endpoint the subtraction would wrap and substr
  // would throw.
  EXPECT_EQ(endpoint.substr(endpoint.size() - 20), "/updates/latest.json");
  EXPECT_EQ(c.dev_url, "http://127.0.0.1:1420");
  // Compares addresses: the context must point at the built table itself, not at a copy.
  EXPECT_EQ(c.assets, &assets::all());
}

// The mark: a magenta rounded square with white shapes, transparent corners.
TEST(Context, DefaultWindowIconIsTheMarkInRawRgba) {
  auto c = build();
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c->default_window_icon.has_value());
  const RawIcon& icon = *c->default_window_icon;
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  auto px = [&](int x, int y) {
    // Pixels lie row by row, four bytes each, so (4, 16) starts at (16 * 32 + 4) * 4 = 2064. The
    // cast to unsigned char keeps 0xB5 from reading as a negative number where char is signed.
    const auto* p = reinterpret_cast<const unsigned char*>(&icon.rgba[static_cast<std::size_t>(y * 32 + x) * 4]);
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  for (auto [x, y] : {std::pair(0, 0), {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(px(x, y)[3], 0) << x << "," << y;
  EXPECT_EQ(px(4, 16), (std::array<int, 4>{0xB5, 0x46, 0x8C, 255}));  // the square, left of the shapes
  EXPECT_EQ(px(16, 2), (std::array<int, 4>{0xB5, 0x46, 0x8C, 255}));  // the square, above them
  for (auto [x, y] : {std::pair(8, 10), {20, 18}, {20, 23}, {20, 10}}) {  // triangle, the two bars, the short bar
    const auto p = px(x, y);
    EXPECT_TRUE(p[0] > 240 && p[1] > 240 && p[2] > 240 && p[3] == 255) << x << "," << y;
  }
}

}  // namespace
}  // namespace korvanel::context
