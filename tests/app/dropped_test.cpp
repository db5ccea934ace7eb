/*
 * Follows a drop from the window to the page: the URI list is turned into local paths,
 * files_dropped stores the drop with the router and emits an event, and the page then takes the
 * stored drops and reads their files by id. The fixture drives taking and reading through the
 * router's plugin commands. A drop has to be taken before its files can be read, and the next take
 * makes the earlier ids invalid. The files are real ones in a temporary folder, among them kinds
 * that must be refused.
 */
#include "app/dropped.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>

#include "app/answer_value.hpp"
#include "app/opened.hpp"
#include "app/plugins.hpp"
#include "fakes/test_shell.hpp"
#include "support/files.hpp"

namespace korvanel::dropped {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(DroppedUriList, NamesTheLocalFilesInOrder) {
  struct Case {
    const char* name;
    const char* uri_list;
    std::vector<std::string> paths;
  } cases[] = {
      {"a file manager's list", "file:///home/u/a.srt\r\nfile:///home/u/My%20Talk.VTT\r\n",
       {"/home/u/a.srt", "/home/u/My Talk.VTT"}},
      {"comments, blank lines and a last line without its end", "# from the desktop\r\n\r\nfile:///x/b.txt",
       {"/x/b.txt"}},
      {"localhost, and the scheme in capitals", "file://localhost/x/c.srt\nFILE:///x/d.srt\n", {"/x/c.srt", "/x/d.srt"}},
      {"web links and files of other hosts are none", "https://youtu.be/AbCdEfGhI_1\r\nfile://nas/share/e.srt\r\n",
       {}},
      {"a folder", "file:///home/u/Lectures/\r\n", {"/home/u/Lectures/"}},
      {"nothing", "", {}},
  };
  // Entries may end in "\r\n" or a bare "\n". A list without local files gives an empty vector,
  // not an error, and a folder keeps its trailing slash.
  for (const auto& c : cases) EXPECT_EQ(local_paths(c.uri_list), c.paths) << c.name;
}

// The page's way to drops: take them, then read their files by number.
class Drops : public ::testing::Test {
 protected:
  // The callback holds a reference to a promise on this stack frame, and get() keeps the frame
  // alive until the answer arrives.
  app::Answer call(const std::string& name, const json& args = json::object()) {
    std::promise<app::Answer> answer;
    router.call(name, args, [&](app::Answer a) { answer.set_value(std::move(a)); });
    return answer.get_future().get();
  }
  // Taking empties the stored drops, so a test has to keep the returned JSON: its ids are what
  // read() needs.
  json take() { return app::value_of(call("plugin:drop|take")); }
  // The file's text, or "refused: <why>".
  std::string read(const json& id, const json& limit = opened::kMaxBytes) {
    // Both values are json rather than integers so that a test can send one of the wrong kind,
    // such as -1 for an id.
    const auto a = call("plugin:drop|read", {{"id", id}, {"limit", limit}});
    return a.ok() ? app::value_of(a).get<std::string>() : "refused: " + a.error().get<std::string>();
  }
  std::string write(const std::string& name, const std::string& content) {
    const auto p = (tmp.path() / name).string();
    testing::spit(p, content);
    return p;
  }
  // Adds no percent encoding; a path with bytes that need it must be encoded by the caller, as
  // with %FF below.
  static std::string uri(const std::string& path) { return "file://" + path + "\r\n"; }

  testing::TestShell shell;
  plugins::Router router{shell};
  testing::TempDir tmp{"korvanel-dropped"};
};

TEST_F(Drops, TheWindowsDropReachesThePageWithItsFilesByNumber) {
  const auto a = write("a.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n");
  // The byte 0xFF is not valid UTF-8. It stands in both the name and the content, and each must
  // reach the page as U+FFFD, since JSON text cannot carry the raw byte.
  write("na\xFFme.vtt", "WEBVTT\n\nbad \xFF byte\n");
  const auto b = uri(tmp.str() + "/na%FFme.vtt");
  // The web link between the two files stays in uri_list but gets no entry in files, hence the two
  // files expected below.
  files_dropped(shell, router.drops(), uri(a) + "https://youtu.be/AbCdEfGhI_1\r\n" + b, "dragged text");
  files_dropped(shell, router.drops(), uri(a), "");
  EXPECT_EQ(shell.events(), (std::vector<std::string>{"files-dropped", "files-dropped"}));

  const json drops = take();
  ASSERT_EQ(drops.size(), 2u);
  EXPECT_EQ(drops[0]["uri_list"], uri(a) + "https://youtu.be/AbCdEfGhI_1\r\n" + b);
  EXPECT_EQ(drops[0]["text"], "dragged text");
  ASSERT_EQ(drops[0]["files"].size(), 2u);
  EXPECT_EQ(drops[0]["files"][0]["name"], "a.srt");
  EXPECT_EQ(drops[0]["files"][1]["name"], "na\xEF\xBF\xBDme.vtt");
  EXPECT_EQ(drops[1]["files"][0]["name"], "a.srt");
  EXPECT_EQ(read(drops[0]["files"][0]["id"]), "1\n00:00:01,000 --> 00:00:02,000\nHello\n");
  EXPECT_EQ(read(drops[0]["files"][1]["id"]), "WEBVTT\n\nbad \xEF\xBF\xBD byte\n");
  // The same file dropped twice is two files.
  EXPECT_NE(drops[0]["files"][0]["id"], drops[1]["files"][0]["id"]);
  EXPECT_EQ(read(drops[1]["files"][0]["id"]), read(drops[0]["files"][0]["id"]));

  // A take forgets the files of the one before; numbers are never given twice.
  EXPECT_EQ(take(), json::array());
  EXPECT_EQ(read(drops[0]["files"][0]["id"]), "refused: no dropped file has the number " +
                                                  drops[0]["files"][0]["id"].dump());
  files_dropped(shell, router.drops(), uri(a), "");
  EXPECT_GT(take()[0]["files"][0]["id"], drops[1]["files"][0]["id"]);
  // A negative id fails while the arguments are read, before any lookup, so its text differs from
  // that of an unknown number.
  EXPECT_EQ(read(-1), "refused: invalid args `id` for command `read`: invalid type: integer `-1`, expected an "
                      "unsigned integer");
}

// Nothing is read beyond the limit the page asks for, nor beyond the limit of
// files handed over by the system; only regular files are read, and a FIFO,
// a device or a folder is refused at once.
TEST_F(Drops, OnlyRegularFilesAreReadAndNeverBeyondTheLimit) {
  // The two sizes sit on either side of the limit: kMaxBytes is read whole, one byte more is
  // refused even when the page allows twice as much.
  const auto exact = write("exact.srt", std::string(opened::kMaxBytes, 'a'));
  const auto over = write("over.srt", std::string(opened::kMaxBytes + 1, 'a'));
  const auto small = write("page.html", "<a href=\"https://youtu.be/AbCdEfGhI_1\">x</a>");
  const auto fifo = (tmp.path() / "live.srt").string();
  // Nothing writes to this FIFO, so an ordinary blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto device = (tmp.path() / "zero.vtt").string();
  fs::create_symlink("/dev/zero", device);
  const auto folder = (tmp.path() / "Season.srt").string();
  fs::create_directory(folder);
  const auto gone = (tmp.path() / "gone.srt").string();
  std::string list;
  for (const auto& p : {exact, over, small, fifo, device, folder, gone}) list += uri(p);
  files_dropped(shell, router.drops(), list, "");
  const json files = take()[0]["files"];
  ASSERT_EQ(files.size(), 7u);
  auto text = [&](std::size_t i, std::uint64_t limit) { return read(files[i]["id"], limit); };

  EXPECT_EQ(text(0, opened::kMaxBytes).size(), opened::kMaxBytes);
  EXPECT_EQ(text(1, opened::kMaxBytes * 2), "refused: file too large");
  EXPECT_EQ(text(2, 65536), "<a href=\"https://youtu.be/AbCdEfGhI_1\">x</a>");
  // The content is 44 bytes long: it fits in 65536 but not in 10, and is then refused rather than
  // cut short.
  EXPECT_EQ(text(2, 10), "refused: file too large");
  EXPECT_EQ(text(3, 65536), "refused: not a regular file");
  EXPECT_EQ(text(4, 65536), "refused: not a regular file");
  EXPECT_EQ(text(5, 65536), "refused: not a regular file");
  EXPECT_EQ(text(6, 65536), "refused: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace korvanel::dropped
