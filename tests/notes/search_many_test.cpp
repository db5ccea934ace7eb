// Search over a vault large enough to be read by several workers: the hits
// still come newest note first and stop at 60.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "notes/note_test_support.hpp"
#include "notes/search.hpp"

namespace korvanel::notes {
namespace {

namespace fs = std::filesystem;

TEST(SearchMany, NewestFirstAndCappedWithManyNotes) {
  const testing::TempDir tmp("korvanel-search");
  const fs::path& dir = tmp.path();
  const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (int i = 0; i < 300; ++i) {
    const fs::path p = dir / ("n" + std::to_string(i) + ".md");
    std::ofstream(p) << "---\ntitle: \"Note " << i << "\"\ntool: Korvanel\n---\n\nalpha beta number " << i
                     << "\n";
    fs::last_write_time(p, base + std::chrono::seconds(i));
  }
  // A foreign note with the words is never a hit.
  std::ofstream(dir / "foreign.md") << "---\ntitle: x\n---\n\nalpha beta\n";

  const auto folder = testing::open_folder(dir);
  const auto hits = search(folder, "Alpha BETA");
  ASSERT_EQ(hits.size(), kMaxHits);
  for (std::size_t k = 0; k < hits.size(); ++k) EXPECT_EQ(hits[k].note, "n" + std::to_string(299 - k) + ".md");
  EXPECT_TRUE(search(folder, "gamma").empty());
  const auto one = search(folder, "number 7");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].title, "Note 7");
}

}  // namespace
}  // namespace korvanel::notes
