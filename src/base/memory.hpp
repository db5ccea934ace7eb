// The allocator's hold on memory the program has freed. The application stays
// resident all day in the tray, its queue writes its whole history as text,
// and each job runs on a thread of its own. Left to its defaults, the
// allocator keeps what those threads free in a pool per thread (up to eight
// per processor), and the process grows with its history while its live
// data stays small.
#pragma once

namespace korvanel::memory {

// At most two allocator pools for the whole process, the main thread's
// included. A thread gets a pool when it first allocates, and the cap binds
// only pools made after it: pools made before stay (set after GLib's threads
// start, it leaves three). So it is called first in main, while the
// process has one pool. In the application one thread is older than main,
// the page engine's, started as its library loads: it can take no pool but
// the second. The cap counts every pool; a thread that finds its pool busy
// takes the other, so any thread may use either. The back end's threads
// mostly wait on the network, the disk or each other, and rarely contend for
// a pool.
void use_few_pools();

// Gives the system back every whole page the allocator holds free. It walks
// the whole heap: call it when a run of work has ended, not after each step.
void give_back_freed();

}  // namespace korvanel::memory
