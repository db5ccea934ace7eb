// Commands through the dispatcher: argument rules of particular entries and
// the threads they run on.
#include <gtest/gtest.h>

#include <future>

#include "app/dispatch.hpp"
#include "base/endpoints.hpp"
#include "bridge/bridge.hpp"
#include "distill/ollama.hpp"
#include "fakes/local_server.hpp"
#include "fakes/test_app.hpp"
#include "queue/queue.hpp"

namespace korvanel::app {
namespace {

using nlohmann::json;

// Starts a call on the test's main thread; the future holds its answer.
std::future<Answer> start(testing::TestApp& app, const std::string& name, const json& args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto fut = promise->get_future();
  app.post_to_main([&app, name, args, promise] {
    if (!dispatch(app, name, args, [promise](Answer a) { promise->set_value(std::move(a)); }))
      promise->set_value(rejected(not_found_text(name)));
  });
  return fut;
}

Answer call(testing::TestApp& app, const std::string& name, const json& args = json::object()) {
  return start(app, name, args).get();
}

TEST(Commands, ArgumentRulesOfEntries) {
  testing::TestApp app;
  app.put(std::make_shared<queue::Queue>());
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
  EXPECT_TRUE(app.get<queue::Queue>()->snapshot().empty());
}

TEST(Commands, FixedAnswers) {
  testing::TestApp app;
  app.put(std::make_shared<bridge::BridgeState>());
  app.put(std::make_shared<ollama::Pulls>());
  EXPECT_EQ(call(app, "bridge_status").value().dump(),
            R"({"listening":false,"port":0,"pairing_code":"","extension_connected":false,"seconds_since_poll":null})");
  EXPECT_EQ(call(app, "ollama_pull_status").value(), nullptr);
  EXPECT_EQ(call(app, "review_page").value(), nullptr);
  EXPECT_EQ(call(app, "app_version", {{"x", 1}}).value(), "0.5.17");
  const auto twin = call(app, "twin_install");
  EXPECT_EQ(twin.value().dump(), R"({"this":"other","other_installed":false})");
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

  testing::TestApp app;
  app.put(std::make_shared<queue::Queue>());
  auto models = start(app, "list_models", {{"provider", "ollama"}, {"apiKey", nullptr}});
  // The queue snapshot is answered while the model list is still waiting.
  const auto snapshot = call(app, "queue_snapshot");
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ(snapshot.value(), json::array());
  EXPECT_EQ(models.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.set_value();
  EXPECT_TRUE(models.get().ok());
  overrides.ollama_origin.clear();
  endpoints::set(overrides);
}

}  // namespace
}  // namespace korvanel::app
