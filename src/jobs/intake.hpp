// Link intake: links queued from the page and links sent by the browser
// extension. Both end in Queue::enqueue. It lives here, not in src/queue,
// because it needs the bridge, which the queue must not know.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bridge/bridge.hpp"
#include "config/provider.hpp"
#include "config/settings.hpp"
#include "queue/item.hpp"
#include "queue/queue.hpp"
#include "shell/shell.hpp"

namespace korvanel::jobs {

// The refusal of a cloud provider the user has not agreed to send captions to
// ("err.lib.consent_needed" with the provider's label).
std::string consent_message(config::Provider provider);

// A link from the page, trimmed, when it holds a video id; else the keyed
// refusal ("err.lib.nothing_to_queue" for an empty link,
// "err.transcript.not_a_link").
Result<std::string> checked_link(std::string_view url);

// The page's distill door: checks the link, the model and the consent, stores
// the choice in the settings and queues a distill row.
Result<queue::QueueItem> enqueue_link(const config::SettingsFile& settings, queue::Queue& queue, const std::string& url,
                               config::Provider provider, const std::string& model);

// The extension's door, installed as the bridge's link handler. Runs on the
// bridge thread; queues a captions or distill row and has the shell send
// "link-sent" to the page.
Result<void, bridge::Refusal> queue_sent_link(const config::SettingsFile& settings, queue::Queue& queue,
                                              shell::Shell& shell, const bridge::SentLink& link);

}  // namespace korvanel::jobs
