// The page's state, made when the script loads and kept while the page lives.

/** @typedef {import('./queue/rows.js').Row} Row */
/**
 * @typedef {{id: string, label: string, needs_key: boolean, key_url: string, key_steps: string[],
 *   model_help: {id: string, what: string}[], model_note: string, fallback_models: string[],
 *   default_models: string[]}} ProviderCard
 */
/** @typedef {{provider: string, set: boolean | null}} KeyPresence */

export const state = {
  /** The stored interface-language choice; "" follows the system. */
  storedChoice: '',
  /** Language tags from `system_languages`; empty until answered. */
  systemLanguages: /** @type {string[]} */ ([]),
  /** The panel shown, and the last of the five tabs shown. */
  panel: 'captions',
  lastTab: 'captions',
  /** The `provider_catalogue` answer. */
  catalogue: /** @type {ProviderCard[]} */ ([]),
  /** Which providers have a key stored. */
  keyPresence: /** @type {KeyPresence[]} */ ([]),
  /** The last queue snapshot, in insertion order. */
  rows: /** @type {readonly Row[]} */ ([]),
  /** Whether the last refresh found a row queued, working or waiting. */
  queueBusy: false,
  /** The `twin_install` answer, or null. */
  twin: /** @type {{this: string, other_installed: boolean} | null} */ (null),
  /** Provider id to the time (ms) its key was last saved or forgotten in this page. */
  keyTimes: /** @type {Record<string, number>} */ ({}),
  /** Row keys ("h:" or "l:" and the row id) whose Details are open. */
  openDetails: /** @type {Set<string>} */ (new Set()),
  /** Row keys whose "Show the rest" list is open. */
  openRest: /** @type {Set<string>} */ (new Set()),
};

export const TABS = ['captions', 'distill', 'history', 'fetcher', 'keys'];

/** The rendered catalogue label of a provider, or its id. @param {string} id @param {(t: unknown) => string} render */
export function providerLabel(id, render) {
  const card = state.catalogue.find((c) => c.id === id);
  return card ? render(card.label) : id;
}
