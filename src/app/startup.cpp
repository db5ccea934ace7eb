#include "app/startup.hpp"

#include "app/opened.hpp"
#include "base/diag.hpp"
#include "base/rt.hpp"
#include "config/language.hpp"
#include "config/paths.hpp"
#include "config/settings.hpp"
#include "distill/ollama.hpp"
#include "jobs/intake.hpp"
#include "jobs/pipeline.hpp"
#include "queue/queue.hpp"
#include "vault/grant.hpp"

namespace korvanel::app {

Status start_before_loop(Shared& shared, bridge::StartOptions bridge_options) {
  // Without a free port or a thread the application runs without a bridge.
  auto started = bridge::start(std::move(bridge_options));
  if (!started.ok() && started.error().fatal()) return err(started.error().text);
  shared.bridge = bridge::BridgeState{started.ok() ? *started : nullptr};
  // The port is the first free one of ten: say which, for whoever needs to reach it.
  if (const auto& bridge = shared.bridge.bridge)
    diag::line("extension bridge listening on 127.0.0.1:" + std::to_string(bridge->port()));
  shared.pulls = std::make_shared<ollama::Pulls>();
  shared.opened = std::make_shared<opened::Opened>();
  return {};
}

Status setup(Shared& shared, const std::vector<std::string>& args, const std::function<Status()>& install_tray) {
  // Before anything reads them: temporaries of our files that a killed
  // process left behind.
  if (const auto removed = config::remove_leftover_temporaries(shared.paths))
    diag::line("removed " + std::to_string(removed) + " temporary file(s) left by an earlier run");

  // 1. The notes-folder grant, from the stored bookmark.
  shared.grant = vault::VaultGrant::at_startup(shared.settings);

  // 2. The queue and its worker loop, which runs until the process ends.
  shared.queue = queue::Queue::load(shared.paths);
  jobs::Pipeline pipeline{shared.settings, shared.grant, jobs::extension_port(shared.bridge.bridge)};
  if (!rt::spawn("korvanel-pump", [pipeline, q = shared.queue] { jobs::pump_forever(pipeline, q); }))
    diag::line("queue worker not started");

  // 3. The interface language; unreadable settings leave English.
  if (auto cfg = config::load(shared.settings); cfg.ok()) i18n::set_current(cfg->ui_language);

  // 4. The tray icon.
  if (install_tray) {
    if (auto s = install_tray(); !s.ok()) return s;
  }

  // 5. The bridge: adopt the stored pairing code (saving the code in force when
  // it differs), then connect the extension's links to the queue.
  if (const auto& bridge = shared.bridge.bridge) {
    if (auto cfg = config::load(shared.settings); cfg.ok()) {
      const std::string in_force = bridge->keep_pairing_code(cfg->pairing_code);
      if (in_force != cfg->pairing_code) {
        config::AppConfig changed = cfg.value();
        changed.pairing_code = in_force;
        (void)config::save(shared.settings, changed);
      }
    }
    bridge->set_link_handler([settings = shared.settings, q = shared.queue,
                              &shell = shared.shell](const bridge::SentLink& link) {
      return jobs::queue_sent_link(settings, *q, shell, link);
    });
  }

  // 6. Caption files named on the command line.
  opened::deliver(shared.shell, *shared.opened, opened::paths_from_args(args));
  return {};
}

}  // namespace korvanel::app
