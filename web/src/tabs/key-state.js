// What an API key row says about its provider's key. No DOM here: the unit
// tests check every state without a browser.

/** @typedef {import('../api.js').ProviderCard} ProviderCard */
/** @typedef {import('../api.js').KeyPresence} KeyPresence */

/**
 * The key state of a card: its classes and text key, and whether a key is
 * stored (true), not stored (false) or unknown (null: the credential store
 * could not be read, or did not answer for the provider).
 * @param {ProviderCard} card
 * @param {readonly KeyPresence[]} presence
 * @returns {{classes: string, key: string, set: boolean | null}}
 */
export function keyState(card, presence) {
  if (!card.needs_key) return { classes: 'key-state muted', key: 'keys.none_needed', set: null };
  const entry = presence.find((p) => p.provider === card.id);
  if (entry?.set === true) return { classes: 'key-state stored', key: 'keys.stored', set: true };
  if (entry?.set === false) return { classes: 'key-state none', key: 'keys.no_key', set: false };
  return { classes: 'key-state unknown', key: 'keys.unreadable', set: null };
}
