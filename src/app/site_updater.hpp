// The application's self-updater behind the page's "plugin:updater|..." and
// "plugin:process|restart" commands, configured from the application context.
#pragma once

#include <memory>

#include "app/plugins.hpp"
#include "context/context.hpp"

namespace korvanel::app {

// Resolves the running program's file: call at start-up, before anything can
// replace it.
std::shared_ptr<plugins::UpdaterPort> make_updater(const context::Context& ctx);

}  // namespace korvanel::app
