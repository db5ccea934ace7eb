// The history tab's note search (its list is the queue renderer's).
// Entry point called by the frame; it does nothing until the tab is built.

/** Connects the search form (at start-up). */
export function wireHistory() {}
