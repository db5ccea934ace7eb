// Start-up, minus the window and the tray: what the GTK shell and the headless
// host share, so that both run the back end in exactly the same order. Each
// step fills in its part of the shared objects.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/shared.hpp"
#include "base/result.hpp"
#include "bridge/bridge.hpp"

namespace korvanel::app {

// Before the event loop: starts the bridge (running, or none when no port or
// thread could be had), then makes the empty download tracker and the empty
// opened-files list. An error (no system randomness for the pairing code) is
// fatal. The allocator's cap on pools is set first in the program's main, not
// here: by now GLib's threads have pools of their own, which the cap leaves.
Status start_before_loop(Shared& shared, bridge::StartOptions bridge_options);

// The setup step, on the main thread once the event loop is ready: restore
// the notes-folder grant, load the queue and start its worker, apply the
// stored interface language, install the tray (an error ends setup), adopt
// and save the pairing code and install the link handler, then deliver the
// caption files named in args (the arguments after the program's path).
Status setup(Shared& shared, const std::vector<std::string>& args, const std::function<Status()>& install_tray);

}  // namespace korvanel::app
