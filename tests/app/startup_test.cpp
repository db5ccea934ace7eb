#include "app/startup.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/opened.hpp"
#include "base/files.hpp"
#include "config/language.hpp"
#include "config/settings.hpp"
#include "fakes/test_app.hpp"

namespace korvanel::app {
namespace {

namespace fs = std::filesystem;

// Start-up leaves a worker loop running for the rest of the process with a
// reference to the application, so each test's application is never freed.
testing::TestApp& fresh_app() { return *new testing::TestApp(); }

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/korvanel-startup-XXXXXX";
    home = ::mkdtemp(tmpl);
    ::setenv("KORVANEL_HOME", home.c_str(), 1);
    i18n::set_current("en");
  }
  void TearDown() override {
    ::unsetenv("KORVANEL_HOME");
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  bridge::StartOptions options(uint16_t first_port = 0, unsigned count = 1) {
    bridge::StartOptions o;
    o.first_port = first_port;
    o.port_count = count;
    return o;
  }
  std::string config_text() { return *files::read_file(home / "config.json"); }
  fs::path home;
};

TEST_F(Startup, FirstStartWritesTheBridgesPairingCode) {
  auto& app = fresh_app();
  ASSERT_TRUE(start_before_loop(app, options()).ok());
  ASSERT_TRUE(app.get<bridge::BridgeState>()->bridge);
  ASSERT_TRUE(app.get<opened::Opened>());
  ASSERT_TRUE(setup(app, {}, nullptr).ok());
  const auto cfg = config::load(app);
  ASSERT_TRUE(cfg.ok());
  EXPECT_EQ(cfg->pairing_code, app.get<bridge::BridgeState>()->bridge->pairing_code());
  EXPECT_EQ(cfg->pairing_code.size(), 24u);
  EXPECT_TRUE(app.events().empty());  // no command-line files: no event
}

TEST_F(Startup, AnAdoptedCodeWritesNothing) {
  auto& app = fresh_app();
  ASSERT_TRUE(config::update(app, [](config::AppConfig& c) {
                c.pairing_code = "0123456789abcdef01234567";
                c.ui_language = "fr";
                return Status{};
              }).ok());
  const auto before = config_text();
  ASSERT_TRUE(start_before_loop(app, options()).ok());
  ASSERT_TRUE(setup(app, {}, nullptr).ok());
  EXPECT_EQ(config_text(), before);
  EXPECT_EQ(app.get<bridge::BridgeState>()->bridge->pairing_code(), "0123456789abcdef01234567");
  EXPECT_EQ(i18n::current(), "fr");
}

TEST_F(Startup, UnreadableSettingsStartInEnglishWithoutSaving) {
  auto& app = fresh_app();
  i18n::set_current("es");
  i18n::set_current("en");
  std::ofstream(home / "config.json") << "{broken";
  ASSERT_TRUE(start_before_loop(app, options()).ok());
  ASSERT_TRUE(setup(app, {"notes.SRT", "report.pdf", "b.vtt"}, nullptr).ok());
  EXPECT_EQ(config_text(), "{broken");
  EXPECT_EQ(i18n::current(), "en");
  EXPECT_EQ(app.events(), std::vector<std::string>{"files-opened"});
  EXPECT_EQ(app.get<opened::Opened>()->take_all(), (std::vector<std::string>{"notes.SRT", "b.vtt"}));
}

// Holds `count` consecutive listening ports on 127.0.0.1 and answers the first.
uint16_t occupy_ports(unsigned count, std::vector<int>& fds) {
  std::mt19937 rng(std::random_device{}());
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
  ASSERT_TRUE(start_before_loop(app, options(base, 3)).ok());
  auto state = app.get<bridge::BridgeState>();
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->bridge);
  ASSERT_TRUE(setup(app, {}, nullptr).ok());
  const auto cfg = config::load(app);
  ASSERT_TRUE(cfg.ok());
  EXPECT_EQ(cfg->pairing_code, "");
  for (int fd : fds) ::close(fd);
}

TEST_F(Startup, ATrayFailureEndsSetup) {
  auto& app = fresh_app();
  ASSERT_TRUE(start_before_loop(app, options()).ok());
  const auto s = setup(app, {}, [] { return Status(err("no tray")); });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "no tray");
}

}  // namespace
}  // namespace korvanel::app
