// Start-up, minus the window and the tray: what the GTK shell and the headless
// host share, so that both run the back end in exactly the same order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "bridge/bridge.hpp"

namespace korvanel::app {

class App;

// Before the event loop: starts the bridge (its outcome, running or none, is
// registered as bridge::BridgeState), then registers an empty download
// tracker and an empty opened-files list. An error (no system randomness for
// the pairing code) is fatal.
Status start_before_loop(App& app, bridge::StartOptions bridge_options);

// The setup step, on the main thread once the event loop is ready: restore
// the notes-folder grant, load the queue and start its worker, apply the
// stored interface language, install the tray (an error ends setup), adopt
// and save the pairing code and install the link handler, then deliver the
// caption files named in args (the arguments after the program's path).
Status setup(App& app, const std::vector<std::string>& args, const std::function<Status()>& install_tray);

}  // namespace korvanel::app
