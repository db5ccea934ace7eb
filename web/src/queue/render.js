// The three queue lists (captions Latest, distill Latest, History), drawn
// from the last snapshot by one renderer. A redraw keeps the element of every
// row whose data and texts did not change and only rebuilds the others (a
// waiting row's countdown, a row that moved on), so a poll over a long
// history costs little; what shows is the same as a whole rebuild.
import { byId, el } from '../dom.js';
import { renderText, texts, translate } from '../i18n/page-texts.js';
import { findRefusal, friendlyRefusal } from '../refusal.js';
import { providerLabel, state } from '../state.js';
import { refreshQueue } from '../frame/refresh.js';
import { errorExtras, runBusy } from '../frame/ui.js';
import { invoke } from '../seam.js';
import {
  isFileRow, META_JOIN, metaParts, queueLists, rowTitle, statusText,
} from './rows.js';

/** @typedef {import('./rows.js').Row} Row */

const LISTS = /** @type {const} */ ([
  { name: 'captions', list: 'captions-queue', empty: 'captions-empty', inHistory: false },
  { name: 'distill', list: 'queue', empty: 'latest-empty', inHistory: false },
  { name: 'history', list: 'history', empty: 'history-empty', inHistory: true },
]);

/** Bumped whenever what every row shows may have changed (language, labels, keys). */
let epoch = 0;
/** @type {Record<string, WeakMap<Row, {epoch: number, live: string, el: HTMLLIElement}>>} */
const drawn = { captions: new WeakMap(), distill: new WeakMap(), history: new WeakMap() };
/** The snapshot last put in order, and its three lists. */
let ordered = /** @type {{rows: readonly Row[] | null, lists: ReturnType<typeof queueLists> | null}} */ ({ rows: null, lists: null });

/** Forgets every row drawn, so the next draw rebuilds them all. */
export function invalidateRows() {
  epoch++;
}

/** @param {number} ms */
function formatTime(ms) {
  return new Date(ms).toLocaleString(undefined, { year: 'numeric', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
}

/**
 * The status of a row: its sentence, and the refusal it reports, if any.
 * @param {Row} row
 * @param {number} now
 */
function rowStatus(row, now) {
  if (row.status === 'failed' || row.status === 'waiting') {
    const refusal = findRefusal(texts, row.last_error);
    if (refusal) {
      const friendly = friendlyRefusal(texts, refusal, { automatic: row.status === 'waiting', row, keyTimes: state.keyTimes });
      return { text: statusText(texts, row, friendly.text, now), keysLink: friendly.keysLink, refused: true };
    }
  }
  return { text: statusText(texts, row, null, now), keysLink: false, refused: false };
}

/**
 * @param {HTMLButtonElement} button
 * @param {string} label
 * @param {string} hint
 */
function actionButton(button, label, hint) {
  button.type = 'button';
  button.textContent = translate(label);
  button.title = hint;
  return button;
}

/**
 * The quote-check line of a done row, with its "Show the rest" list.
 * @param {Row} row
 * @param {string} key
 */
function sourceWordsLine(row, key) {
  const sw = /** @type {NonNullable<Row['source_words']>} */ (row.source_words);
  const line = el('div', { class: 'item-via muted' }, translate('distill.source_words', { found: sw.found, total: sw.total }));
  if (sw.found < sw.total && Array.isArray(sw.missed) && sw.missed.length > 0) {
    const open = state.openRest.has(key);
    const list = el('ul', { class: 'missed', hidden: !open }, ...sw.missed.map((m) => el('li', { text: String(m) })));
    const button = el('button', { type: 'button', class: 'link show-rest', title: translate('row.show_rest_hint'), text: translate(open ? 'row.hide_rest' : 'row.show_rest') });
    button.addEventListener('click', () => {
      list.hidden = !list.hidden;
      button.textContent = translate(list.hidden ? 'row.show_rest' : 'row.hide_rest');
      if (list.hidden) state.openRest.delete(key);
      else state.openRest.add(key);
    });
    line.append(' ', button, list);
  }
  return line;
}

/**
 * The element of one row.
 * @param {Row} row
 * @param {boolean} inHistory
 * @param {number} [now]
 */
export function queueRow(row, inHistory, now = Date.now()) {
  const key = (inHistory ? 'h:' : 'l:') + row.id;
  const title = row.title || rowTitle(texts, row.url);
  const msgLine = el('span', { class: 'item-via muted' });

  const actions = el('div', { class: 'item-actions' });
  if (row.status === 'done' && row.note_path) {
    const show = actionButton(el('button'), 'row.show_folder', `${translate('row.show_folder_hint')}\n${row.note_path}`);
    show.addEventListener('click', () => runBusy(show, () => invoke('reveal_note', { id: row.id }), msgLine));
    actions.append(show);
  }
  if (row.status === 'failed') {
    const retry = actionButton(el('button'), 'row.retry', translate('row.retry_hint'));
    retry.addEventListener('click', () => runBusy(retry, async () => {
      await invoke('retry_queue_item', { id: row.id });
      await refreshQueue(true);
    }));
    actions.append(retry);
  }
  const dismiss = actionButton(el('button'), 'row.dismiss', translate('row.remove_hint'));
  dismiss.setAttribute('aria-label', translate('row.remove_hint'));
  dismiss.addEventListener('click', () => runBusy(dismiss, async () => {
    await invoke('remove_queue_item', { id: row.id });
    await refreshQueue(true);
  }));
  actions.append(dismiss);

  const status = rowStatus(row, now);
  const statusLine = el('div', { class: 'item-status' }, el('span', { class: 'status-text', text: status.text }));
  if (status.refused) statusLine.append(...errorExtras(row.last_error, status.keysLink, key));

  const meta = metaParts(texts, row, inHistory, (id) => providerLabel(id, renderText), formatTime);
  const showLink = !isFileRow(row) && (inHistory || !row.title);

  return el('li', { class: `item ${row.status}` },
    el('div', { class: 'item-head' },
      el('span', { class: 'item-title', title: isFileRow(row) ? title : row.url, text: title }),
      actions),
    statusLine,
    msgLine,
    row.status === 'done' && row.source_words && row.source_words.total > 0 ? sourceWordsLine(row, key) : null,
    meta.length > 0 ? el('div', { class: 'item-via muted', text: meta.join(META_JOIN) }) : null,
    showLink ? el('div', { class: 'item-via muted item-link', text: row.url, attrs: { dir: 'ltr' } }) : null);
}

/**
 * Puts exactly `nodes` into `list`, in order, moving only what is out of place.
 * @param {HTMLElement} list
 * @param {HTMLElement[]} nodes
 */
function place(list, nodes) {
  let cur = list.firstChild;
  for (const node of nodes) {
    if (cur === node) {
      cur = cur.nextSibling;
      continue;
    }
    list.insertBefore(node, cur);
  }
  while (cur) {
    const next = cur.nextSibling;
    cur.remove();
    cur = next;
  }
}

/** Draws the three lists from the last snapshot. */
export function renderQueueLists() {
  const now = Date.now();
  let lists = ordered.lists;
  if (ordered.rows !== state.rows || !lists) {
    lists = queueLists(state.rows);
    ordered = { rows: state.rows, lists };
  }
  for (const spec of LISTS) {
    const cache = drawn[spec.name];
    const nodes = lists[spec.name].map((row) => {
      const live = row.status === 'waiting' ? rowStatus(row, now).text : '';
      const kept = cache.get(row);
      if (kept && kept.epoch === epoch && kept.live === live) return kept.el;
      const node = queueRow(row, spec.inHistory, now);
      cache.set(row, { epoch, live, el: node });
      return node;
    });
    place(byId(spec.list), nodes);
    byId(spec.empty).hidden = nodes.length > 0;
  }
}
