/*
 * Runs start-up in its two steps, start_before_loop and then setup, over a recording shell and a
 * home folder of its own, and checks what they leave behind: the config file, the bridge, the
 * language and the events. The order within a test matters. The fixture sets KORVANEL_HOME first,
 * because the paths are looked up while the shared objects are being made, and fresh_app comes
 * after it.
 */
#include "app/startup.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/opened.hpp"
#include "base/diag.hpp"
#include "base/files.hpp"
#include "config/language.hpp"
#include "config/settings.hpp"
#include "fakes/test_shell.hpp"
#include "support/files.hpp"

namespace korvanel::app {
namespace {

namespace fs = std::filesystem;

// The shared objects over a recording shell, as the hosts make them.
struct TestApp {
  testing::TestShell shell;
  Shared shared{shell, config::find_paths()};
};

// Start-up leaves a worker loop and a link handler running for the rest of the
// process, so each test's shared objects and shell are never freed.
TestApp& fresh_app() { return *new TestApp(); }

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("KORVANEL_HOME", home.c_str(), 1);
    // The language is global to the process, so one left by an earlier test would otherwise carry
    // over.
    i18n::set_current("en");
  }
  void TearDown() override { ::unsetenv("KORVANEL_HOME"); }
  // With first_port 0 the system picks a free port, which spares the tests a fixed one; the real
  // number is then asked of the bridge.
  bridge::StartOptions options(uint16_t first_port = 0, unsigned count = 1) {
    bridge::StartOptions o;
    o.first_port = first_port;
    o.port_count = count;
    return o;
  }
  // For use once config.json exists, as the result is dereferenced at once.
  std::string config_text() { return *files::read_file(home / "config.json"); }
  testing::TempDir tmp{"korvanel-startup"};
  const fs::path& home = tmp.path();
};

// The diagnostic lines written while `fn` runs.
template <class Fn>
std::vector<std::string> lines_of(Fn fn) {
  std::vector<std::string> lines;
  diag::set_sink([&lines](std::string_view line) { lines.emplace_back(line); });
  fn();
  // The sink refers to the local vector, so it has to be taken out before the vector goes; threads
  // left by start-up may still write lines later.
  diag::set_sink(nullptr);
  return lines;
}

TEST_F(Startup, FirstStartWritesTheBridgesPairingCode) {
  auto& app = fresh_app();
  const auto lines = lines_of([&] { ASSERT_TRUE(start_before_loop(app.shared, options()).ok()); });
  // An ASSERT inside the lambda leaves the lambda alone, not the test, so the bridge is checked
  // here before it is used.
  ASSERT_TRUE(app.shared.bridge.bridge);
  // The port taken is told, as tests and users reach the bridge by it.
  EXPECT_EQ(lines, std::vector<std::string>{"korvanel: extension bridge listening on 127.0.0.1:" +
                                            std::to_string(app.shared.bridge.bridge->port())});
  ASSERT_TRUE(app.shared.opened);
  ASSERT_TRUE(setup(app.shared, {}, nullptr).ok());
  const auto cfg = config::load(app.shared.settings);
  ASSERT_TRUE(cfg.ok());
  // The code saved in the settings and the one the bridge asks for must be the same, or pairing
  // with the saved one would fail.
  EXPECT_EQ(cfg->pairing_code, app.shared.bridge.bridge->pairing_code());
  EXPECT_EQ(cfg->pairing_code.size(), 24u);
  EXPECT_TRUE(app.shell.events().empty());  // no command-line files: no event
}

TEST_F(Startup, TemporariesOfAKilledRunAreRemovedFirst) {
  // A child that exits at once and is waited for leaves an id that belongs to no process, just as
  // a killed run does.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  const std::string g = std::to_string(gone);
  for (const std::string name : {".config.json.tmp-", ".queue.json.tmp-", ".rating.json.tmp-"})
    std::ofstream(home / (name + g + "-0")) << "cut short";
  // Process 1 is always running, so a temporary with its id must survive.
  std::ofstream(home / ".queue.json.tmp-1-0") << "a running process's";
  auto& app = fresh_app();
  ASSERT_TRUE(start_before_loop(app.shared, options()).ok());
  ASSERT_TRUE(setup(app.shared, {}, nullptr).ok());
  for (const std::string name : {".config.json.tmp-", ".queue.json.tmp-", ".rating.json.tmp-"})
    EXPECT_FALSE(fs::exists(home / (name + g + "-0"))) << name;
  EXPECT_TRUE(fs::exists(home / ".queue.json.tmp-1-0"));
}

TEST_F(Startup, AnAdoptedCodeWritesNothing) {
  auto& app = fresh_app();
  // Saved before start-up, so the bridge finds a code to take over. The file is later compared as
  // text, so even saving the same values in another layout would show.
  ASSERT_TRUE(config::update(app.shared.settings, [](config::AppConfig& c) {
                c.pairing_code = "0123456789abcdef01234567";
                c.ui_language = "fr";
                return Status{};
              }).ok());
  const auto before = config_text();
  ASSERT_TRUE(start_before_loop(app.shared, options()).ok());
  ASSERT_TRUE(setup(app.shared, {}, nullptr).ok());
  EXPECT_EQ(config_text(), before);
  EXPECT_EQ(app.shared.bridge.bridge->pairing_code(), "0123456789abcdef01234567");
  EXPECT_EQ(i18n::current(), "fr");
}

TEST_F(Startup, UnreadableSettingsStartInEnglishWithoutSaving) {
  auto& app = fresh_app();
  i18n::set_current("es");
  i18n::set_current("en");
  std::ofstream(home / "config.json") << "{broken";
  ASSERT_TRUE(start_before_loop(app.shared, options()).ok());
  // Neither step replaces the broken file with defaults or saves a pairing code into it. Of the
  // three arguments two can be opened, and they share one event.
  ASSERT_TRUE(setup(app.shared, {"notes.SRT", "report.pdf", "b.vtt"}, nullptr).ok());
  EXPECT_EQ(config_text(), "{broken");
  EXPECT_EQ(i18n::current(), "en");
  EXPECT_EQ(app.shell.events(), std::vector<std::string>{"files-opened"});
  EXPECT_EQ(app.shared.opened->take_all(), (std::vector<std::string>{"notes.SRT", "b.vtt"}));
}

// Holds `count` consecutive listening ports on 127.0.0.1 and answers the first.
uint16_t occupy_ports(unsigned count, std::vector<int>& fds) {
  std::mt19937 rng(std::random_device{}());
  // Tries up to 200 random bases from 20000 to 49999. A base counts when all its ports can be
  // bound and listened on; otherwise those already held are closed and another is drawn.
  for (int attempt = 0; attempt < 200; ++attempt) {
    const uint16_t base = static_cast<uint16_t>(20000 + rng() % 30000);
    std::vector<int> held;
    for (unsigned i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(base + i));
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        break;
      }
      held.push_back(fd);
    }
    if (held.size() == count) {
      // From here the caller owns the descriptors and closes them. A return of 0 means no run of
      // ports was found, and fds is left as it was.
      fds = held;
      return base;
    }
    for (int fd : held) ::close(fd);
  }
  return 0;
}

TEST_F(Startup, EveryBridgePortBusyStillStarts) {
  std::vector<int> fds;
  const uint16_t base = occupy_ports(3, fds);
  ASSERT_NE(base, 0);
  auto& app = fresh_app();
  const auto lines = lines_of([&] { ASSERT_TRUE(start_before_loop(app.shared, options(base, 3)).ok()); });
  EXPECT_EQ(lines, std::vector<std::string>{});  // no bridge, and nothing said of it
  const auto* state = &app.shared.bridge;
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->bridge);
  ASSERT_TRUE(setup(app.shared, {}, nullptr).ok());
  const auto cfg = config::load(app.shared.settings);
  ASSERT_TRUE(cfg.ok());
  // The pairing code comes from the bridge, so without a bridge none is saved, though setup
  // succeeds.
  EXPECT_EQ(cfg->pairing_code, "");
  for (int fd : fds) ::close(fd);
}

TEST_F(Startup, ATrayFailureEndsSetup) {
  auto& app = fresh_app();
  ASSERT_TRUE(start_before_loop(app.shared, options()).ok());
  // The callback's error comes back from setup unchanged. The other tests pass nullptr, which
  // setup accepts as having no tray to make.
  const auto s = setup(app.shared, {}, [] { return Status(err("no tray")); });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "no tray");
}

}  // namespace
}  // namespace korvanel::app
