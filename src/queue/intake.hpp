// Link intake: links queued from the page and links sent by the browser
// extension. Both end in Queue::enqueue.
#pragma once

#include <string>

#include "app/app.hpp"
#include "base/result.hpp"
#include "config/provider.hpp"
#include "queue/item.hpp"
#include "queue/queue.hpp"

namespace korvanel::bridge {
struct SentLink;
struct Refusal;
}  // namespace korvanel::bridge

namespace korvanel::queue {

// The page's distill door: checks the link, the model and the consent, stores
// the choice in the settings and queues a distill row.
Result<QueueItem> enqueue_link(app::App& app, Queue& queue, const std::string& url,
                               config::Provider provider, const std::string& model);

// The extension's door, installed as the bridge's link handler. Runs on the
// bridge thread; queues a captions or distill row and posts "link-sent".
// Takes the queue from the application's registry.
Result<void, bridge::Refusal> queue_sent_link(app::App& app, const bridge::SentLink& link);

}  // namespace korvanel::queue
