/*
 * Checks how file URLs become local paths, and how files_opened builds on that: it keeps the local
 * caption files, adds their paths to the shared Opened list and emits one event for the whole
 * batch. Taking the list empties it, so each path is delivered once.
 */
#include "app/file_urls.hpp"

#include <gtest/gtest.h>

#include "app/opened.hpp"
#include "fakes/test_app.hpp"

namespace korvanel::opened {
namespace {

TEST(FileUrls, PathsFromUrls) {
  struct Case {
    const char* url;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///home/ana/notes.srt", "/home/ana/notes.srt"},
      {"file://localhost/home/ana/a%20b.vtt", "/home/ana/a b.vtt"},
      {"file://LocalHost/x.txt", "/x.txt"},
      {"file:/x/y.txt", "/x/y.txt"},
      {"file:///caf%C3%A9/%E2%80%8B.srt", "/caf\xC3\xA9/\xE2\x80\x8B.srt"},
      {"file:///a%2Fb.srt", "/a/b.srt"},  // segments are decoded one by one
      {"file:///x.srt?query#fragment", "/x.srt"},
      {"file:///100%.srt", "/100%.srt"},  // a stray "%" stays
      {"file:///", "/"},
      {"file://localhost", "/"},
      {"http://localhost/x.srt", "/x.srt"},  // the scheme is not examined
      {"file://server/share/x.srt", std::nullopt},
      {"file://user@server/x.srt", std::nullopt},
      {"mailto:ana@example.org", std::nullopt},
      {"notes.srt", std::nullopt},
      {"/home/ana/notes.srt", std::nullopt},
      {"file:///a%00b.srt", std::nullopt},  // no file has a NUL in its name
      {"", std::nullopt},
  };
  // An empty result means that the URL names no usable local path, for instance because of another
  // host or a missing scheme.
  for (const auto& c : cases) EXPECT_EQ(path_from_file_url(c.url), c.path) << c.url;
}

TEST(FileUrls, FilesOpenedDeliversTheCaptionFilesOnce) {
  testing::TestApp app;
  auto list = std::make_shared<Opened>();
  app.put(list);
  // Two of the four URLs survive: the PDF is no caption file and "elsewhere" is another host. The
  // extension matches in capitals too, and the order is kept.
  files_opened(app, {"file:///tmp/notes.SRT", "file:///tmp/report.pdf", "file://elsewhere/c.vtt",
                     "file:///tmp/b%20x.vtt"});
  EXPECT_EQ(app.events(), (std::vector<std::string>{"files-opened"}));
  EXPECT_EQ(list->take_all(), (std::vector<std::string>{"/tmp/notes.SRT", "/tmp/b x.vtt"}));

  files_opened(app, {"file:///tmp/report.pdf", "file://elsewhere/c.vtt"});
  EXPECT_EQ(app.events().size(), 1u);  // nothing to deliver: no event
  EXPECT_TRUE(list->take_all().empty());
}

}  // namespace
}  // namespace korvanel::opened
