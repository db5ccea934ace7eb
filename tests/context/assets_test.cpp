/*
 * Checks how a requested path is matched to a compressed asset, how that asset is unpacked and
 * typed, and that the table built into the program is complete. The lookup and serving tests fill
 * a small Table with Brotli-packed content and hand its entries to the functions under test, so
 * they do not depend on the real page. The last test turns to the built table and compares its
 * paths with the names the build defines.
 */
#include "context/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace korvanel::assets {
namespace {

// The page's fixed asset names (the build's one list of them).
const std::string kScript = "/" KORVANEL_PAGE_SCRIPT;
const std::string kUpdate = "/" KORVANEL_PAGE_UPDATE_SCRIPT;
const std::string kMark = "/" KORVANEL_PAGE_MARK;

// A table like the generated one, over bytes this fixture owns.
class Table {
 public:
  void add(std::string path, const std::string& bytes) {
    // This variable goes in as the buffer's capacity and comes back as the number of bytes
    // written, which is why packed is cut to it afterwards.
    size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 16;
    std::string packed(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                      bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                      reinterpret_cast<uint8_t*>(packed.data())));
    packed.resize(size);
    paths_.push_back(std::move(path));
    packed_.push_back(std::move(packed));
    // The entry refers to the strings just stored. A deque's push_back leaves references to
    // earlier elements valid, while a growing vector would move the strings and leave older
    // entries dangling.
    entries_.push_back({paths_.back(), packed_.back(), bytes.size()});
  }
  const std::vector<Asset>& entries() const { return entries_; }

 private:
  std::deque<std::string> paths_, packed_;
  std::vector<Asset> entries_;
};

TEST(Assets, LookupTriesThePathThenHtmlThenIndexThenThePage) {
  Table t;
  for (const std::string& p : {std::string("/index.html"), kScript, kUpdate, std::string("/about.html"),
                               std::string("/docs/index.html"), kMark})
    t.add(p, "content of " + p);
  // "/docs" misses as itself and as "/docs.html", then matches "/docs/index.html". "/docs/" with
  // its slash matches none of these and gets the page. A query or fragment is cut off before
  // matching. In the last case substr(7) removes the seven characters of "/assets", so the paths
  // differ in letter case alone.
  struct Case {
    std::string requested;
    std::string served;
  } cases[] = {
      {kUpdate, kUpdate},
      {"/assets/update-XXXXXXXX.js", "/index.html"},  // an unknown script gets the page
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/index.html"},
      {"/index.html?lang=fr#top", "/index.html"},
      {kScript + "?v=2", kScript},
      {"/ASSETS" + kUpdate.substr(7), "/index.html"},  // paths are exact
  };
  for (const auto& c : cases) {
    const Asset* a = lookup(t.entries(), c.requested);
    ASSERT_NE(a, nullptr) << c.requested;
    EXPECT_EQ(a->path, c.served) << c.requested;
  }
  // With no entries even the fallback page is absent, so null is a result callers must handle.
  EXPECT_EQ(lookup({}, "/index.html"), nullptr);
}

TEST(Assets, ServingDecompressesAndNamesTheType) {
  Table t;
  const std::string page = "<!doctype html><title>Korvanel</title>" + std::string(5000, 'x');
  t.add("/index.html", page);
  t.add(kUpdate, "export const x = 1;\n");
  auto served = serve(t.entries(), kUpdate);
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->body, "export const x = 1;\n");
  EXPECT_EQ(served->content_type, "text/javascript; charset=utf-8");
  // The type follows the entry that is served and not the path asked for: "/nowhere" has no
  // extension, yet the answer is HTML.
  served = serve(t.entries(), "/nowhere");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->body, page);
  EXPECT_EQ(served->content_type, "text/html; charset=utf-8");
  EXPECT_FALSE(serve({}, "/").has_value());
}

TEST(Assets, DamagedEntriesDoNotDecompress) {
  Table t;
  t.add("/a.js", std::string(1000, 'a'));
  // A copy is damaged, so the table's own entry stays whole for the final check. The recorded size
  // must match exactly: one byte less and one byte more than the real 1000 are both refused.
  Asset wrong_size = t.entries()[0];
  wrong_size.size = 999;
  EXPECT_FALSE(decompress(wrong_size).has_value());
  wrong_size.size = 1001;
  EXPECT_FALSE(decompress(wrong_size).has_value());
  Asset cut = t.entries()[0];
  cut.compressed = cut.compressed.substr(0, cut.compressed.size() / 2);
  EXPECT_FALSE(decompress(cut).has_value());
  EXPECT_EQ(decompress(t.entries()[0]), std::string(1000, 'a'));
}

TEST(Assets, ContentTypesAndTheBuiltTable) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},       {"/app.js", "text/javascript; charset=utf-8"},
      {"/style.css", "text/css; charset=utf-8"},          {"/mark.png", "image/png"},
      {"/data.json", "application/json"},                 {"/blob", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type(c.path), c.type) << c.path;
  EXPECT_NE(kContentSecurityPolicy.find("script-src 'self'"), std::string_view::npos);
  // The program holds the page's five files, each decompressing to its
  // recorded size.
  std::vector<std::string> built;
  for (const auto& a : all()) {
    built.push_back(std::string(a.path));
    EXPECT_TRUE(decompress(a).has_value()) << a.path;
  }
  // Both lists are sorted because the table's order is not part of the contract. Comparing whole
  // vectors also catches an extra or repeated path.
  std::sort(built.begin(), built.end());
  std::vector<std::string> names = {"/" KORVANEL_PAGE_HTML, kScript, "/" KORVANEL_PAGE_STYLES, kUpdate, kMark};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(built, names);
}

}  // namespace
}  // namespace korvanel::assets
