#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/files.hpp"
#include "vault/bookmark.hpp"

namespace korvanel::vault {
namespace {

using Kind = BookmarkError::Kind;
using testing::TempDir;

TEST(Base64, RoundTripsAndRefusesAnythingNotCanonical) {
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    Bookmark b(std::vector<uint8_t>(s.begin(), s.end()));
    auto back = Bookmark::from_base64(b.to_base64());
    ASSERT_TRUE(back) << s;
    EXPECT_EQ(back->bytes(), b.bytes());
  }
  EXPECT_EQ(Bookmark(std::vector<uint8_t>{'f', 'o'}).to_base64(), "Zm8=");
  EXPECT_EQ(Bookmark(std::vector<uint8_t>{0xFB, 0xFF}).to_base64(), "+/8=");

  auto around = Bookmark::from_base64(" \n\tZm9v\r\n\xE2\x80\x83");  // U+2003 too
  ASSERT_TRUE(around);
  EXPECT_EQ(around->bytes(), (std::vector<uint8_t>{'f', 'o', 'o'}));
  auto blank = Bookmark::from_base64(" \n ");
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->bytes().empty());

  for (std::string bad : {"Zm9", "Zm8", "Zg", "Zm\n9v", "Zm 9v", "Zm9=v", "Zg=a", "Zh==", "Zm9=", "Z===", "Zm-_",
                          "====", "Zg==Zg=="}) {
    auto r = Bookmark::from_base64(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, Kind::NotBase64) << bad;
  }
}

TEST(FolderBookmark, ResolvesWhileTheFolderStaysAndGoesStaleWhenItMoves) {
  TempDir tmp;
  const auto folder = tmp.path() / "Notes";
  std::filesystem::create_directory(folder);
  auto b = Bookmark::capture(folder.string());
  ASSERT_TRUE(b);
  auto stored = Bookmark::from_base64(b->to_base64());
  ASSERT_TRUE(stored);

  auto r = stored->resolve();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, folder.string());
  EXPECT_FALSE(r->stale);
  {
    auto guard = r->access();
    ASSERT_TRUE(guard);
    EXPECT_EQ(open_access_count(), 1);
  }
  EXPECT_EQ(open_access_count(), 0);

  // Renamed: the stored path is gone.
  std::filesystem::rename(folder, tmp.path() / "Renamed");
  auto renamed = stored->resolve();
  ASSERT_TRUE(renamed);
  EXPECT_TRUE(renamed->stale);
  auto refused = renamed->access();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::Stale);
  EXPECT_EQ(open_access_count(), 0);

  // Another folder now stands at the old path: still stale.
  std::filesystem::create_directory(folder);
  auto replaced = stored->resolve();
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->stale);

  // A link in its place to the folder itself: the same folder, and so not
  // stale; a link to another folder, or to nothing, is stale.
  std::filesystem::remove(folder);
  std::filesystem::create_directory_symlink(tmp.path() / "Renamed", folder);
  auto linked = stored->resolve();
  ASSERT_TRUE(linked);
  EXPECT_FALSE(linked->stale);
  EXPECT_EQ(linked->path, folder.string());
  for (const char* target : {"Other", "nowhere"}) {
    std::filesystem::create_directory(tmp.path() / "Other");
    std::filesystem::remove(folder);
    std::filesystem::create_directory_symlink(tmp.path() / target, folder);
    auto elsewhere = stored->resolve();
    ASSERT_TRUE(elsewhere) << target;
    EXPECT_TRUE(elsewhere->stale) << target;
  }

  // A file at the old path is no folder at all.
  std::filesystem::remove(folder);
  testing::spit(folder, "x");
  auto file = stored->resolve();
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind, Kind::Resolve);
}

// A notes folder in a synced folder, chosen through a link to it in the
// home folder: the bookmark keeps the path as chosen and the folder's own
// inode, so it resolves while the link names that folder.
TEST(FolderBookmark, ChosenThroughALinkKeepsThePathAsChosen) {
  TempDir tmp;
  std::filesystem::create_directories(tmp.path() / "Synced" / "Notes");
  std::filesystem::create_directory_symlink(tmp.path() / "Synced" / "Notes", tmp.path() / "Link");
  const auto b = Bookmark::capture((tmp.path() / "Link").string());
  ASSERT_TRUE(b);
  const std::string path(b->bytes().begin() + 12, b->bytes().end());
  EXPECT_EQ(path, (tmp.path() / "Link").string());
  auto r = b->resolve();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, (tmp.path() / "Link").string());
  EXPECT_FALSE(r->stale);
  struct stat folder {};
  ASSERT_EQ(::stat((tmp.path() / "Synced" / "Notes").c_str(), &folder), 0);
  EXPECT_EQ(r->inode, folder.st_ino);
}

TEST(FolderBookmark, CaptureAndResolveErrors) {
  TempDir tmp;
  auto missing = Bookmark::capture((tmp.path() / "missing").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::Capture);
  EXPECT_NE(missing.error().reason.find("os error 2"), std::string::npos);
  testing::spit(tmp.path() / "f", "x");
  auto file = Bookmark::capture((tmp.path() / "f").string());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind, Kind::Capture);
  EXPECT_FALSE(Bookmark::capture("relative/dir"));

  auto bytes = [](std::string s) { return Bookmark(std::vector<uint8_t>(s.begin(), s.end())); };
  const std::string inode(8, '\0');
  for (const Bookmark& b : {Bookmark(), bytes("KVB\x01"), bytes("XYZ\x01" + inode + "/tmp"),
                            bytes(std::string("KVB\x01", 4) + inode + "relative"),
                            bytes(std::string("KVB\x01", 4) + inode)}) {
    auto r = b.resolve();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Resolve);
    EXPECT_EQ(r.error().reason, "not a folder bookmark made on this system");
  }
}

}  // namespace
}  // namespace korvanel::vault
