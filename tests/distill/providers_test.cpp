/*
 * Checks the provider table and what is built from it: the cards shown to the user, the labels and
 * the base addresses. The table follows the order of config::kAllProviders; catalogue turns it
 * into cards and adds the on-device one on request, while provider_catalogue decides that from the
 * model's status and returns JSON. The fake status and the origin overrides are shared state, so
 * the tests reset them or limit them to a scope.
 */
#include <gtest/gtest.h>

#include "config/msg.hpp"
#include "distill/providers.hpp"
#include "fakes/apple_fake.hpp"
#include "fakes/fake_providers.hpp"

namespace korvanel::providers {
namespace {

using config::Provider;

// Building the expected text from the key makes a check fail on a wrong key, not on a reworded
// message.
std::string keyed(const char* key) { return i18n::msg(key).text(); }

TEST(Catalogue, TableFollowsProviderOrderWithItsFamiliesAndKeys) {
  // This must be an ASSERT, since the loop below indexes the table. A new provider changes this
  // count and the card counts further down.
  ASSERT_EQ(table().size(), 10u);
  for (std::size_t i = 0; i < config::kAllProviders.size(); ++i) {
    const Provider p = config::kAllProviders[i];
    // Comparing addresses proves that info returns the table's own entry, and that entry i belongs
    // to provider i.
    EXPECT_EQ(&info(p), &table()[i]);
    EXPECT_EQ(info(p).provider, p);
    EXPECT_EQ(info(p).id, config::provider_id(p));
    EXPECT_EQ(info(p).needs_key, config::is_cloud(p));
    EXPECT_FALSE(info(p).base_url.ends_with("/")) << info(p).id;
  }
  EXPECT_EQ(info(Provider::anthropic).kind, ApiKind::Anthropic);
  EXPECT_EQ(info(Provider::gemini).kind, ApiKind::Gemini);
  EXPECT_EQ(info(Provider::apple).kind, ApiKind::OnDevice);
  // These seven and the three above cover all ten providers, so a new one needs a line here.
  for (Provider p : {Provider::openai, Provider::openrouter, Provider::groq, Provider::deepseek, Provider::xai,
                     Provider::mistral, Provider::ollama})
    EXPECT_EQ(info(p).kind, ApiKind::OpenAiCompatible) << info(p).id;
  EXPECT_TRUE(info(Provider::ollama).base_url.starts_with("http://127.0.0.1:11434/"));
  EXPECT_TRUE(info(Provider::openrouter).base_url.ends_with("/api/v1"));
  EXPECT_TRUE(info(Provider::groq).base_url.ends_with("/openai/v1"));
  EXPECT_EQ(info(Provider::apple).base_url, "");
}

TEST(Catalogue, NineCardsWithoutTheOnDeviceModelTenWithIt) {
  // The on-device card comes last, so leaving it out makes ollama the final card and moves no
  // other.
  const auto nine = catalogue(false);
  ASSERT_EQ(nine.size(), 9u);
  EXPECT_EQ(nine.back().id, "ollama");
  const auto ten = catalogue(true);
  ASSERT_EQ(ten.size(), 10u);
  EXPECT_EQ(ten.back().id, "apple");

  const auto& apple = ten.back();
  EXPECT_FALSE(apple.needs_key);
  EXPECT_EQ(apple.key_url, "");
  EXPECT_EQ(apple.key_steps,
            (std::vector<std::string>{keyed("provider.apple.key_step1"), keyed("provider.apple.key_step2")}));
  EXPECT_EQ(apple.fallback_models, std::vector<std::string>{"apple-on-device"});
  EXPECT_EQ(apple.default_models, std::vector<std::string>{"apple-on-device"});
  EXPECT_EQ(apple.label, keyed("provider.apple.label"));
}

TEST(Catalogue, CardsCarryKeyedTextsAndOnlyAnthropicHasCloudFallbacks) {
  for (const auto& c : catalogue(false)) {
    const Provider p = *config::parse_provider(c.id);
    // The message keys are built from the card's id, so renaming an id means renaming its messages
    // too.
    EXPECT_EQ(c.model_note, keyed(("provider." + c.id + ".model_note").c_str()));
    ASSERT_EQ(c.key_steps.size(), 3u) << c.id;
    EXPECT_EQ(c.key_steps[1], keyed(("provider." + c.id + ".key_step2").c_str()));
    if (p == Provider::ollama)
      EXPECT_EQ(c.label, keyed("provider.ollama.label"));
    else
      EXPECT_EQ(c.label, info(p).label);
    if (config::is_cloud(p)) {
      // The two sides are equal when anthropic has fallback models and each other cloud provider
      // has none. Ollama is left unchecked, as it is not a cloud provider.
      EXPECT_EQ(c.fallback_models.empty(), p != Provider::anthropic) << c.id;
    }
  }
  // Index 3 relies on the table order; moving openrouter breaks this lookup.
  const auto openrouter = catalogue(false)[3];
  ASSERT_EQ(openrouter.model_help.size(), 2u);
  EXPECT_EQ(openrouter.model_help[0].id, "vendor/model");
  EXPECT_EQ(openrouter.model_help[1].id, keyed("provider.openrouter.model.free_id"));
  EXPECT_EQ(openrouter.model_help[1].what, keyed("provider.openrouter.model.free"));
}

TEST(Catalogue, CardJsonKeepsItsKeyOrder) {
  // The fields have distinct values, so two swapped ones would show in the JSON.
  ProviderCard c{"x", "X", true, "https://k", {"s"}, {{"m", "w"}}, "n", {"f"}, {"d"}};
  EXPECT_EQ(to_json(c).dump(),
            R"({"id":"x","label":"X","needs_key":true,"key_url":"https://k","key_steps":["s"],)"
            R"("model_help":[{"id":"m","what":"w"}],"model_note":"n","fallback_models":["f"],)"
            R"("default_models":["d"]})");
}

TEST(Catalogue, TheCommandAsksTheOnDeviceModelOnce) {
  namespace fake = testing::apple_fake;
  // The fake's status outlives a single test, so it is cleared before use and again at the end.
  fake::reset();
  // As the card counts show, status 1 means the model cannot be offered and 0 means it can.
  fake::set_status(1);
  auto nine = provider_catalogue();
  ASSERT_EQ(nine.size(), 9u);
  EXPECT_EQ(nine.back()["id"], "ollama");
  fake::set_status(0);
  auto ten = provider_catalogue();
  ASSERT_EQ(ten.size(), 10u);
  EXPECT_EQ(ten.back()["id"], "apple");
  EXPECT_EQ(ten.back().dump(), to_json(catalogue(true).back()).dump());
  fake::reset();
}

TEST(ProviderLabel, IsTheFixedEnglishLabel) {
  // This label is plain English even for Ollama, whose card carries a message text instead.
  EXPECT_EQ(provider_label(Provider::ollama), "Ollama (on this machine)");
  EXPECT_EQ(provider_label(Provider::anthropic), "Claude (Anthropic)");
  EXPECT_EQ(provider_label(Provider::xai), "xAI (Grok)");
  EXPECT_EQ(info(Provider::openai).display_label(), "OpenAI");
}

TEST(BaseUrl, OverridesReplaceTheOriginAndKeepThePath) {
  {
    // Only the scheme, host and port are swapped: groq keeps "/openai/v1", and anthropic has no
    // path to keep. Ollama does not follow this override and needs its own.
    testing::OriginOverride cloud(testing::OriginOverride::Which::providers, "http://127.0.0.1:9");
    EXPECT_EQ(base_url(info(Provider::groq)), "http://127.0.0.1:9/openai/v1");
    EXPECT_EQ(base_url(info(Provider::anthropic)), "http://127.0.0.1:9");
    EXPECT_EQ(base_url(info(Provider::ollama)), info(Provider::ollama).base_url);
    testing::OriginOverride local(testing::OriginOverride::Which::ollama, "http://127.0.0.1:8");
    EXPECT_EQ(base_url(info(Provider::ollama)), "http://127.0.0.1:8/v1");
    EXPECT_EQ(ollama_root(), "http://127.0.0.1:8");
  }
  // Both overrides ended with the block, so the table's addresses apply again.
  EXPECT_EQ(base_url(info(Provider::groq)), info(Provider::groq).base_url);
  EXPECT_EQ(ollama_root(), "http://127.0.0.1:11434");
  EXPECT_EQ(base_url(info(Provider::apple)), "");
}

}  // namespace
}  // namespace korvanel::providers
