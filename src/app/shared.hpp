// The shared objects of the application: one plain struct that start-up
// fills in, in its order, and that lives until the process ends. Commands get
// it by reference and take from it what they need; background work holds its
// own shared handles to the objects it uses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/opened.hpp"
#include "bridge/bridge.hpp"
#include "config/paths.hpp"
#include "config/settings.hpp"
#include "distill/ollama.hpp"
#include "queue/queue.hpp"
#include "shell/shell.hpp"
#include "vault/grant.hpp"

namespace korvanel::app {

struct Shared {
  Shared(shell::Shell& shell, config::Paths paths) : shell(shell), paths(paths), settings{std::move(paths)} {}

  // The shell around the back end: the GTK host or the headless host.
  shell::Shell& shell;
  // Where the program's files are, found once; and the settings store there.
  config::Paths paths;
  config::SettingsFile settings;

  // Made before the event loop: the bridge (or none when it could not start),
  // the local-model download tracker and the list of files handed over.
  bridge::BridgeState bridge;
  std::shared_ptr<ollama::Pulls> pulls;
  std::shared_ptr<opened::Opened> opened;
  // The installed memory that the local-model card weighs the recommended
  // model against: the machine's, unless a test host states another.
  std::function<std::optional<uint64_t>()> installed_memory = ollama::installed_memory;

  // Made by setup: the notes-folder grant, then the job queue.
  std::shared_ptr<vault::VaultGrant> grant;
  std::shared_ptr<queue::Queue> queue;
};

}  // namespace korvanel::app
