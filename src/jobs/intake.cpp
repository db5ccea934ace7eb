#include "jobs/intake.hpp"

#include "base/text.hpp"
#include "config/consent.hpp"
#include "config/msg.hpp"
#include "config/settings_view.hpp"
#include "distill/providers.hpp"
#include "transcript/video_id.hpp"

namespace korvanel::jobs {

using queue::Queue;
using queue::QueueItem;
using queue::Mode;
using queue::new_id;

std::string consent_message(config::Provider provider) {
  return i18n::msg("err.lib.consent_needed")
      .var("provider", std::string(providers::provider_label(provider)))
      .text();
}

Result<std::string> checked_link(std::string_view url) {
  std::string link(text::trim(url));
  if (link.empty()) return err(i18n::msg("err.lib.nothing_to_queue").text());
  if (!transcript::parse_video_id(link)) return err(i18n::msg("err.transcript.not_a_link").text());
  return link;
}

Result<QueueItem> enqueue_link(const config::SettingsFile& settings, Queue& queue, const std::string& url,
                               config::Provider provider, const std::string& model) {
  auto link = checked_link(url);
  if (!link) return err(std::move(link).error());
  const std::string chosen(text::trim(model));
  if (chosen.empty()) return err(i18n::msg("err.lib.choose_model").text());

  // Load, check consent, select and save under one settings lock, so that a
  // settings change made elsewhere at the same moment is not lost.
  korvanel::Status stored = config::update(settings, [&](config::AppConfig& cfg) -> korvanel::Status {
    if (config::needs_consent(cfg, provider)) return err(consent_message(provider));
    return config::select(cfg, provider, chosen);
  });
  if (!stored) return err(std::move(stored.error()));

  QueueItem row = QueueItem::with_selection(new_id(), *link, provider, chosen);
  return queue.enqueue(std::move(row));
}

Result<void, bridge::Refusal> queue_sent_link(const config::SettingsFile& settings, Queue& queue,
                                              shell::Shell& shell, const bridge::SentLink& link) {
  if (!transcript::parse_video_id(link.url))
    return err(bridge::Refusal{i18n::msg("err.lib.nothing_to_queue").text(), "bad_link", 400});

  QueueItem row;
  if (link.mode == bridge::SentMode::captions) {
    row = QueueItem::with_selection(new_id(), link.url, std::nullopt, std::nullopt);
    row.mode = Mode::captions;
  } else {
    auto cfg = config::load(settings);
    if (!cfg) return err(bridge::Refusal{std::move(cfg.error()), "starting", 500});
    const std::string model(text::trim(cfg->model));
    if (model.empty()) return err(bridge::Refusal{i18n::msg("err.lib.choose_model").text(), "no_model", 409});
    if (config::needs_consent(*cfg, cfg->provider))
      return err(bridge::Refusal{consent_message(cfg->provider), "consent", 409});
    row = QueueItem::with_selection(new_id(), link.url, cfg->provider, model);
  }

  queue.enqueue(std::move(row));
  // This runs on the bridge thread under its link-handler lock: hand the
  // event to the main loop and never wait for it.
  try {
    shell.post_to_main([&shell] { shell.emit("link-sent"); });
  } catch (...) {
    // The link is queued; a lost event only delays the page's refresh.
  }
  return {};
}

}  // namespace korvanel::jobs
