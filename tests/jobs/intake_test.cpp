/*
 * Checks the two ways a link enters the queue: enqueue_link, which is handed a provider and a
 * model and stores them as the new choice, and queue_sent_link, which reads the stored choice for
 * a distill link and raises an event. No worker loop runs here, so a row stays as intake left it
 * and can be compared directly. A refused link must leave the queue empty, and the tests look for
 * side effects as closely as for the error itself: the wake signal, the settings file and the
 * shell's events.
 */
#include <gtest/gtest.h>

#include "bridge/bridge.hpp"
#include "config/consent.hpp"
#include "config/msg.hpp"
#include "config/settings.hpp"
#include "jobs/intake.hpp"
#include "queue/home.hpp"

namespace korvanel::jobs {
namespace {

using namespace queue;
using queue::Status;

using config::Provider;

const std::string kLink = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";

std::string msg(const char* key) { return i18n::msg(key).text(); }
std::string consent_msg(const char* label) {
  return i18n::msg("err.lib.consent_needed").var("provider", label).text();
}

class Intake : public queue::test::Home {
 protected:
  // Wraps an edit that returns nothing into the callback config::update expects, where the empty
  // status reports success. A failed assertion leaves just this helper, so the test body would
  // carry on with the old settings.
  void settings(const std::function<void(config::AppConfig&)>& edit) {
    ASSERT_TRUE(config::update(settings_file(), [&](config::AppConfig& cfg) -> korvanel::Status {
      edit(cfg);
      return {};
    }));
  }
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>(std::vector<QueueItem>{}, clock_);
};

TEST_F(Intake, PageLinkRefusals) {
  // Each case spoils one input and keeps the others valid, so the message tells which check
  // refused. The first address mixes a space, a tab and the wide space U+3000, so trimming must
  // know more than ASCII blanks. The last has a usable link and model and lacks just the consent.
  const struct {
    std::string url, model;
    Provider provider;
    std::string error;
  } cases[] = {
      {" \t\u3000", "m", Provider::ollama, msg("err.lib.nothing_to_queue")},
      {"https://example.com/page", "m", Provider::ollama, msg("err.transcript.not_a_link")},
      {kLink, "  ", Provider::ollama, msg("err.lib.choose_model")},
      {kLink, "gpt", Provider::openai, consent_msg("OpenAI")},
  };
  for (const auto& c : cases) {
    auto r = enqueue_link(settings_file(), *queue_, c.url, c.provider, c.model);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_TRUE(queue_->snapshot().empty());
  EXPECT_EQ(config::load(settings_file())->provider, Provider::anthropic);  // no choice was stored
  // The deadline is already reached, so this polls the signal instead of sleeping. False means
  // that none of the four refusals raised it.
  EXPECT_FALSE(queue_->wake().wait_until(rt::Clock::now()));
}

TEST_F(Intake, PageLinkIsTrimmedQueuedAndTheChoiceStored) {
  auto r = enqueue_link(settings_file(), *queue_, "  " + kLink + "\n", Provider::ollama, " llama3 ");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->url, kLink);
  EXPECT_EQ(r->provider, Provider::ollama);
  EXPECT_EQ(r->model, "llama3");
  EXPECT_EQ(r->mode, Mode::distill);
  EXPECT_EQ(queue_->snapshot(), std::vector<QueueItem>{*r});
  // Queuing must raise the wake signal, because a sleeping worker loop would otherwise not notice
  // the new row.
  EXPECT_TRUE(queue_->wake().wait_until(rt::Clock::now()));
  const auto cfg = config::load(settings_file());
  EXPECT_EQ(cfg->provider, Provider::ollama);
  EXPECT_EQ(cfg->model, "llama3");
  EXPECT_EQ(cfg->last_models.at("ollama"), "llama3");
  shell_.drain_main();
  EXPECT_TRUE(shell_.events().empty());  // the page's own links raise no event

  // Without this grant the second call would be refused for lack of consent and would say nothing
  // about duplicates.
  settings([](config::AppConfig& cfg) { config::grant_consent(cfg, Provider::openai); });
  auto again = enqueue_link(settings_file(), *queue_, kLink, Provider::openai, "gpt");
  ASSERT_TRUE(again) << again.error();
  EXPECT_NE(again->id, r->id);  // the same video twice makes two rows
  EXPECT_EQ(queue_->snapshot().size(), 2u);
}

class SentLink : public Intake {
 protected:
  Result<void, bridge::Refusal> send(std::string url, bridge::SentMode mode) {
    return queue_sent_link(settings_file(), *queue_, shell_, bridge::SentLink{std::move(url), mode});
  }
  // The drain comes before the read, so that a check for no events cannot pass merely because one
  // is still pending.
  std::vector<std::string> events() {
    shell_.drain_main();
    return shell_.events();
  }
};

TEST_F(SentLink, Refusals) {
  settings([](config::AppConfig& cfg) {
    cfg.provider = Provider::mistral;
    cfg.model = "m";
  });
  auto no_consent = send(kLink, bridge::SentMode::distill);
  // Consent for this provider is still missing, yet the refusal expected next is the one about the
  // model: for a sent link the blank model is reported ahead of the consent.
  settings([](config::AppConfig& cfg) { cfg.model = " "; });
  auto no_model = send(kLink, bridge::SentMode::distill);
  // Captions mode refuses an unusable address too. The message differs from the page's:
  // enqueue_link answers such an address with "not a link", this path with "nothing to queue".
  auto bad_link = send("https://example.com/x", bridge::SentMode::captions);
  // Broken last, because the earlier sends depend on settings that can be read.
  write("config.json", "{");
  auto unreadable = send(kLink, bridge::SentMode::distill);

  ASSERT_FALSE(no_consent || no_model || bad_link || unreadable);
  EXPECT_EQ(no_consent.error(), (bridge::Refusal{consent_msg("Mistral"), "consent", 409}));
  EXPECT_EQ(no_model.error(), (bridge::Refusal{msg("err.lib.choose_model"), "no_model", 409}));
  EXPECT_EQ(bad_link.error(), (bridge::Refusal{msg("err.lib.nothing_to_queue"), "bad_link", 400}));
  EXPECT_EQ(unreadable.error().reason, "starting");
  EXPECT_EQ(unreadable.error().status, 500);
  // The refusal passes on the loader's own message, so the expected text is taken from a second
  // load of the same broken file.
  EXPECT_EQ(unreadable.error().message, config::load(settings_file()).error());
  EXPECT_TRUE(queue_->snapshot().empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(SentLink, CaptionsLinkNeedsNoSettingsAndRaisesTheEvent) {
  // The same broken file makes a distill link fail with "starting"; a captions link has to get
  // through because it needs neither provider nor model.
  write("config.json", "{");
  const std::string sent = kLink + "&t=42s";
  ASSERT_TRUE(send(sent, bridge::SentMode::captions));
  const auto rows = queue_->snapshot();
  ASSERT_EQ(rows.size(), 1u);
  // The row keeps the address as it was sent, including the extra time parameter, rather than a
  // shortened form.
  EXPECT_EQ(rows[0].url, sent);
  EXPECT_EQ(rows[0].mode, Mode::captions);
  EXPECT_FALSE(rows[0].provider || rows[0].model);
  EXPECT_EQ(events(), std::vector<std::string>{"link-sent"});
  // The unreadable file must be left as it is, not replaced by fresh defaults.
  EXPECT_EQ(read("config.json"), "{");
}

TEST_F(SentLink, DistillLinkTakesTheStoredChoice) {
  settings([](config::AppConfig& cfg) {
    cfg.provider = Provider::apple;
    cfg.model = " on-device ";
  });
  // Read after the edit above, so the later comparison covers just what the send does. The stored
  // model keeps its blanks while the row gets the trimmed "on-device"; unlike enqueue_link, this
  // path writes nothing back.
  const std::string before = read("config.json");
  ASSERT_TRUE(send(kLink, bridge::SentMode::distill));
  const auto rows = queue_->snapshot();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].provider, Provider::apple);
  EXPECT_EQ(rows[0].model, "on-device");
  EXPECT_EQ(rows[0].mode, Mode::distill);
  EXPECT_EQ(read("config.json"), before);
  EXPECT_EQ(events(), std::vector<std::string>{"link-sent"});
}

}  // namespace
}  // namespace korvanel::jobs
