// The program's spine, from process start to the running event loop.
#pragma once

namespace korvanel::gtk {

// Runs the application; returns the process's exit code only when the
// program cannot start (it ends from inside the event loop otherwise).
int run(int argc, char** argv);

}  // namespace korvanel::gtk
