// The first-run tour. Entry points called by the frame; they do nothing
// until the tour is built.

/** Connects the bubble's buttons, Escape, resizing and Help's button (at start-up). */
export function wireTour() {}

/** Starts the tour at its first step. */
export function startTour() {}

/** Whether the tour runs. */
export function tourRunning() {
  return false;
}

/** Shows the current step again (after a change of language). */
export function showTourStep() {}
