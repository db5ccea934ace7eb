// The model list of the distill tab: which models the select shows, and the
// note under it. Free of the DOM, so that it is checked without a browser.
import { findRefusal, friendlyRefusal } from '../refusal.js';

/** @typedef {import('../i18n/text.js').Texts} Texts */
/**
 * What the model note says: nothing, a list being asked for, or the list
 * that came (own: the note alone says it all, as for a local runtime that is
 * down or empty).
 * @typedef {null
 *   | {loading: true, needsKey: boolean}
 *   | {loading: false, own: boolean, fromProvider: boolean, count: number, provider: string, note: string | null}} NoteState
 */

/** A list longer than this gets a filter box. */
export const FILTER_ABOVE = 25;

/**
 * The models the select shows: with a filter, those that contain it (letter
 * case ignored) and the given model; without one, all, in the list's order.
 * @param {readonly string[]} models
 * @param {string} filter the filter box's text
 * @param {string} given the model to keep selected ("" for none)
 */
export function shownModels(models, filter, given) {
  const f = filter.trim().toLowerCase();
  if (f === '') return [...models];
  return models.filter((m) => m === given || m.toLowerCase().includes(f));
}

/**
 * The text of the model note, and the error whose extras (Open API keys,
 * Details) follow it when the note holds a provider refusal.
 * @param {Texts} t
 * @param {NoteState} s
 * @returns {{text: string, refusal: {error: string, keysLink: boolean} | null}}
 */
export function modelNote(t, s) {
  if (!s) return { text: '', refusal: null };
  if (s.loading) return { text: t.translate(s.needsKey ? 'models.asking_key' : 'models.asking_installed'), refusal: null };
  const parts = [];
  if (!s.own) {
    if (s.fromProvider) parts.push(t.translate('models.count', { n: s.count, provider: s.provider }));
    else if (s.count > 0) parts.push(t.translate('models.fallback'));
  }
  let refusal = null;
  if (s.note) {
    const found = findRefusal(t, s.note);
    if (found) {
      const friendly = friendlyRefusal(t, found);
      parts.push(friendly.text);
      refusal = { error: s.note, keysLink: friendly.keysLink };
    } else {
      parts.push(t.renderText(s.note));
    }
  }
  return { text: parts.join(' '), refusal };
}
