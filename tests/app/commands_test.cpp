// Commands through the dispatcher: argument rules of particular entries and
// the threads they run on.
#include <gtest/gtest.h>

#include <future>

#include "app/answer_value.hpp"
#include "app/dispatch.hpp"
#include "base/endpoints.hpp"
#include "bridge/bridge.hpp"
#include "config/keyed.hpp"
#include "config/language.hpp"
#include "distill/ollama.hpp"
#include "fakes/local_server.hpp"
#include "fakes/test_shell.hpp"
#include "queue/queue.hpp"
#include "queue/rows_json.hpp"
#include "vault/vault_env.hpp"

namespace korvanel::app {
namespace {

using nlohmann::json;

// The shared objects over a recording shell; nothing else is made until a test
// makes it.
struct TestApp {
  testing::TestShell shell;
  Shared shared{shell, config::find_paths()};
};

// Starts a call on the test's main thread; the future holds its answer.
std::future<Answer> start(TestApp& app, const std::string& name, const json& args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto fut = promise->get_future();
  app.shell.post_to_main([&app, name, args, promise] {
    if (!dispatch(app.shared, name, args, [promise](Answer a) { promise->set_value(std::move(a)); }))
      promise->set_value(rejected(not_found_text(name)));
  });
  return fut;
}

Answer call(TestApp& app, const std::string& name, const json& args = json::object()) {
  return start(app, name, args).get();
}

TEST(Commands, ArgumentRulesOfEntries) {
  TestApp app;
  app.shared.queue = std::make_shared<queue::Queue>();
  struct Case {
    const char* name;
    json args;
    const char* rejection;
  } cases[] = {
      {"enqueue_link", json::object(),
       "invalid args `url` for command `enqueue_link`: command enqueue_link missing required key url"},
      {"enqueue_link", {{"url", "https://youtu.be/AbCdEfGhI_-"}, {"provider", "openai"}},
       "invalid args `model` for command `enqueue_link`: command enqueue_link missing required key model"},
      {"filed_note", {{"url", "x"}, {"captions", "true"}},
       "invalid args `captions` for command `filed_note`: invalid type: string \"true\", expected a boolean"},
      {"set_vault_dir", {{"vault_dir", "/tmp"}},
       "invalid args `vaultDir` for command `set_vault_dir`: command set_vault_dir missing required key vaultDir"},
      {"set_note_language", {{"choice", "Video"}},
       "invalid args `choice` for command `set_note_language`: unknown variant `Video`, expected one of `video`, "
       "`interface`, `both`"},
  };
  for (const auto& c : cases) {
    const auto a = call(app, c.name, c.args);
    ASSERT_FALSE(a.ok()) << c.name;
    EXPECT_EQ(a.error(), c.rejection);
  }
  EXPECT_TRUE(queue::Queue().snapshot().empty());
  EXPECT_TRUE(app.shared.queue->snapshot().empty());
}

TEST(Commands, FixedAnswers) {
  TestApp app;
  app.shared.bridge = bridge::BridgeState{};
  app.shared.pulls = std::make_shared<ollama::Pulls>();
  EXPECT_EQ(value_of(call(app, "bridge_status")).dump(),
            R"({"listening":false,"port":0,"pairing_code":"","extension_connected":false,"seconds_since_poll":null})");
  EXPECT_EQ(value_of(call(app, "ollama_pull_status")), nullptr);
  EXPECT_EQ(value_of(call(app, "review_page")), nullptr);
  EXPECT_EQ(value_of(call(app, "app_version", {{"x", 1}})), KORVANEL_VERSION);
  const auto twin = call(app, "twin_install");
  EXPECT_EQ(value_of(twin).dump(), R"({"this":"other","other_installed":false})");
}

// The page is sent the same text as when the answer was built from the
// rows' JSON tree, before and after a change.
TEST(Commands, QueueSnapshotAnswersTheTextOfTheRowsTree) {
  auto done = queue::QueueItem::with_selection("d1", "https://youtu.be/dQw4w9WgXcQ", config::Provider::openai, "m");
  done.status = queue::Status::done;
  done.title = "\u0645\u062d\u0627\u0636\u0631\u0629 \"quoted\"\n\xff";
  done.fetched_by = "\xEE\x80\x80{\"k\":\"fetch.direct\"}";
  done.source_words = queue::SourceWords{3, 4, {"missed \x01"}};
  const auto queued = queue::QueueItem::with_selection("q1", "https://youtu.be/AbCdEfGhI_-", std::nullopt, std::nullopt);
  TestApp app;
  app.shared.queue = std::make_shared<queue::Queue>(std::vector<queue::QueueItem>{done, queued});
  auto from_tree = [&] { return answer_text(ok(queue::to_command_json(app.shared.queue->snapshot()))); };
  const auto first = call(app, "queue_snapshot");
  EXPECT_EQ(answer_text(first), from_tree());
  // Its tag names the text: kept while no row changes, new after a change.
  const std::string tag(answer_tag(first));
  EXPECT_FALSE(tag.empty());
  EXPECT_EQ(answer_tag(call(app, "queue_snapshot")), tag);
  EXPECT_EQ(answer_text(call(app, "remove_queue_item", {{"id", "d1"}})), R"({"ok":null})");
  const auto second = call(app, "queue_snapshot");
  EXPECT_EQ(answer_text(second), from_tree());
  EXPECT_NE(answer_tag(second), tag);
  EXPECT_EQ(app.shared.queue->snapshot().size(), 1u);
}

// What an entry leaves to the shell once the body has returned: the tray
// follows a new interface language, a note found is opened, and the folder
// panel is shown between the two halves of the folder choice.
TEST(Commands, TheShellDoesWhatTheBodyLeavesToIt) {
  testing::VaultEnv env;
  TestApp app;  // its settings are the environment's
  app.shared.grant = env.grant();
  const auto key = [](const Answer& a) -> std::string {
    return a.ok() ? "(answered)" : testing::key_of(a.error().get<std::string>());
  };

  EXPECT_TRUE(call(app, "set_ui_language", {{"language", "fr"}}).ok());
  EXPECT_EQ(app.shell.tray_refreshes(), 1);
  EXPECT_EQ(key(call(app, "set_ui_language", {{"language", "fr ca"}})), "err.language.not_a_code");
  EXPECT_EQ(app.shell.tray_refreshes(), 1);
  i18n::set_current("en");

  testing::spit(env.notes() / "c.md",
                "---\nsource: https://www.youtube.com/watch?v=AAAAAAAAAAA\ntool: Korvanel\nmode: captions\n---\n\nx\n");
  const json found = {{"url", "https://youtu.be/AAAAAAAAAAA"}, {"captions", true}};
  EXPECT_TRUE(call(app, "open_filed_note", found).ok());
  EXPECT_EQ(key(call(app, "open_filed_note", {{"url", "no id here"}, {"captions", true}})), "err.lib.row_has_no_note");
  app.shell.fail_opener_with("no handler");
  EXPECT_EQ(call(app, "open_filed_note", found).error(), "no handler");
  EXPECT_EQ(app.shell.opened(), std::vector<std::string>(2, "open_path " + (env.notes() / "c.md").string()));

  const auto chosen = env.notes() / "chosen";
  std::filesystem::create_directory(chosen);
  app.shell.script_folder_answer(chosen.string());
  EXPECT_EQ(value_of(call(app, "choose_vault_folder")), true);
  EXPECT_EQ(env.settings().vault_dir, chosen.string());
  EXPECT_EQ(value_of(call(app, "choose_vault_folder")), false);  // dismissed
  EXPECT_EQ(app.shell.panels(), (std::vector<std::string>{i18n::t("vault.panel_title") + " at " + env.notes().string(),
                                                          i18n::t("vault.panel_title") + " at " + chosen.string()}));
}

TEST(Commands, ASlowAsynchronousCommandDoesNotHoldTheMainThread) {
  // An Ollama server that answers the model list only when the test says so.
  testing::LocalServer ollama;
  std::promise<void> release;
  auto released = release.get_future().share();
  ollama.srv().Get(".*", [released](const httplib::Request&, httplib::Response& res) {
    released.wait();
    res.set_content(R"({"data":[]})", "application/json");
  });
  auto overrides = endpoints::current();
  overrides.ollama_origin = ollama.origin();
  endpoints::set(overrides);

  TestApp app;
  app.shared.queue = std::make_shared<queue::Queue>();
  auto models = start(app, "list_models", {{"provider", "ollama"}, {"apiKey", nullptr}});
  // The queue snapshot is answered while the model list is still waiting.
  const auto snapshot = call(app, "queue_snapshot");
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ(answer_text(snapshot), R"({"ok":[]})");
  EXPECT_EQ(models.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.set_value();
  EXPECT_TRUE(models.get().ok());
  overrides.ollama_origin.clear();
  endpoints::set(overrides);
}

}  // namespace
}  // namespace korvanel::app
