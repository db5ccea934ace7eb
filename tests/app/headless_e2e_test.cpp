// End to end through korvanel-headless: the real back end in its own process,
// with the video site and a cloud provider faked on 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/files.hpp"
#include "base/net.hpp"
#include "fakes/fake_providers.hpp"
#include "fakes/fake_video_site.hpp"
#include "support/files.hpp"

// POSIX has the program declare this variable itself; the Headless constructor copies the
// environment from it.
extern char** environ;

namespace korvanel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string fixture(const std::string& name) {
  return *files::read_file(fs::path(KORVANEL_TEST_FIXTURES) / "transcript" / name);
}

// Owns one host process with a home folder of its own, from spawn to kill. A failed start does not
// throw but leaves the origin empty, so a test has to check running() before it sends anything.
class Headless {
 public:
  explicit Headless(std::vector<std::string> env_extra) {
    const std::string port_file = (dir_ / "port").string();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      // Settings of the surrounding shell must not reach the host, so inherited KORVANEL_
      // variables are left out before the test's own are added.
      if (v.rfind("KORVANEL_", 0) != 0) env.push_back(v);
    }
    env.push_back("KORVANEL_HOME=" + (dir_ / "home").string());
    env.push_back("KORVANEL_TEST_KEYSTORE=memory");
    for (auto& e : env_extra) env.push_back(e);
    std::vector<char*> envp;
    // The pointers lead into the strings of env, so env must not grow from here on: a reallocation
    // would leave them dangling.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = std::string(KORVANEL_BINARY_DIR) + "/tools/headless/korvanel-headless";
    // Port 0 lets the system pick a free port, so that tests can run side by side; the host
    // reports the chosen one through the port file.
    std::string port_flag = "--port", zero = "0", pf_flag = "--port-file";
    std::string pf = port_file;
    char* argv[] = {bin.data(), port_flag.data(), zero.data(), pf_flag.data(), pf.data(), nullptr};
    if (::posix_spawn(&pid_, bin.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    // Waits about ten seconds at most (1000 rounds of 10 ms). A file that exists but is still
    // empty counts as not yet written.
    for (int i = 0; i < 1000 && pid_ > 0; ++i) {
      if (auto p = files::read_file(port_file); p.ok() && !p->empty()) {
        origin_ = "http://127.0.0.1:" + *p;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Headless() {
    // The kill has to come before the join: the events thread sits in a request that stays open as
    // long as the host streams, so joining first would block. waitpid then reaps the child so that
    // no zombie is left.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (events_thread_.joinable()) events_thread_.join();
  }
  bool running() const { return !origin_.empty(); }
  const std::string& origin() const { return origin_; }
  fs::path dir() const { return dir_; }

  // {"ok": value} or {"err": value}.
  json invoke(const std::string& cmd, json args = json::object()) {
    net::Request r;
    r.method = "POST";
    r.url = origin_ + "/invoke";
    r.headers = {{"Content-Type", "application/json"}};
    r.body = json{{"cmd", cmd}, {"args", args}}.dump();
    auto res = net::send(r);
    // A failed transfer becomes an object with neither "ok" nor "err", so the caller's comparison
    // fails and prints the reason.
    if (!res.ok()) return json{{"transport", res.error().display()}};
    return json::parse(res->body);
  }
  net::Response post(const std::string& path, const json& body) {
    net::Request r;
    r.method = "POST";
    r.url = origin_ + path;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body.dump();
    return *net::send(r);
  }
  // Call it at most once per object, since assigning to a std::thread that is still joinable ends
  // the program. It returns before the stream is open, so tests call it well ahead of the action
  // whose event they await.
  void watch_events() {
    events_thread_ = std::thread([this] {
      net::Request r;
      r.url = origin_ + "/events";
      // The event stream may stay silent for long stretches while a test does other work.
      r.stall_limit = std::chrono::minutes(5);
      r.on_data = [this](std::string_view chunk) {
        // This runs on the events thread while saw_event reads the same string from the test
        // thread. Chunks are joined because an event's line may be split between two of them.
        std::lock_guard lock(mu_);
        events_ += chunk;
        return true;
      };
      (void)net::send(r);
    });
  }
  // Waits about five seconds at most. The search covers everything received since the stream
  // opened and nothing is ever removed, so a second event of the same name cannot be told from the
  // first. The line break after the name keeps a longer name from matching.
  bool saw_event(const std::string& name) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(mu_);
        if (events_.find("event: " + name + "\n") != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  testing::TempDir tmp_{"korvanel-e2e"};
  // Refers to the path inside tmp_, so it must be declared after it. The folder is also removed
  // only after the destructor's body has run, when the host no longer uses it.
  const fs::path& dir_ = tmp_.path();
  pid_t pid_ = -1;
  std::string origin_;
  std::thread events_thread_;
  std::mutex mu_;
  std::string events_;
};

// Polls the queue until the row with `id` is done or failed.
json wait_for_row(Headless& h, const std::string& id) {
  // After some 20 seconds of waiting the last state seen is returned, or null if the row never
  // appeared. Callers check the status themselves and print the row, which shows where the job
  // stopped.
  json last;
  for (int i = 0; i < 1000; ++i) {
    const json snapshot = h.invoke("queue_snapshot");
    for (const auto& row : snapshot["ok"]) {
      if (row["id"] != id) continue;
      last = row;
      if (row["status"] == "done" || row["status"] == "failed") return row;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return last;
}

// The fake video site serving the one video of these tests, with captions.
void serve_the_video(testing::FakeVideoSite& site) {
  // With all three answers in place, the captions can be fetched without the real site, and the
  // failure in the nested-answer test comes from the provider alone.
  site.route("/watch", testing::SiteReply{200, {}, fixture("watch_initial_data.html")});
  site.route("/youtubei/v1/player", testing::SiteReply{200, {}, fixture("player_json3.json")});
  site.route("/api/timedtext", testing::SiteReply{200, {}, fixture("captions.json3")});
}

// A notes folder in the host's folder, chosen through the scripted folder
// panel.
fs::path choose_notes_folder(Headless& h) {
  const fs::path vault = h.dir() / "notes";
  fs::create_directories(vault);
  // The panel's answer has to be in place before the command runs, as the command is answered from
  // it.
  h.post("/test/folder-panel", {{"answer", vault.string()}});
  EXPECT_EQ(h.invoke("choose_vault_folder"), (json{{"ok", true}}));
  return vault;
}

// Queues the video for OpenAI with a key, after the consent its first use
// asks for; answers the call's answer.
json enqueue_for_openai(Headless& h) {
  EXPECT_EQ(h.invoke("grant_ai_consent", {{"provider", "openai"}}), (json{{"ok", nullptr}}));
  EXPECT_EQ(h.invoke("set_key", {{"provider", "openai"}, {"key", "sk-test-123"}}), (json{{"ok", nullptr}}));
  // The answer is returned unchecked so that each test can assert on "ok" before it reads the
  // row's id.
  return h.invoke("enqueue_link", {{"url", "https://www.youtube.com/watch?v=AbCdEfGhI_-"},
                                   {"provider", "openai"},
                                   {"model", "gpt-test"}});
}

TEST(HeadlessHost, FromLinkToNoteAndTheOtherRoads) {
  testing::FakeVideoSite site;
  serve_the_video(site);
  testing::FakeProviders providers;

  // Both fakes are made before the host because their origins go into its environment. Locals are
  // destroyed in reverse order, so the host is also gone before the servers it talks to.
  Headless h({"KORVANEL_TEST_VIDEO_ORIGIN=" + site.origin(), "KORVANEL_TEST_PROVIDER_ORIGIN=" + providers.origin(),
              "KORVANEL_TEST_BRIDGE_PORT=0"});
  ASSERT_TRUE(h.running());
  h.watch_events();

  EXPECT_EQ(h.invoke("no_such_command"), (json{{"err", "Command no_such_command not found"}}));
  EXPECT_EQ(h.invoke("app_version"), (json{{"ok", KORVANEL_VERSION}}));

  // Plugin commands as the window serves them; this host's opener records.
  EXPECT_EQ(h.invoke("plugin:opener|open_url", {{"url", "https://example.org/help"}}), (json{{"ok", nullptr}}));
  // This refused URL must not reach the opener: the record compared below holds the example.org
  // link and nothing else.
  EXPECT_EQ(h.invoke("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}),
            (json{{"err", "opening file:///etc/passwd is not allowed for this window"}}));
  EXPECT_EQ(h.invoke("plugin:window|close"), (json{{"err", "plugin:window|close is not allowed for this window"}}));
  EXPECT_EQ(h.invoke("plugin:updater|check"), (json{{"err", "the self-updater is not available in this build"}}));
  net::Request opened;
  opened.url = h.origin() + "/test/opened";
  auto recorded = net::send(opened);
  ASSERT_TRUE(recorded.ok());
  EXPECT_EQ(json::parse(recorded->body), (json::array({{{"action", "open_url"}, {"target", "https://example.org/help"}}})));

  // The folder chosen in the (scripted) folder panel.
  const fs::path vault = choose_notes_folder(h);

  // A distilled note through a cloud provider.
  const auto queued = enqueue_for_openai(h);
  // Stops the test here, because reading a missing key from a const json object is undefined.
  ASSERT_TRUE(queued.contains("ok")) << queued.dump();
  const auto row = wait_for_row(h, queued["ok"]["id"]);
  ASSERT_EQ(row["status"], "done") << row.dump();
  const fs::path note = row["note_path"].get<std::string>();
  EXPECT_EQ(note.parent_path(), vault);
  const auto text = *files::read_file(note);
  // rfind from position 0 matches only at the start, so this asks that the note open with its
  // front matter.
  EXPECT_EQ(text.rfind("---\n", 0), 0u) << text;
  EXPECT_NE(text.find("tool: Korvanel"), std::string::npos) << text;
  // Shows that the key stored through set_key is the one sent to the provider.
  EXPECT_EQ(providers.last().header("Authorization"), "Bearer sk-test-123");

  // A caption file handed over by the system.
  const fs::path capfile = h.dir() / "talk.srt";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // host hears of the file.
  std::ofstream(capfile) << "1\n00:00:01,000 --> 00:00:02,000\nHello there\n";
  h.post("/test/open-files", {{"paths", {capfile.string()}}});
  EXPECT_TRUE(h.saw_event("files-opened"));
  const auto taken = h.invoke("take_opened_files");
  ASSERT_EQ(taken["ok"].size(), 1u) << taken.dump();
  EXPECT_EQ(taken["ok"][0]["name"], "talk.srt");
  EXPECT_EQ(taken["ok"][0]["readable"], true);

  // A link sent by the extension with the pairing code in force.
  const auto status = h.invoke("bridge_status")["ok"];
  // The port and the pairing code used next only serve while the bridge is listening.
  ASSERT_EQ(status["listening"], true) << status.dump();
  net::Request link;
  link.method = "POST";
  // The bridge was started with port 0, so its real port is known only from the status.
  link.url = "http://127.0.0.1:" + std::to_string(status["port"].get<int>()) + "/link";
  link.headers = {{"Authorization", "Bearer " + status["pairing_code"].get<std::string>()},
                  {"Content-Type", "application/json"}};
  link.body = json{{"url", "https://youtu.be/AbCdEfGhI_-"}, {"mode", "captions"}}.dump();
  auto sent = net::send(link);
  ASSERT_TRUE(sent.ok());
  // 202 says that the link was accepted, not that its job is finished; the check below therefore
  // looks for the row whatever its status.
  EXPECT_EQ(sent->status, 202) << sent->body;
  EXPECT_TRUE(h.saw_event("link-sent"));
  bool found = false;
  const json snapshot = h.invoke("queue_snapshot");
  for (const auto& r : snapshot["ok"])
    if (r["url"] == "https://youtu.be/AbCdEfGhI_-" && r["mode"] == "captions") found = true;
  EXPECT_TRUE(found);
}

// A provider answering with an error nested 100,000 levels deep (about
// 200 KB): the job fails with the provider's unreadable answer and the host
// goes on answering.
TEST(HeadlessHost, ADeeplyNestedProviderAnswerSettlesTheJob) {
  testing::FakeVideoSite site;
  serve_the_video(site);
  testing::FakeProviders providers;
  // The brackets are balanced, so the body is well-formed JSON and its depth is the only reason to
  // refuse it.
  providers.answer_always("/v1/chat/completions",
                          {400, "{\"error\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}"});

  Headless h({"KORVANEL_TEST_VIDEO_ORIGIN=" + site.origin(), "KORVANEL_TEST_PROVIDER_ORIGIN=" + providers.origin(),
              "KORVANEL_TEST_BRIDGE_PORT=0"});
  ASSERT_TRUE(h.running());
  const fs::path vault = choose_notes_folder(h);
  const auto queued = enqueue_for_openai(h);
  ASSERT_TRUE(queued.contains("ok")) << queued.dump();
  const auto row = wait_for_row(h, queued["ok"]["id"]);
  ASSERT_EQ(row["status"], "failed") << row.dump();
  const std::string error = row["last_error"].get<std::string>();
  EXPECT_NE(error.find("deeper than 512 levels"), std::string::npos) << error;
  // The provider's answer of about 200,000 characters must not be copied into the row's error.
  EXPECT_LT(error.size(), 1000u);
  EXPECT_EQ(h.invoke("app_version"), (json{{"ok", KORVANEL_VERSION}}));
  // A failed job leaves nothing behind in the notes folder, not even a partial note.
  EXPECT_TRUE(fs::is_empty(vault));
}

net::Response get(const std::string& url) {
  net::Request r;
  r.url = url;
  auto res = net::send(r);
  // ASSERT_TRUE cannot be used in a function that returns a value. On failure an empty response is
  // returned, so the caller's own checks fail too instead of reading a missing result.
  EXPECT_TRUE(res.ok()) << url;
  return res.ok() ? *res : net::Response{};
}

// Every route of the tool answers as documented; the test routes are found
// before the page's catch-all route.
TEST(HeadlessHost, EveryDocumentedRoute) {
  Headless h({"KORVANEL_TEST_BRIDGE_PORT=0"});
  ASSERT_TRUE(h.running());
  h.watch_events();

  // The page, with its content-security policy.
  const auto page = get(h.origin() + "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<html"), std::string::npos);
  EXPECT_TRUE(page.header("Content-Security-Policy").has_value());

  // POST /invoke reads the call's text as the page sends it: a key given
  // twice in the arguments makes them invalid, for every command.
  net::Request raw;
  // The body is written as text because a json object keeps one value per key, so invoke() could
  // not send a repeated one.
  raw.method = "POST";
  raw.url = h.origin() + "/invoke";
  raw.body = R"({"cmd":"set_config","args":{"cfg":{"provider":"openai"},"cfg":{"provider":"groq"}}})";
  EXPECT_EQ(json::parse(net::send(raw)->body),
            (json{{"err", "invalid args `cfg` for command `set_config`: duplicate field `cfg`"}}));
  // Two fields are repeated here, but the rejection names only `model`; the repeated `x` is passed
  // over. The argument blamed is still the outer `cfg`.
  raw.body = R"({"cmd":"set_config","args":{"cfg":{"model":"a","model":"b","x":1,"x":2}}})";
  EXPECT_EQ(json::parse(net::send(raw)->body),
            (json{{"err", "invalid args `cfg` for command `set_config`: duplicate field `model`"}}));
  // Repeating a key is refused even when both values are equal.
  raw.body = R"({"cmd":"consent_needed","args":{"provider":"openai","provider":"openai"}})";
  EXPECT_EQ(json::parse(net::send(raw)->body),
            (json{{"err", "invalid args `provider` for command `consent_needed`: duplicate field `provider`"}}));
  // Neither openai nor groq was stored, which shows that the rejected calls never changed the
  // configuration.
  EXPECT_EQ(h.invoke("get_config")["ok"]["provider"], "anthropic");

  // The folder panel's next answer: a cancel.
  EXPECT_EQ(h.post("/test/folder-panel", {{"answer", nullptr}}).status, 200);
  // A cancelled panel is an ordinary answer of false, not an error.
  EXPECT_EQ(h.invoke("choose_vault_folder"), (json{{"ok", false}}));

  // Files handed over go through the system's own check: only caption files.
  const fs::path capfile = h.dir() / "talk.vtt";
  std::ofstream(capfile) << "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello\n";
  // The route answers 200 even though the file is then ignored; only the empty list shows that it
  // was turned away.
  EXPECT_EQ(h.post("/test/open-files", {{"paths", {"/etc/passwd"}}}).status, 200);
  EXPECT_EQ(h.invoke("take_opened_files"), (json{{"ok", json::array()}}));
  h.post("/test/open-files", {{"paths", {"/etc/passwd", capfile.string()}}});
  // The first batch held no caption file and so raised no event, which means that this one belongs
  // to the second batch.
  EXPECT_TRUE(h.saw_event("files-opened"));
  const auto taken = h.invoke("take_opened_files")["ok"];
  ASSERT_EQ(taken.size(), 1u) << taken.dump();
  EXPECT_EQ(taken[0]["name"], "talk.vtt");

  // What the opener was asked, in order.
  h.invoke("plugin:opener|reveal_item_in_dir", {{"path", capfile.string()}});
  EXPECT_EQ(json::parse(get(h.origin() + "/test/opened").body),
            (json::array({{{"action", "reveal_path"}, {"target", capfile.string()}}})));

  // The calls: the latest 1,000, and how many came before them.
  auto calls = json::parse(get(h.origin() + "/test/calls").body);
  EXPECT_EQ(calls["dropped"], 0);
  // Counts the calls made so far, which the next 1000 must push out exactly. With 9 earlier calls,
  // for example, 1009 are made in all, the oldest 9 are dropped, and n runs from 0 to 999 in what
  // remains.
  const std::size_t before = calls["calls"].size();
  EXPECT_EQ(calls["calls"].back(), (json{{"cmd", "plugin:opener|reveal_item_in_dir"}, {"args", {{"path", capfile.string()}}}}));
  for (int i = 0; i < 1000; ++i) h.invoke("app_version", {{"n", i}});
  calls = json::parse(get(h.origin() + "/test/calls").body);
  ASSERT_EQ(calls["calls"].size(), 1000u);
  EXPECT_EQ(calls["dropped"], before);
  EXPECT_EQ(calls["calls"].front()["args"]["n"], 0);
  EXPECT_EQ(calls["calls"].back()["args"]["n"], 999);
}

// Lines of a note's body (after the front matter).
std::vector<std::string> body_lines(const std::string& note) {
  std::vector<std::string> out;
  // Finds the closing rule of the front matter: the opening one stands at the very start and has
  // no line break before it. The match is 5 characters long, hence end + 5. The blank line that
  // follows becomes element 0, so the heading is element 1. Without front matter the whole text is
  // read.
  const auto end = note.find("\n---\n");
  std::istringstream in(note.substr(end == std::string::npos ? 0 : end + 5));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A title or file name with line breaks and control characters stays on the
// heading's line and the italic line: it adds no rule or markup to the note.
TEST(HeadlessHost, TitlesWithLineBreaksStayOnTheirLine) {
  Headless h({"KORVANEL_TEST_BRIDGE_PORT=0", "KORVANEL_TEST_BRIDGE_TIMING=5000,10000,10000"});
  ASSERT_TRUE(h.running());
  const fs::path vault = choose_notes_folder(h);

  // A caption file whose name holds them.
  const std::string name = std::string("Evil\n---\n<script>\t\r\x01") + '\0' + "x.srt";
  const auto filed = h.invoke("file_transcript", {{"name", name}, {"text", "1\n00:00:01,000 --> 00:00:02,000\nHi\n"}});
  ASSERT_TRUE(filed.contains("ok")) << filed.dump();
  const auto file_note = *files::read_file(vault / filed["ok"].get<std::string>());
  auto lines = body_lines(file_note);
  ASSERT_GE(lines.size(), 4u) << file_note;
  // Each line break or control character becomes one space: the tab, the carriage return, \x01 and
  // the NUL give the four spaces before "x". The heading drops the extension, while the italic
  // line keeps the full file name.
  EXPECT_EQ(lines[1], "# Evil --- <script>    x") << file_note;
  EXPECT_TRUE(lines[3].starts_with("*") && lines[3].ends_with("*")) << file_note;
  EXPECT_NE(lines[3].find("Evil --- <script>    x.srt"), std::string::npos) << file_note;
  // The front matter's own rules are already cut off, so any "---" line found here would have come
  // from the file name.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "---"), 0) << file_note;

  // A video title sent by the extension with its captions.
  const auto status = h.invoke("bridge_status")["ok"];
  const std::string bridge = "http://127.0.0.1:" + std::to_string(status["port"].get<int>());
  const std::string bearer = "Bearer " + status["pairing_code"].get<std::string>();
  // Plays the extension asking for work. The request stays open until there is a job, so it needs
  // a thread of its own while this one sends the link.
  auto poll = std::async(std::launch::async, [&] {
    net::Request r;
    r.url = bridge + "/job";
    r.headers = {{"Authorization", bearer}};
    return net::send(r);
  });
  // The link is sent only once the host counts the extension as connected, so that a poll is
  // already waiting when the job is made.
  while (!h.invoke("bridge_status")["ok"]["extension_connected"].get<bool>())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  net::Request link;
  link.method = "POST";
  link.url = bridge + "/link";
  link.headers = {{"Authorization", bearer}};
  link.body = json{{"url", "https://youtu.be/AbCdEfGhI_-"}, {"mode", "captions"}}.dump();
  ASSERT_EQ(net::send(link)->status, 202);
  auto job_answer = poll.get();
  ASSERT_TRUE(job_answer.ok());
  ASSERT_EQ(job_answer->status, 200) << job_answer->body;
  const json job = json::parse(job_answer->body);
  // The transcript repeats the video_id of the job it answers. Its title holds U+2028, a line
  // separator outside ASCII, next to ordinary line breaks.
  json transcript = {{"video_id", job["video_id"]}, {"title", "Evil\n---\n<script>\u2028x"},
                     {"channel", "C"}, {"length_seconds", 9}, {"language", "en"}, {"auto_generated", false},
                     {"segments", {{{"start_ms", 0}, {"text", "hello"}}}}};
  net::Request result;
  result.method = "POST";
  result.url = bridge + "/result";
  result.headers = {{"Authorization", bearer}};
  // The job_id ties this result to the job handed out by the poll.
  result.body = json{{"job_id", job["job_id"]}, {"ok", true}, {"transcript", transcript}}.dump();
  ASSERT_EQ(net::send(result)->status, 200);

  std::string video_note;
  // The 200 above only confirms that the result was received, so the queue is polled, for about
  // ten seconds at most, until the row is done and its note can be read.
  for (int i = 0; i < 500 && video_note.empty(); ++i) {
    const json snapshot = h.invoke("queue_snapshot");
    for (const auto& row : snapshot["ok"]) {
      if (row["status"] == "done" && row["url"] == "https://youtu.be/AbCdEfGhI_-")
        video_note = *files::read_file(row["note_path"].get<std::string>());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(video_note.empty()) << h.invoke("queue_snapshot").dump();
  lines = body_lines(video_note);
  ASSERT_GE(lines.size(), 2u) << video_note;
  // Here U+2028 has become a single space, just like the two line breaks.
  EXPECT_EQ(lines[1], "# Evil --- <script> x") << video_note;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "---"), 0) << video_note;
  EXPECT_NE(video_note.find("title: \"Evil\\n---\\n<script>"), std::string::npos) << video_note;
}

}  // namespace
}  // namespace korvanel
