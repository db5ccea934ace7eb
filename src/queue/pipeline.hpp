// The worker loop and the job task: claimed rows become notes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "app/app.hpp"
#include "queue/item.hpp"
#include "queue/outcome.hpp"
#include "queue/queue.hpp"
#include "queue/route.hpp"

namespace korvanel::queue {

// One job: settings, consent and key (distill), captions, note plan,
// distillation and quote check (distill), note write.
Outcome run_pipeline(app::App& app, const QueueItem& row);

// The work of one job; run_pipeline in the application.
using JobBody = std::function<Outcome(app::App&, const QueueItem&)>;

// The job task: runs the job, settles the outcome, raises the wake signal.
// An exception inside the job settles it as a permanent failure.
void run_job(app::App& app, const std::shared_ptr<Queue>& queue, const QueueItem& row,
             const JobBody& body = run_pipeline);

// The worker loop; runs until stop is set (checked after each wait).
void pump(app::App& app, std::shared_ptr<Queue> queue, const std::atomic<bool>& stop,
          JobBody body = run_pipeline);
// The worker loop of the application; never returns.
[[noreturn]] void pump_forever(app::App& app, std::shared_ptr<Queue> queue);

// The running bridge of the application as the route sees it, or null.
std::shared_ptr<ExtensionPort> running_bridge(app::App& app);

}  // namespace korvanel::queue
