/*
 * Tests API keys from the user's commands down to the credential store, with a cache in between.
 * The fixture's store can be told to fail and counts its reads, which shows whether an answer came
 * from the cache. Writing to that store directly bypasses the cache, so tests that do this after a
 * read must clear it first.
 */
#include "config/secrets.hpp"

#include "config/keys.hpp"
#include "config/settings_env.hpp"

namespace korvanel::config {
namespace {

using testing::SettingsTest;
using KeysTest = SettingsTest;

TEST_F(KeysTest, ReadErrorIsCachedUntilTheKeyIsStoredAgain) {
  keys->fail_get("daemon busy");
  for (int i = 0; i < 3; ++i) {
    auto got = secrets::get(Provider::openai);
    ASSERT_FALSE(got);
    EXPECT_EQ(key_of(got.error()), "err.secrets.read");
  }
  // Three lookups cost one read: the error is cached just as a value would be, so a failing store
  // is not asked again each time.
  EXPECT_EQ(keys->get_calls(), 1);

  // Presence shows the open state, and the job's lookup fails with the error.
  const auto presence = key_presence();
  ASSERT_EQ(presence.size(), 10u);
  EXPECT_EQ(presence[1].provider, Provider::openai);
  // No value means the state is unknown, which is different from false, "no key stored".
  EXPECT_FALSE(presence[1].set.has_value());
  auto job_key = api_key_for(AppConfig{}, Provider::openai);
  ASSERT_FALSE(job_key);
  EXPECT_EQ(key_of(job_key.error()), "err.secrets.read");

  ASSERT_TRUE(set_key(Provider::openai, "sk-new"));
  // Storing a key replaces the cached error, so the lookup recovers without clear_cache.
  EXPECT_EQ(secrets::get(Provider::openai)->value_or(""), "sk-new");
  EXPECT_EQ(key_presence()[1].set, std::optional<bool>(true));
  EXPECT_EQ(api_key_for(AppConfig{}, Provider::openai).value(), "sk-new");
}

TEST_F(KeysTest, FailedWriteDropsTheCachedReadSoTheStoreIsAskedAgain) {
  ASSERT_TRUE(set_key(Provider::groq, "gsk-1"));
  keys->fail_set("locked");
  auto stored = set_key(Provider::groq, "gsk-2");
  ASSERT_FALSE(stored);
  EXPECT_EQ(key_of(stored.error()), "err.secrets.write");
  // Counted after the failed write. The next lookup must cost exactly one more read, since the
  // cache cannot know which key the store now holds; here it is still "gsk-1".
  const int calls = keys->get_calls();
  EXPECT_EQ(secrets::get(Provider::groq)->value_or(""), "gsk-1");
  EXPECT_EQ(keys->get_calls(), calls + 1);

  keys->fail_remove("locked");
  auto forgotten = forget_key(Provider::groq);
  ASSERT_FALSE(forgotten);
  EXPECT_EQ(key_of(forgotten.error()), "err.secrets.clear");
}

TEST_F(KeysTest, KeyCommands) {
  // Forgetting a key that was never stored succeeds.
  EXPECT_TRUE(forget_key(Provider::mistral));

  ASSERT_TRUE(set_key(Provider::mistral, " \n\tmk-1 \r\n"));
  EXPECT_EQ(keys->items().at("mistral-api-key"), "mk-1");

  // U+3000, the ideographic space, is trimmed too, so nothing is left. The refusal comes before
  // the write, and the old key stays.
  auto blank = set_key(Provider::mistral, " \n\u3000");
  ASSERT_FALSE(blank);
  EXPECT_EQ(key_of(blank.error()), "err.lib.paste_key_first");
  EXPECT_EQ(keys->items().at("mistral-api-key"), "mk-1");

  ASSERT_TRUE(forget_key(Provider::mistral));
  EXPECT_TRUE(keys->items().empty());
  EXPECT_EQ(secrets::get(Provider::mistral).value(), std::nullopt);
}

TEST_F(KeysTest, PresenceListsAllTenProvidersInOrder) {
  ASSERT_TRUE(secrets::set(Provider::gemini, "g-1"));
  // Put straight into the store to plant an empty value there.
  ASSERT_TRUE(keys->set("xai-api-key", ""));  // an empty stored key counts as none
  // ordered_json keeps insertion order, so comparing the dumps pins both the order of the
  // providers and "provider" before "set" in each entry.
  nlohmann::ordered_json expected = nlohmann::ordered_json::array();
  for (Provider p : kAllProviders) {
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    e["provider"] = std::string(provider_id(p));
    e["set"] = p == Provider::gemini;
    expected.push_back(e);
  }
  EXPECT_EQ(key_presence_json().dump(), expected.dump());
}

// A stored key wins, then the config's old plaintext key, but only for the provider that config
// names. Local providers get an empty key and no error.
TEST_F(KeysTest, JobKeyLookup) {
  AppConfig cfg;
  cfg.provider = Provider::deepseek;
  cfg.api_key = "legacy";
  struct Case {
    Provider provider;
    const char* stored;  // nullptr: nothing stored
    const char* expected;
    const char* error_key;
  } cases[] = {
      {Provider::ollama, nullptr, "", nullptr},
      {Provider::apple, nullptr, "", nullptr},
      {Provider::deepseek, nullptr, "legacy", nullptr},    // configured provider
      {Provider::deepseek, "", "legacy", nullptr},         // empty stored key
      {Provider::deepseek, "ds-1", "ds-1", nullptr},       // store first
      {Provider::openai, nullptr, nullptr, "err.config.no_key"},  // never another's legacy key
  };
  for (const auto& c : cases) {
    // The rows change the store behind the cache, so without this a row could be answered with the
    // result of an earlier one.
    secrets::clear_cache();
    for (const auto& [account, _] : keys->items()) ASSERT_TRUE(keys->remove(account));
    if (c.stored) {
      ASSERT_TRUE(keys->set(secrets::account_for(c.provider), c.stored));
    }
    const int calls = keys->get_calls();
    auto got = api_key_for(cfg, c.provider);
    SCOPED_TRACE(std::string(provider_id(c.provider)) + " stored " + (c.stored ? c.stored : "-"));
    if (c.error_key) {
      ASSERT_FALSE(got);
      EXPECT_EQ(key_of(got.error()), c.error_key);
      EXPECT_EQ(var_of(got.error(), "provider"), provider_id(c.provider));
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.expected);
    }
    // Local providers must not touch the store, so the read count stays as it was before the
    // lookup.
    if (is_local(c.provider)) {
      EXPECT_EQ(keys->get_calls(), calls);
    }
  }
}

// The result is true when a key was moved and false when there was none. A move counts only once
// the key has been read back and matches.
TEST_F(KeysTest, MigratePlaintext) {
  secrets::MemoryKeyStore store;
  // Nothing to move: the store is not touched.
  auto nothing = secrets::migrate_plaintext(store, Provider::openai, "");
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  EXPECT_EQ(store.set_calls(), 0);

  auto moved = secrets::migrate_plaintext(store, Provider::openai, "sk-1");
  ASSERT_TRUE(moved);
  EXPECT_TRUE(*moved);
  EXPECT_EQ(store.items().at("openai-api-key"), "sk-1");

  struct Case {
    std::optional<std::string> read_back;
    const char* key;
  } cases[] = {{std::string("sk-X"), "err.secrets.read_back_differs"},
               {std::nullopt, "err.secrets.read_back_missing"}};
  for (const auto& c : cases) {
    secrets::MemoryKeyStore odd;
    // Makes the store accept the write but answer the read with something else: "sk-X" in place of
    // "sk-1", or nothing at all.
    odd.corrupt_reads(c.read_back);
    auto outcome = secrets::migrate_plaintext(odd, Provider::openai, "sk-1");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(key_of(outcome.error()), c.key);
  }
}

TEST_F(KeysTest, MovedLegacyKeyReplacesACachedRead) {
  // A read cached before the move (none) must not hide the moved key.
  EXPECT_EQ(secrets::get(Provider::anthropic).value(), std::nullopt);
  // The file names no provider, and its key ends up under anthropic. load() does the move, so it
  // also has to replace the "none" cached by the lookup above.
  write(config_file(), "{\"first_run\": \"2026-01-02T03:04:05Z\", \"api_key\": \"ak-1\"}");
  ASSERT_TRUE(load(settings));
  EXPECT_EQ(secrets::get(Provider::anthropic)->value_or(""), "ak-1");
}

}  // namespace
}  // namespace korvanel::config
