// The browser-fetcher tab: pairing code, store links and the bridge line.
// Entry points called by the frame; they do nothing until the tab is built.

/** Connects the copy button and the store links (at start-up). */
export function wireFetcher() {}

/** Asks the bridge's status and redraws the tab (at start-up, then every 5 s). */
export async function refreshBridge() {}

/** Redraws the bridge line in the current language. */
export function showBridgeLine() {}
