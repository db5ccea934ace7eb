// The API keys tab: one row per provider, with its key box.
// Entry points called by the frame; they do nothing until the tab is built.

/** Connects the list (at start-up). */
export function wireKeys() {}

/** Reads which keys are stored and redraws the list (each time the tab shows). */
export async function refreshKeys() {}

/** Redraws the list in the current language, keeping a half-typed key. */
export function relabelKeys() {}
