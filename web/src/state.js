// What the page learned from the back end and shares between its parts, made
// when the script loads and kept while the page lives. Every module reads it
// through `state`; it changes only through the functions below, each named
// for what happened. What one part alone keeps (the panel shown, open
// disclosures) lives in that part's module.

/** @typedef {import('./api.js').Row} Row */
/** @typedef {import('./api.js').ProviderCard} ProviderCard */
/** @typedef {import('./api.js').KeyPresence} KeyPresence */
/** @typedef {import('./api.js').Twins} Twins */

/**
 * @typedef {{
 *   storedChoice: string, systemLanguages: readonly string[], catalogue: readonly ProviderCard[],
 *   keyPresence: readonly KeyPresence[], rows: readonly Row[], twin: Twins | null,
 *   keyTimes: Readonly<Record<string, number>>
 * }} PageState
 */

/** @type {PageState} */
const page = {
  /** The stored interface-language choice; "" follows the system. */
  storedChoice: '',
  /** Language tags from `system_languages`; empty until answered. */
  systemLanguages: [],
  /** The `provider_catalogue` answer. */
  catalogue: [],
  /** Which providers have a key stored. */
  keyPresence: [],
  /** The last queue snapshot, in insertion order. */
  rows: [],
  /** The `twin_install` answer, or null. */
  twin: null,
  /** Provider id to the time (ms) its key was last saved or forgotten in this page. */
  keyTimes: {},
};

/** @type {Readonly<PageState>} */
export const state = page;

/** The user chose an interface language ("" follows the system), or start-up read the stored one. @param {string} code */
export function setLanguageChoice(code) {
  page.storedChoice = code;
}

/** @param {readonly string[]} tags the system's preferred languages, most preferred first */
export function setSystemLanguages(tags) {
  page.systemLanguages = tags;
}

/** @param {readonly ProviderCard[]} cards */
export function setCatalogue(cards) {
  page.catalogue = cards;
}

/** Which keys are stored, as `get_config` or `key_presence` answered; anything else counts as none known. @param {unknown} list */
export function setKeyPresence(list) {
  page.keyPresence = Array.isArray(list) ? list : [];
}

/** A new queue snapshot was read. @param {readonly Row[]} rows */
export function setRows(rows) {
  page.rows = rows;
}

/** @param {Twins | null} twin */
export function setTwin(twin) {
  page.twin = twin;
}

/** The user saved or forgot a provider's key in this page just now. @param {string} provider */
export function markKeyChanged(provider) {
  page.keyTimes = { ...page.keyTimes, [provider]: Date.now() };
}

/** The rendered catalogue label of a provider, or its id. @param {string} id @param {(t: unknown) => string} render */
export function providerLabel(id, render) {
  const card = page.catalogue.find((c) => c.id === id);
  return card ? render(card.label) : id;
}
