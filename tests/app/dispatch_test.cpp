#include "app/dispatch.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "app/answer_value.hpp"
#include "app/opened.hpp"
#include "fakes/test_shell.hpp"

namespace korvanel::app {
namespace {

struct Call {
  bool found;
  Answer answer;
};

// The shared objects over a recording shell; nothing else is made until a test
// makes it.
struct TestApp {
  testing::TestShell shell;
  Shared shared{shell, config::find_paths()};
};

// Dispatches on the test's "main" thread and waits for the answer.
Call call(TestApp& app, const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto fut = promise->get_future();
  std::promise<bool> found;
  app.shell.post_to_main([&] {
    found.set_value(dispatch(app.shared, name, args, [promise](Answer a) { promise->set_value(std::move(a)); }));
  });
  const bool f = found.get_future().get();
  if (!f) return {false, rejected(not_found_text(name))};
  return {true, fut.get()};
}

TEST(Dispatch, NamesMatchExactly) {
  TestApp app;
  for (const char* name : {"App_version", "app_version ", "app", "", "plugin:event|listen", "app_versio"}) {
    const auto c = call(app, name);
    EXPECT_FALSE(c.found) << name;
    EXPECT_EQ(c.answer.error(), "Command " + std::string(name) + " not found");
  }
  const auto v = call(app, "app_version", {{"extra", 1}});
  ASSERT_TRUE(v.answer.ok());
  EXPECT_EQ(value_of(v.answer), KORVANEL_VERSION);
  EXPECT_EQ(value_of(call(app, "help_as_of").answer), "2026-09-08");
}

TEST(Dispatch, ArgumentReadingErrors) {
  const nlohmann::json args = {{"s", "x"}, {"b", true}, {"n", nullptr}, {"i", 5}, {"p", "Anthropic"}, {"o", {1}}};
  Args a("enqueue_link", args);
  auto error_of = [](auto fn) -> std::string {
    try {
      fn();
    } catch (const ArgError& e) {
      return e.key + ": " + e.detail;
    }
    return "no error";
  };
  EXPECT_EQ(error_of([&] { a.text("model"); }), "model: command enqueue_link missing required key model");
  EXPECT_EQ(error_of([&] { a.flag("s"); }), "s: invalid type: string \"x\", expected a boolean");
  EXPECT_EQ(error_of([&] { a.text("i"); }), "i: invalid type: integer `5`, expected a string");
  EXPECT_EQ(error_of([&] { a.text("b"); }), "b: invalid type: boolean `true`, expected a string");
  EXPECT_EQ(error_of([&] { a.text("o"); }), "o: invalid type: sequence, expected a string");
  EXPECT_EQ(error_of([&] { a.provider("p"); }).substr(0, 33), "p: unknown variant `Anthropic`, e");
  EXPECT_EQ(a.optional_text("n"), std::nullopt);
  EXPECT_EQ(a.optional_text("absent"), std::nullopt);
  EXPECT_EQ(a.optional_text("s"), "x");
  EXPECT_EQ(error_of([&] { a.note_language("s"); }),
            "s: unknown variant `x`, expected one of `video`, `interface`, `both`");
  EXPECT_EQ(Args("c", {{"p", "groq"}}).provider("p"), config::Provider::groq);
}

TEST(Dispatch, AsyncCommandsAnswerThroughTheMainThread) {
  TestApp app;
  const auto c = call(app, "twin_install");
  ASSERT_TRUE(c.answer.ok());
  EXPECT_EQ(value_of(c.answer).dump(), R"({"this":"other","other_installed":false})");
}

TEST(Dispatch, OpenerFailureIsTheRejection) {
  TestApp app;
  app.shell.fail_opener_with("no application handles ms-settings:appsfeatures");
  const auto c = call(app, "open_installed_apps");
  ASSERT_FALSE(c.answer.ok());
  EXPECT_EQ(c.answer.error(), "no application handles ms-settings:appsfeatures");
  EXPECT_EQ(app.shell.opened(), std::vector<std::string>{"open_url ms-settings:appsfeatures"});
}

TEST(Dispatch, MissingSharedObjectRejectsTheCall) {
  TestApp app;
  const auto c = call(app, "take_opened_files");
  ASSERT_FALSE(c.answer.ok());
  EXPECT_NE(c.answer.error().get<std::string>().find("take_opened_files"), std::string::npos);
  app.shared.opened = std::make_shared<opened::Opened>();
  EXPECT_EQ(value_of(call(app, "take_opened_files").answer), Json::array());
}

}  // namespace
}  // namespace korvanel::app

namespace korvanel::app {
namespace {

// The page's text of a call: a key given twice in the arguments is caught
// while reading it, for every command, since the parsed form keeps only the
// later value.
TEST(Dispatch, ReadingACallCatchesRepeatedArguments) {
  struct Case {
    const char* text;
    std::optional<std::string> repeat_key;  // the argument named in the rejection
    std::string detail;
  } cases[] = {
      {R"({"cmd":"set_config","args":{"cfg":{"model":"a"},"cfg":{"model":"b"}}})", "cfg", "duplicate field `cfg`"},
      {R"({"args":{"url":"a","url":"b"},"cmd":"enqueue_captions"})", "url", "duplicate field `url`"},
      {R"({"cmd":"set_config","args":{"cfg":{"api_key":"a","api_key":null}}})", "cfg", "duplicate field `api_key`"},
      {R"({"cmd":"set_config","args":{"cfg":{"extra":1,"extra":2}}})", std::nullopt, ""},
      {R"({"cmd":"app_version","args":{"x":{"y":1,"y":2}}})", std::nullopt, ""},
      {R"({"cmd":"app_version"})", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto read = read_call(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    ASSERT_EQ(read->repeat.has_value(), c.repeat_key.has_value()) << c.text;
    if (c.repeat_key) {
      EXPECT_EQ(read->repeat->key, *c.repeat_key);
      EXPECT_EQ(read->repeat->detail, c.detail);
    }
  }
  for (const char* text : {"[]", R"({"cmd":1})", R"({"cmd":"a","cmd":"b"})", R"({"cmd":"app_version",)"}) {
    EXPECT_FALSE(read_call(text)) << text;
  }

  // The rejection is the usual invalid-arguments text, and the body never runs.
  TestApp app;
  auto call = *read_call(R"({"cmd":"set_note_language","args":{"choice":"both","choice":"video"}})");
  std::promise<Answer> answer;
  app.shell.post_to_main([&] { dispatch(app.shared, call, [&answer](Answer a) { answer.set_value(std::move(a)); }); });
  auto a = answer.get_future().get();
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "invalid args `choice` for command `set_note_language`: duplicate field `choice`");
}

// The text the hosts send is the compact {"ok": value} or {"err": value},
// invalid UTF-8 replaced, whatever the value holds.
TEST(Dispatch, AnswerTextIsTheCompactAnswerObject) {
  const Json values[] = {
      nullptr,
      Json::array(),
      Json::parse(R"([{"id":"a","n":-3,"nested":{"x":[1,2.5,true]}},{"t":"\u00e9\n\u0001"}])"),
      Json("bad \xff byte"),
  };
  for (const auto& v : values) {
    for (const Answer& a : {ok(v), Answer(err(v))}) {
      Json body;
      body[a.ok() ? "ok" : "err"] = a.ok() ? value_of(a) : a.error();
      EXPECT_EQ(answer_text(a), body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    // A value given as its text is sent as it stands, in the same answer text.
    const auto text = std::make_shared<const std::string>(v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    EXPECT_EQ(answer_text(ok_text({text, ""})), answer_text(ok(v)));
  }
}

// An answer the caller already holds (its tag seen) goes through the
// window's channel as a few bytes; any other answer goes whole, a tagged
// one with its tag first, so the page reads both without parsing the value.
TEST(Dispatch, ChannelTextSaysSameOnlyForTheTagTheCallerHolds) {
  const auto rows = std::make_shared<const std::string>(R"([{"id":"a"}])");
  const Answer tagged = ok_text({rows, "q1.7"});
  const struct {
    const char* name;
    Answer answer;
    std::optional<std::string> seen;
    std::string text;
  } cases[] = {
      {"tagged, nothing seen", tagged, std::nullopt, R"({"tag":"q1.7","ok":[{"id":"a"}]})"},
      {"tagged, its tag seen", tagged, "q1.7", R"({"same":true})"},
      {"tagged, another tag seen", tagged, "q1.6", R"({"tag":"q1.7","ok":[{"id":"a"}]})"},
      {"untagged text, empty tag seen", ok_text({rows, ""}), "", R"({"ok":[{"id":"a"}]})"},
      {"a value", ok(Json::array()), "q1.7", R"({"ok":[]})"},
      {"a rejection", rejected("no"), "q1.7", R"({"err":"no"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(channel_text(c.answer, c.seen), c.text) << c.name;

  // The call names what it holds by "seen"; anything but a text names nothing.
  EXPECT_EQ(read_call(R"({"cmd":"queue_snapshot","args":{},"seen":"q1.7"})")->seen, "q1.7");
  EXPECT_EQ(read_call(R"({"cmd":"queue_snapshot","seen":7})")->seen, std::nullopt);
  EXPECT_EQ(read_call(R"({"cmd":"queue_snapshot"})")->seen, std::nullopt);
}

// The names themselves are held against the page's calls by the page's unit
// tests, through korvanel-headless --list-commands.
TEST(CommandTable, HoldsFortyThreeCommandsOnceAndFourRunOnTheRuntime) {
  std::set<std::string> names;
  for (const auto& c : command_table()) EXPECT_TRUE(names.insert(std::string(c.name)).second) << c.name;
  EXPECT_EQ(names.size(), 43u);
  const std::set<std::string> async = {"send_feedback", "list_models", "choose_vault_folder", "twin_install"};
  for (const auto& c : command_table()) EXPECT_EQ(c.async, async.count(std::string(c.name)) == 1) << c.name;
}

}  // namespace
}  // namespace korvanel::app
