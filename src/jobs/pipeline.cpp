/*
 * Claims rows from the queue and turns them into notes. The pump starts a thread for each claimed
 * row, where run_job calls the body; in the application that is run_pipeline, which picks the
 * captions or the distill recipe by the row's mode. The recipe's Outcome is settled in the queue
 * before the wake signal is raised for the sleeping pump. Errors from settings, consent, key or
 * note writing become permanent failures, while fetch and distillation errors keep the kind they
 * came with.
 */
#include "jobs/pipeline.hpp"

#include <exception>
#include <thread>

#include "base/diag.hpp"
#include "base/memory.hpp"
#include "base/rt.hpp"
#include "base/text.hpp"
#include "config/consent.hpp"
#include "config/keys.hpp"
#include "config/language.hpp"
#include "config/msg.hpp"
#include "config/settings.hpp"
#include "distill/distill.hpp"
#include "distill/prompts.hpp"
#include "distill/sourcewords.hpp"
#include "jobs/intake.hpp"
#include "notes/writers.hpp"

namespace korvanel::jobs {

using queue::Queue;
using queue::QueueItem;
using queue::Mode;
using queue::Outcome;
using queue::SourceWords;

namespace {

using failure::Failure;

// The running bridge seen through the route's port.
class BridgePort : public ExtensionPort {
 public:
  explicit BridgePort(std::shared_ptr<bridge::Bridge> bridge) : bridge_(std::move(bridge)) {}
  bool extension_connected() override { return bridge_->extension_connected(); }
  Result<transcript::Transcript> request(const std::string& video_id, const std::string& link) override {
    return bridge_->request(video_id, link);
  }

 private:
  // Shared ownership keeps the bridge alive while a request still waits on another thread.
  std::shared_ptr<bridge::Bridge> bridge_;
};

std::string path_text(const std::filesystem::path& p) { return text::lossy_utf8(p.native()); }

// A plan for both languages gives a bracketed list: "en" and "de" become "[en, de]". Any other
// plan gives the first language alone.
std::string note_language_text(const distill::NotePlan& plan) {
  if (plan.is_both()) return "[" + plan.first + ", " + plan.second + "]";
  return plan.first;
}

Outcome captions_job(const Pipeline& p, const config::AppConfig& cfg, const QueueItem& row) {
  auto fetched = fetch_captions(row.url, p.extension);
  if (!fetched) return err(std::move(fetched.error()));
  const auto& t = fetched->transcript;
  auto written = vault::write_with_access(*p.grant, cfg, [&](const vault::Folder& folder) {
    return notes::write_captions_note(folder, t);
  });
  if (!written) return err(Failure::permanent_of(std::move(written.error())));
  // The title is copied and only fetched_by is moved out, since t still refers into fetched.
  return Distilled{t.title, path_text(*written), std::move(fetched->fetched_by), std::nullopt,
                   fetched->fell_back};
}

Outcome distill_job(const Pipeline& p, const config::AppConfig& cfg, const QueueItem& row) {
  // The row's own pair only when it has both; otherwise the settings' pair.
  config::Provider provider = cfg.provider;
  std::string model = cfg.model;
  // Mixing the two sources could pair a provider with a model it does not offer, so a row with a
  // provider but no model takes both from the settings.
  if (row.provider && row.model) {
    provider = *row.provider;
    model = *row.model;
  }
  // Consent is checked when the job runs as well as at intake, because the settings may change
  // while the row waits. A refusal here, or a missing key below, ends the job before captions are
  // fetched or sent.
  if (config::needs_consent(cfg, provider))
    return err(Failure::permanent_of(consent_message(provider)));
  auto key = config::api_key_for(cfg, provider);
  if (!key) return err(Failure::permanent_of(std::move(key.error())));

  auto fetched = fetch_captions(row.url, p.extension);
  if (!fetched) return err(std::move(fetched.error()));
  const auto& t = fetched->transcript;

  const auto plan = distill::note_plan(cfg.note_language, t.language, i18n::current());
  auto body = distill::distill(provider, *key, model, t, plan);
  if (!body) return err(std::move(body.error()));

  // From here on checked.note replaces the body. Its markers use the current message language,
  // which need not be the note's.
  auto checked = sourcewords::apply(*body, t, i18n::current());
  const std::string language = note_language_text(plan);
  auto written = vault::write_with_access(*p.grant, cfg, [&](const vault::Folder& folder) {
    return notes::write_note(folder, t, checked.note, config::provider_id(provider), model, language,
                             notes::SourceWordCounts{checked.found, checked.total});
  });
  if (!written) return err(Failure::permanent_of(std::move(written.error())));
  // The note gets only the counts, the outcome also the missed texts: with 12 checked and 10
  // found, both carry 10 and 12, and missed holds two entries.
  return Distilled{t.title, path_text(*written), std::move(fetched->fetched_by),
                   SourceWords{checked.found, checked.total, std::move(checked.missed)}, fetched->fell_back};
}

}  // namespace

std::shared_ptr<ExtensionPort> extension_port(std::shared_ptr<bridge::Bridge> bridge) {
  // A null port makes fetch_captions go straight to the direct fetch, and lets BridgePort use its
  // bridge without a null check.
  if (!bridge) return nullptr;
  return std::make_shared<BridgePort>(std::move(bridge));
}

Outcome run_pipeline(const Pipeline& pipeline, const QueueItem& row) {
  // Settings are read once per job, so a change made while the row waited applies, and the whole
  // job works from one snapshot.
  auto cfg = config::load(pipeline.settings);
  if (!cfg) return err(Failure::permanent_of(std::move(cfg.error())));
  return row.mode == Mode::captions ? captions_job(pipeline, *cfg, row) : distill_job(pipeline, *cfg, row);
}

void run_job(Queue& queue, const QueueItem& row, const JobBody& body) {
  Outcome outcome = err(Failure::permanent_of(std::string()));
  try {
    outcome = body(row);
  } catch (const std::exception& e) {
    outcome = err(Failure::permanent_of(i18n::msg("err.lib.job_crashed").var("error", std::string(e.what())).text()));
  } catch (...) {
    outcome = err(Failure::permanent_of(i18n::msg("err.lib.job_crashed").var("error", "unknown failure").text()));
  }
  // Reached after a normal return and after either catch, so a throwing body still settles its
  // row. Settling comes before the wake signal so that the woken pump finds the new state.
  queue.settle(row.id, outcome);
  queue.wake().raise();
}

void pump(const config::SettingsFile& settings, std::shared_ptr<Queue> queue, const std::atomic<bool>& stop,
          JobBody body) {
  // Jobs started and not yet settled. The last of a run gives back the
  // memory the run freed: the rewrites of the queue and the jobs' own work
  // leave it with the allocator, spread over the threads that did it.
  auto running = std::make_shared<std::atomic<std::size_t>>(0);
  // The flag is read only when no row is left to claim and the wait has ended, so setting it does
  // not interrupt a run of claims.
  while (!stop.load()) {
    config::Provider default_provider = config::Provider::anthropic;
    // Unreadable settings do not stop the loop: the initial provider stands, and run_pipeline then
    // reports the load error on the row itself.
    if (auto cfg = config::load(settings)) default_provider = cfg->provider;

    while (auto row = queue->claim(queue->now_ms(), default_provider)) {
      // Each job holds the queue until it has settled.
      ++*running;
      // The job owns copies of all it uses, because it can outlive both this pass and the pump.
      auto job = [queue, body, row = *row, running] {
        run_job(*queue, row, body);
        // The count is raised before the thread starts, so it cannot drop below zero. With two
        // jobs running, the first to end takes it from 2 to 1 and only the second, reaching 0,
        // gives memory back.
        if (--*running == 0) memory::give_back_freed();
      };
      // Without a thread the job runs here: slower, but its row never stays
      // working.
      if (!rt::spawn("korvanel-job", job)) job();
    }
    const auto wait = queue->sleep_for(queue->now_ms(), default_provider);
    queue->wake().wait_until(rt::Clock::now() + wait);
  }
}

void pump_forever(Pipeline pipeline, std::shared_ptr<Queue> queue) {
  static const std::atomic<bool> never{false};
  const JobBody body = [pipeline](const QueueItem& row) { return run_pipeline(pipeline, row); };
  for (;;) {
    try {
      // Since never stays false, only an exception leads out of this call. Jobs already started
      // carry on with the old counter, and the restarted pump counts from zero.
      pump(pipeline.settings, queue, never, body);
    } catch (const std::exception& e) {
      diag::line(std::string("worker loop restarted after: ") + e.what());
    } catch (...) {
      diag::line("worker loop restarted after an unknown failure");
    }
    // The pause keeps a failure that repeats at once from turning into a busy loop.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace korvanel::jobs
