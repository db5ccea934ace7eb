// The already-filed cards: before a second note is filed for a link (or a
// caption file), the tab's card says a note exists and offers to open it or
// to file again. The tabs' submits ask `checkFiled`; what File again submits
// is handed in when the cards are wired.
import * as api from '../api.js';
import { byId, el } from '../dom.js';
import { errorText, translate } from '../i18n/page-texts.js';
import { refreshQueue } from '../queue/refresh.js';
import { runBusy, showMessage } from '../frame/ui.js';
import { lineReport } from './report.js';

/** @typedef {'captions' | 'distill'} Kind */

const CARDS = /** @type {const} */ ({
  captions: { card: 'filed-card-captions', line: 'captions-msg' },
  distill: { card: 'filed-card-distill', line: 'capture-msg' },
});

/**
 * Per card: the link it speaks of and the note it names (kept so that a new
 * language relabels its title), and a link the next submit files without asking.
 * @typedef {{link: string | null, note: string, again: string | null}} CardState
 */
/** @type {Record<Kind, CardState>} */
const cards = {
  captions: { link: null, note: '', again: null },
  distill: { link: null, note: '', again: null },
};
/** The caption file whose filing waits on the captions card. */
let held = /** @type {{name: string, text: string} | null} */ (null);

/** @param {Kind} kind */
function card(kind) {
  return byId(CARDS[kind].card);
}

/** @param {Kind} kind */
function hideFiledCard(kind) {
  card(kind).hidden = true;
  cards[kind].link = null;
}

/**
 * Before filing `link`: when a note of this kind exists, shows the card and
 * answers true (the submit stops there).
 * @param {Kind} kind
 * @param {string} link
 */
export async function checkFiled(kind, link) {
  if (cards[kind].again === link) {
    cards[kind].again = null;
    hideFiledCard(kind);
    return false;
  }
  const name = await api.filedNote(link, kind === 'captions');
  if (name === null || name === undefined) {
    hideFiledCard(kind);
    return false;
  }
  cards[kind].link = link;
  cards[kind].note = String(name);
  showMessage(byId(CARDS[kind].line), '');
  const node = card(kind);
  labelTitle(kind);
  node.hidden = false;
  /** @type {HTMLElement} */ (node.querySelector('.filed-open')).focus();
  return true;
}

/** @param {Kind} kind */
function labelTitle(kind) {
  /** @type {HTMLElement} */ (card(kind).querySelector('.filed-title b')).textContent = translate('filed.title', { name: cards[kind].note });
}

/** A new language: the cards' titles in it (their other texts are keyed). */
export function relabelFiledCards() {
  for (const kind of /** @type {Kind[]} */ (['captions', 'distill'])) {
    if (cards[kind].link !== null) labelTitle(kind);
  }
}

/**
 * The inside of an already-filed card: its title, what it means, and its two
 * buttons. Both cards are the same.
 * @param {HTMLElement} node
 */
function fillCard(node) {
  /** @param {string} key @param {import('../dom.js').Props} [props] */
  const keyed = (key, props = {}) => ({ ...props, text: translate(key), data: { i18n: key } });
  node.replaceChildren(
    el('p', { class: 'filed-title' }, el('b')),
    el('p', keyed('filed.body')),
    el('div', { class: 'row' },
      el('button', keyed('filed.open', { type: 'button', class: 'filed-open' })),
      el('button', keyed('filed.again', { type: 'button', class: 'filed-again' }))));
}

/**
 * Connects a card's buttons and its tab's box.
 * @param {Kind} kind
 * @param {HTMLInputElement} box
 * @param {HTMLElement} line
 * @param {() => Promise<void>} submit the tab's submit, which File again runs
 */
export function wireFiledCard(kind, box, line, submit) {
  const node = card(kind);
  fillCard(node);
  const open = /** @type {HTMLButtonElement} */ (node.querySelector('.filed-open'));
  const again = /** @type {HTMLButtonElement} */ (node.querySelector('.filed-again'));
  open.addEventListener('click', async () => {
    const link = cards[kind].link;
    if (link === null) return;
    if (await runBusy(open, () => api.openFiledNote(link, kind === 'captions'), line)) {
      hideFiledCard(kind);
      held = null;
      showMessage(line, translate('filed.opened'), 'ok');
    }
  });
  again.addEventListener('click', () => {
    const link = cards[kind].link;
    if (link === null) return;
    if (kind === 'captions' && link.startsWith('file:') && held) {
      const file = held;
      held = null;
      runBusy(again, () => fileCaptionFile(file.name, file.text, lineReport(line), true));
    } else {
      cards[kind].again = link;
      runBusy(again, submit, line);
    }
  });
  box.addEventListener('input', () => {
    if (cards[kind].link !== null && cards[kind].link !== box.value.trim()) hideFiledCard(kind);
  });
}

/**
 * Files one caption file, unless its note exists (then the captions card
 * holds it).
 * @param {string} name
 * @param {string} text
 * @param {import('./report.js').Report} report where it tells how it went
 * @param {boolean} [force] file without the already-filed check
 */
export async function fileCaptionFile(name, text, report, force = false) {
  try {
    if (!force && (await checkFiled('captions', 'file:' + name))) {
      held = { name, text };
      report('');
      return;
    }
    report(translate('drop.reading', { name }), 'info');
    const note = await api.fileTranscript(name, text);
    hideFiledCard('captions');
    report(translate('drop.filed', { name: String(note) }), 'ok');
    await refreshQueue(true);
  } catch (e) {
    report(errorText(e), 'err');
  }
}
