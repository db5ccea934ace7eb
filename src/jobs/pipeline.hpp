// The worker loop and the job task: claimed rows become notes. The job recipe
// lives here, above notes, distill and the bridge, so that src/queue is the
// store and its rules only.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "bridge/bridge.hpp"
#include "config/settings.hpp"
#include "jobs/route.hpp"
#include "queue/item.hpp"
#include "queue/outcome.hpp"
#include "queue/queue.hpp"
#include "vault/grant.hpp"

namespace korvanel::jobs {

// What every job works with: made once by start-up and shared by all jobs.
struct Pipeline {
  config::SettingsFile settings;
  std::shared_ptr<vault::VaultGrant> grant;
  std::shared_ptr<ExtensionPort> extension;  // the running bridge, or null
};

// The running bridge as the caption-fetch route sees it; null when none runs.
std::shared_ptr<ExtensionPort> extension_port(std::shared_ptr<bridge::Bridge> bridge);

// One job: settings, consent and key (distill), captions, note plan,
// distillation and quote check (distill), note write.
queue::Outcome run_pipeline(const Pipeline& pipeline, const queue::QueueItem& row);

// The work of one job: run_pipeline in the application.
using JobBody = std::function<queue::Outcome(const queue::QueueItem&)>;

// The job task: runs the job, settles the outcome, raises the wake signal.
// An exception inside the job settles it as a permanent failure.
void run_job(queue::Queue& queue, const queue::QueueItem& row, const JobBody& body);

// The worker loop; runs until stop is set (checked after each wait). Each pass
// reads its default provider from the settings.
void pump(const config::SettingsFile& settings, std::shared_ptr<queue::Queue> queue, const std::atomic<bool>& stop,
          JobBody body);
// The worker loop of the application; never returns.
[[noreturn]] void pump_forever(Pipeline pipeline, std::shared_ptr<queue::Queue> queue);

}  // namespace korvanel::jobs
