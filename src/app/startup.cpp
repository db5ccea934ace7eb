#include "app/startup.hpp"

#include "app/app.hpp"
#include "app/opened.hpp"
#include "base/diag.hpp"
#include "base/rt.hpp"
#include "config/language.hpp"
#include "config/settings.hpp"
#include "distill/ollama.hpp"
#include "queue/intake.hpp"
#include "queue/pipeline.hpp"
#include "queue/queue.hpp"
#include "vault/grant.hpp"

namespace korvanel::app {

Status start_before_loop(App& app, bridge::StartOptions bridge_options) {
  // Without a free port or a thread the application runs without a bridge.
  auto started = bridge::start(std::move(bridge_options));
  if (!started.ok() && started.error().fatal()) return err(started.error().text);
  app.put(std::make_shared<bridge::BridgeState>(bridge::BridgeState{started.ok() ? *started : nullptr}));
  app.put(std::make_shared<ollama::Pulls>());
  app.put(std::make_shared<opened::Opened>());
  return {};
}

Status setup(App& app, const std::vector<std::string>& args, const std::function<Status()>& install_tray) {
  // 1. The notes-folder grant, from the stored bookmark.
  app.put(vault::VaultGrant::at_startup(app));

  // 2. The queue and its worker loop, which runs until the process ends.
  std::shared_ptr<queue::Queue> q = queue::Queue::load(app);
  app.put(q);
  if (!rt::spawn("korvanel-pump", [&app, q] { queue::pump_forever(app, q); }))
    diag::line("queue worker not started");

  // 3. The interface language; unreadable settings leave English.
  if (auto cfg = config::load(app); cfg.ok()) i18n::set_current(cfg->ui_language);

  // 4. The tray icon.
  if (install_tray) {
    if (auto s = install_tray(); !s.ok()) return s;
  }

  // 5. The bridge: adopt the stored pairing code (saving the code in force when
  // it differs), then connect the extension's links to the queue.
  auto state = app.get<bridge::BridgeState>();
  if (state && state->bridge) {
    if (auto cfg = config::load(app); cfg.ok()) {
      const std::string in_force = state->bridge->keep_pairing_code(cfg->pairing_code);
      if (in_force != cfg->pairing_code) {
        config::AppConfig changed = cfg.value();
        changed.pairing_code = in_force;
        (void)config::save(app, changed);
      }
    }
    state->bridge->set_link_handler(
        [&app](const bridge::SentLink& link) { return queue::queue_sent_link(app, link); });
  }

  // 6. Caption files named on the command line.
  opened::deliver(app, opened::paths_from_args(args));
  return {};
}

}  // namespace korvanel::app
