// The history tab's note search: a few remembered words give the passages of
// the user's notes that hold all of them, each able to open the video at its
// moment. The History list below it is the queue renderer's.
import * as api from '../api.js';
import { byId, el } from '../dom.js';
import { renderText, texts, translate } from '../i18n/page-texts.js';
import { runBusy, showMessage } from '../frame/ui.js';
import { searchOutcome } from './search-text.js';

/** @typedef {import('../api.js').Hit} Hit */

/** Connects the search form (at start-up). */
export function wireHistory() {
  byId('search-form').addEventListener('submit', (e) => {
    e.preventDefault();
    void searchNotes();
  });
}

/**
 * One hit: where it is, the passage, and the button that opens the video at
 * the passage's moment (none for a note made from a caption file).
 * @param {Hit} hit
 * @param {HTMLElement} line
 */
function hitItem(hit, line) {
  const title = renderText(hit.title) || renderText(hit.note);
  let open = null;
  if (typeof hit.url === 'string' && hit.url !== '') {
    // Keyed, so that a new language relabels it with the page's other texts.
    const button = el('button', {
      type: 'button', class: 'link hit-open', text: translate('search.open'), title: translate('search.open_hint'),
      data: { i18n: 'search.open', i18nTitle: 'search.open_hint' },
    });
    button.addEventListener('click', () => runBusy(button, () => api.openUrl(hit.url), line));
    open = button;
  }
  return el('li', { class: 'row-item search-hit' },
    el('p', { class: 'muted hit-where', text: title }),
    el('p', { class: 'hit-text', text: renderText(hit.text) }),
    open);
}

/** The search form's submit: asks the back end and draws the hits. */
export async function searchNotes() {
  const line = byId('search-msg');
  const list = byId('search-hits');
  let outcome = /** @type {ReturnType<typeof searchOutcome> | null} */ (null);
  await runBusy(/** @type {HTMLButtonElement} */ (byId('search-btn')), async () => {
    const query = /** @type {HTMLInputElement} */ (byId('search-input')).value.trim();
    list.replaceChildren();
    if (query === '') throw new Error(translate('search.type_first'));
    const answer = await api.searchNotes(query);
    const hits = /** @type {Hit[]} */ (Array.isArray(answer) ? answer : []);
    list.replaceChildren(...hits.map((hit) => hitItem(hit, line)));
    outcome = searchOutcome(texts, query, hits.length);
  }, line);
  // Shown once the run has ended: a run that succeeds clears its line.
  if (outcome) showMessage(line, outcome.text, outcome.kind);
}
