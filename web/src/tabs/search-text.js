// What the note search says when it has ended. No DOM here: the unit tests
// check it in every language without a browser.

/**
 * @param {import('../i18n/text.js').Texts} t
 * @param {string} query the trimmed query
 * @param {number} count how many hits came
 * @returns {{text: string, kind: 'info' | 'ok'}}
 */
export function searchOutcome(t, query, count) {
  if (count > 0) return { text: t.plural('search.count', count), kind: 'ok' };
  return { text: t.translate('search.none', { query }), kind: 'info' };
}
