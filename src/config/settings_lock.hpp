// The process-wide settings lock: held from before a change's load of
// "config.json" to after its save, and around the data directory's carrying
// step, so that two changes at the same moment never lose one another.
#pragma once

#include <mutex>

namespace korvanel::config {

// The thread that holds it may take it again.
std::unique_lock<std::recursive_mutex> settings_lock();

}  // namespace korvanel::config
