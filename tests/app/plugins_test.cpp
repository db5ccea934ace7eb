/*
 * Drives the router that answers the page's "plugin:" commands and checks both the answer and what
 * was done. Most calls go through a helper that turns the callback into a return value; effects
 * are read back from the recording shell or from a fake updater. Refusals are compared word for
 * word, so a changed message fails here. The last test enters one level higher, through invoke,
 * which gives plugin names to the router and other names to the application's dispatcher.
 */
#include "app/plugins.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "app/answer_value.hpp"
#include "app/shared.hpp"
#include "fakes/test_shell.hpp"

namespace korvanel::plugins {
namespace {

using nlohmann::json;

// Answers arrive now or later on the main thread; wait for either.
app::Answer call(Router& router, const std::string& name, const json& args = json::object()) {
  // Shared, because a std::promise cannot be copied while a callback holding a shared_ptr to it
  // can. It also fixes that a command answers once: a second set_value throws.
  auto answer = std::make_shared<std::promise<app::Answer>>();
  auto fut = answer->get_future();
  router.call(name, args, [answer](app::Answer a) { answer->set_value(std::move(a)); });
  // Suits only commands that do answer, as get() needs a value to return. A restart under way is
  // therefore tested on the router directly.
  EXPECT_EQ(fut.wait_for(std::chrono::seconds(10)), std::future_status::ready) << name;
  return fut.get();
}

// A success is turned into a marked string instead of asking it for an error it does not have, so
// a failed comparison shows what was answered.
std::string refusal(const app::Answer& a) { return a.ok() ? "(answered " + app::answer_text(a) + ")" : a.error().get<std::string>(); }

class Plugins : public ::testing::Test {
 protected:
  testing::TestShell app;
  // The shell above has to be declared first: shared and router are both constructed from it, and
  // it must be destroyed after them.
  app::Shared shared{app, config::find_paths()};
  Router router{app};
};

// The table is the window's grant: the commands the page may call, each once,
// named "plugin:<plugin>|<command>" in lower-case letters and "_".
TEST(PluginCommands, GrantsTheTenCommandsOfThePage) {
  std::vector<std::string> names;
  for (const auto& s : plugin_commands()) {
    names.emplace_back(s.name);
    const std::string_view name = s.name;
    // Ends the test on failure, because the substr below relies on the 7 characters of the prefix
    // being there; on a shorter name it would throw.
    ASSERT_TRUE(is_plugin(name)) << name;
    const auto rest = name.substr(std::string_view("plugin:").size());
    const auto bar = rest.find('|');
    // Both sides of the bar must be non-empty. For "plugin:tray|icon_shown" the rest is
    // "tray|icon_shown" and bar is 4.
    EXPECT_TRUE(bar != std::string_view::npos && bar > 0 && bar + 1 < rest.size()) << name;
    EXPECT_EQ(rest.find_first_not_of("abcdefghijklmnopqrstuvwxyz_|"), std::string_view::npos) << name;
    // The alphabet above admits the bar itself, so a second one has to be ruled out separately.
    EXPECT_EQ(rest.find('|', bar + 1), std::string_view::npos) << name;
  }
  // Compared as a list, so a duplicate or a changed order fails as well as a missing name.
  EXPECT_EQ(names, (std::vector<std::string>{"plugin:event|listen", "plugin:event|unlisten", "plugin:opener|open_url",
                                             "plugin:opener|reveal_item_in_dir", "plugin:tray|icon_shown",
                                             "plugin:drop|take", "plugin:drop|read", "plugin:updater|check", "plugin:updater|download_and_install",
                                             "plugin:process|restart"}));
}

TEST_F(Plugins, NamesOutsideTheGrantAreRefusedAndDoNothing) {
  // Near misses stand beside unknown names: a trailing space, a capital letter and the bare prefix
  // must fail too, so a name has to match exactly.
  for (const char* name : {"plugin:window|close", "plugin:process|exit", "plugin:opener|open_path",
                           "plugin:event|emit", "plugin:updater|download", "plugin:dialog|open",
                           "plugin:notes|write", "plugin:opener|open_url ", "plugin:Event|listen", "plugin:"}) {
    // Both arguments are passed so that a name let through by mistake would have something to open
    // or listen to, which the two checks after the loop would reveal.
    EXPECT_EQ(refusal(call(router, name, {{"url", "https://example.org"}, {"event", "link-sent"}})),
              std::string(name) + " is not allowed for this window");
  }
  EXPECT_TRUE(app.opened().empty());
  EXPECT_FALSE(router.listening("link-sent"));
}

TEST_F(Plugins, TheOpenerOpensOnlyWebMailAndTelephoneAddresses) {
  // The scheme is matched without regard to case, and a web address needs its slashes:
  // "https:example.org" is refused. So are a space in the host and a newline at the end.
  struct Case {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://example.org/a?b#c", true}, {"http://example.org", true},  {"mailto:help@example.org", true},
      {"tel:+4930123456", true},           {"HTTPS://EXAMPLE.ORG", true}, {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},      {"ftp://example.org", false},  {"https://a b.org", false},
      {"https://example.org\n", false},    {"", false},                   {"korvanel://app/index.html", false},
      {"/etc/passwd", false},              {"https:example.org", false},
  };
  for (const auto& c : cases) {
    // The scope function and the command must agree on each address, so the rule cannot hold in
    // one and be missing from the other.
    EXPECT_EQ(in_opener_scope(c.url), c.opened) << c.url;
    const auto a = call(router, "plugin:opener|open_url", {{"url", c.url}});
    EXPECT_EQ(a.ok(), c.opened) << c.url;
    if (!c.opened) {
      EXPECT_EQ(refusal(a), "opening " + std::string(c.url) + " is not allowed for this window");
    }
  }
  // Just the five allowed addresses reached the shell, and unchanged: the upper-case one is not
  // normalized.
  EXPECT_EQ(app.opened(), (std::vector<std::string>{"open_url https://example.org/a?b#c", "open_url http://example.org",
                                                     "open_url mailto:help@example.org", "open_url tel:+4930123456",
                                                     "open_url HTTPS://EXAMPLE.ORG"}));
  EXPECT_EQ(refusal(call(router, "plugin:opener|open_url")),
            "invalid args `url` for command `open_url`: command open_url missing required key url");
  // From here on the address is allowed but the shell fails; its own message becomes the refusal.
  app.fail_opener_with("no application handles https");
  EXPECT_EQ(refusal(call(router, "plugin:opener|open_url", {{"url", "https://example.org"}})),
            "no application handles https");
}

TEST_F(Plugins, RevealNeedsAnAbsolutePathThatExists) {
  const std::string here = std::filesystem::temp_directory_path().string();
  EXPECT_TRUE(call(router, "plugin:opener|reveal_item_in_dir", {{"path", here}}).ok());
  EXPECT_EQ(refusal(call(router, "plugin:opener|reveal_item_in_dir", {{"path", "notes/a.md"}})),
            "cannot reveal notes/a.md: not an absolute path");
  EXPECT_EQ(refusal(call(router, "plugin:opener|reveal_item_in_dir", {{"path", here + "/no-such-note.md"}})),
            "cannot reveal " + here + "/no-such-note.md: no such file or folder");
  // Neither refused path got as far as the shell.
  EXPECT_EQ(app.opened(), (std::vector<std::string>{"reveal_path " + here}));
}

TEST_F(Plugins, ListenersOfThePageEvents) {
  // The handler is optional: the second listen leaves it out and is accepted as well.
  const auto first = call(router, "plugin:event|listen", {{"event", "files-opened"}, {"handler", 7}});
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(router.listening("files-opened"));
  EXPECT_FALSE(router.listening("link-sent"));
  const auto second = call(router, "plugin:event|listen", {{"event", "link-sent"}});
  ASSERT_TRUE(second.ok());
  // Ids differ between listeners, even those of different events, so an id names one listener.
  EXPECT_NE(app::value_of(first), app::value_of(second));
  EXPECT_EQ(refusal(call(router, "plugin:event|listen", {{"event", "window-closing"}})),
            "the page cannot listen to `window-closing`: the events are files-opened, files-dropped, link-sent "
            "and tray-host-changed");

  // Unlistening needs the event with the id; a stale id changes nothing.
  EXPECT_TRUE(call(router, "plugin:event|unlisten", {{"event", "link-sent"}, {"eventId", app::value_of(first)}}).ok());
  // The id was given out for files-opened but sent with link-sent. The call is answered as a
  // success, yet the listener stays.
  EXPECT_TRUE(router.listening("files-opened"));
  EXPECT_TRUE(call(router, "plugin:event|unlisten", {{"event", "files-opened"}, {"eventId", app::value_of(first)}}).ok());
  EXPECT_FALSE(router.listening("files-opened"));
  // Digits in a string are not converted: the id has to be a JSON number.
  EXPECT_EQ(refusal(call(router, "plugin:event|unlisten", {{"event", "link-sent"}, {"eventId", "1"}})),
            "invalid args `eventId` for command `unlisten`: invalid type: string \"1\", expected an unsigned integer");
  // No unlisten above ended the link-sent listener; this drops it without needing its id.
  router.forget_listeners();
  EXPECT_FALSE(router.listening("link-sent"));
}

TEST_F(Plugins, TheTrayServiceSaysWhetherAHostShowsTheIcon) {
  EXPECT_EQ(app::answer_text(call(router, "plugin:tray|icon_shown")), R"({"ok":true})");
  // The next answer follows the shell's present state, not one remembered from the first call.
  app.set_tray_shown(false);
  EXPECT_EQ(app::answer_text(call(router, "plugin:tray|icon_shown")), R"({"ok":false})");
  // The page hears when that changes.
  ASSERT_TRUE(call(router, "plugin:event|listen", {{"event", "tray-host-changed"}}).ok());
  EXPECT_TRUE(router.listening("tray-host-changed"));
}

// Stands in for the self-updater. It knows one update, held under rid 3, and records the thread
// that checked, the ids asked for and the number of restarts. A test sets check_error or
// restart_refusal to choose how the next call ends.
class FakeUpdater : public UpdaterPort {
 public:
  Result<nlohmann::ordered_json> check() override {
    checked_on = std::this_thread::get_id();
    if (!check_error.empty()) return err(check_error);
    return nlohmann::ordered_json{{"rid", 3}, {"currentVersion", "0.5.0"}, {"version", "0.6.0"}};
  }
  Status download_and_install(std::uint64_t rid) override {
    // Recorded before the rid is judged, so ids that are then refused appear in the list too.
    installed.push_back(rid);
    if (rid != 3) return err("no update is held under " + std::to_string(rid));
    return {};
  }
  std::optional<std::string> restart() override {
    ++restarts;
    return restart_refusal;
  }

  // Empty lets the check succeed.
  std::string check_error;
  // A value is the reason why no restart happened; no value means that one is under way.
  std::optional<std::string> restart_refusal = "cannot run the new program: it is missing";
  int restarts = 0;
  // Written on another thread without a lock. The test reads it after the answer has come through
  // the future in call(), which puts the write before the read.
  std::thread::id checked_on;
  std::vector<std::uint64_t> installed;
};

TEST_F(Plugins, UpdaterCommandsAreRefusedUntilAnUpdaterIsPluggedIn) {
  for (const char* name : {"plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart"})
    EXPECT_EQ(refusal(call(router, name, {{"rid", 1}})), "the self-updater is not available in this build") << name;

  auto updater = std::make_shared<FakeUpdater>();
  router.set_updater(updater);
  const auto found = call(router, "plugin:updater|check");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(app::value_of(found)["version"], "0.6.0");
  EXPECT_NE(updater->checked_on, std::this_thread::get_id());  // the network wait is off the calling thread
  // The updater is shared with the router, so changes made here take effect on the next call.
  updater->check_error = "the update site answered 500";
  EXPECT_EQ(refusal(call(router, "plugin:updater|check")), "the update site answered 500");

  EXPECT_TRUE(call(router, "plugin:updater|download_and_install", {{"rid", 3}, {"onEvent", "update-progress-4"}}).ok());
  EXPECT_EQ(refusal(call(router, "plugin:updater|download_and_install", {{"rid", 9}})), "no update is held under 9");
  // A negative rid is refused while the arguments are read and does not reach the updater, so the
  // list below holds 3 and 9 but nothing for this call.
  EXPECT_EQ(refusal(call(router, "plugin:updater|download_and_install", {{"rid", -1}})),
            "invalid args `rid` for command `download_and_install`: invalid type: integer `-1`, expected an "
            "unsigned integer");
  EXPECT_EQ(updater->installed, (std::vector<std::uint64_t>{3, 9}));
  EXPECT_EQ(refusal(call(router, "plugin:process|restart")), "cannot run the new program: it is missing");

  // A restart under way is never answered, neither resolved nor rejected:
  // the page goes with the old process.
  updater->restart_refusal.reset();
  int answers = 0;
  // The counters are read as soon as the call returns, so restart() must have run by then. With
  // the refused one before it, that makes two.
  router.call("plugin:process|restart", json::object(), [&](app::Answer) { ++answers; });
  EXPECT_EQ(updater->restarts, 2);
  EXPECT_EQ(answers, 0);
}

TEST_F(Plugins, InvokeSendsApplicationCommandsToTheDispatcher) {
  // Unlike call(), this does not wait: the answer must be there when invoke returns. The check is
  // an EXPECT because a gtest ASSERT cannot be used in a lambda that returns a value.
  auto invoke_now = [&](const std::string& name, const json& args) {
    std::optional<app::Answer> answer;
    invoke(shared, router, name, args, [&](app::Answer a) { answer = std::move(a); });
    EXPECT_TRUE(answer.has_value()) << name;
    return *answer;
  };
  EXPECT_EQ(app::value_of(invoke_now("app_version", json::object())), KORVANEL_VERSION);
  // With "_" in place of the colon this is no plugin name, so it goes to the dispatcher and gets
  // that one's message, not the router's.
  EXPECT_EQ(refusal(invoke_now("plugin_version", json::object())), "Command plugin_version not found");
  EXPECT_EQ(refusal(invoke_now("plugin:window|close", json::object())),
            "plugin:window|close is not allowed for this window");
}

}  // namespace
}  // namespace korvanel::plugins
