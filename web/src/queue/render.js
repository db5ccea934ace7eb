// The three queue lists (captions Latest, distill Latest, History), drawn
// from the last snapshot by one renderer. A redraw keeps the element of every
// row whose data and texts did not change, moves a waiting row's countdown in
// place, and only rebuilds the rows that moved on, so a poll over a long
// history costs little; what shows is the same as a whole rebuild.
import { byId, el, isolated, placeChildren } from '../dom.js';
import { renderText, texts, translate } from '../i18n/page-texts.js';
import { findRefusal, friendlyRefusal } from '../refusal.js';
import * as api from '../api.js';
import { providerLabel, state } from '../state.js';
import { currentPanel, whenShown } from '../frame/panels.js';
import { errorExtras, runBusy } from '../frame/ui.js';
import {
  isFileRow, META_JOIN, metaParts, queueLists, rowTitle, statusText,
} from './rows.js';
import { HistoryParts } from './parts.js';

/** @typedef {import('../api.js').Row} Row */

const LISTS = /** @type {const} */ ([
  { name: 'captions', id: 'captions-queue', empty: 'captions-empty', inHistory: false },
  { name: 'distill', id: 'queue', empty: 'latest-empty', inHistory: false },
  { name: 'history', id: 'history', empty: 'history-empty', inHistory: true },
]);

/** Row keys whose "Show the rest" list is open, kept across redraws. @type {Set<string>} */
const openRest = new Set();
/** Polls the queue once a row's button has changed it; handed in at wiring. */
let afterChange = /** @type {() => Promise<void>} */ (async () => {});

/** Bumped whenever what every row shows may have changed (language, labels, keys). */
let epoch = 0;
/** @type {Record<string, WeakMap<Row, {epoch: number, live: string, el: HTMLLIElement}>>} */
const drawn = { captions: new WeakMap(), distill: new WeakMap(), history: new WeakMap() };
/** The snapshot last put in order, and its three lists. */
let ordered = /** @type {{rows: readonly Row[] | null, lists: ReturnType<typeof queueLists> | null}} */ ({ rows: null, lists: null });

/** The lists' elements. Their rows carry no catalog keys: a new language
 * draws them anew. */
export function queueListElements() {
  return new Set(LISTS.map((list) => byId(list.id)));
}

/** Forgets every row drawn, so the next draw rebuilds them all. */
export function invalidateRows() {
  epoch++;
}

// Times in the web view's default locale; one formatter, made once (making
// one per row would cost more than the whole list), and only when a row first
// shows a time: making it loads the engine's date data, which the first
// painted frame does not need.
/** @type {Intl.DateTimeFormat | undefined} */
let timeFormat;
/** @param {number} ms */
function formatTime(ms) {
  timeFormat ??= new Intl.DateTimeFormat(undefined, { year: 'numeric', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
  return timeFormat.format(ms);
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
 * A row's button; what it does is found by its `data-action` when clicked.
 * @param {string} action
 * @param {string} label
 * @param {string} hint
 */
function actionButton(action, label, hint) {
  return el('button', { type: 'button', title: hint, text: translate(label), data: { action } });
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
    const open = openRest.has(key);
    line.append(' ',
      el('button', { type: 'button', class: 'link show-rest', title: translate('row.show_rest_hint'), text: translate(open ? 'row.hide_rest' : 'row.show_rest'), data: { action: 'rest' } }),
      el('ul', { class: 'missed', hidden: !open }, ...sw.missed.map((m) => el('li', { text: String(m) }))));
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

  const actions = el('div', { class: 'item-actions' });
  if (row.status === 'done' && row.note_path) {
    actions.append(actionButton('reveal', 'row.show_folder', `${translate('row.show_folder_hint')}\n${row.note_path}`));
  }
  if (row.status === 'failed') actions.append(actionButton('retry', 'row.retry', translate('row.retry_hint')));
  const dismiss = actionButton('dismiss', 'row.dismiss', translate('row.remove_hint'));
  dismiss.setAttribute('aria-label', translate('row.remove_hint'));
  actions.append(dismiss);

  const status = rowStatus(row, now);
  const statusLine = el('div', { class: 'item-status' }, el('span', { class: 'status-text' }, ...isolated(status.text)));
  if (status.refused) statusLine.append(...errorExtras(row.last_error, status.keysLink, key));

  const meta = metaParts(texts, row, inHistory, (id) => providerLabel(id, renderText), formatTime);
  const showLink = !isFileRow(row) && (inHistory || !row.title);

  // In History the row stands inside a part, which has no role: it says
  // itself that it is an item of the list.
  return el('li', { class: `item ${row.status}`, data: { key }, attrs: inHistory ? { role: 'listitem' } : {} },
    el('div', { class: 'item-head' },
      // Its own direction (not the page's) makes a cut title lose only its end.
      el('span', { class: 'item-title', title: isFileRow(row) ? title : row.url, text: title, attrs: { dir: 'auto' } }),
      actions),
    statusLine,
    el('span', { class: 'item-via muted row-msg' }),
    row.status === 'done' && row.source_words && row.source_words.total > 0 ? sourceWordsLine(row, key) : null,
    meta.length > 0 ? el('div', { class: 'item-via muted item-meta', text: meta.join(META_JOIN) }) : null,
    showLink ? el('div', { class: 'item-via muted item-link', text: row.url, attrs: { dir: 'ltr' } }) : null);
}

/**
 * A click on a row's button.
 * @param {HTMLButtonElement} button
 * @param {HTMLElement} item
 */
function act(button, item) {
  const key = item.dataset.key ?? '';
  const id = key.slice(2);
  switch (button.dataset.action) {
    case 'reveal':
      return runBusy(button, () => api.revealNote(id), /** @type {HTMLElement} */ (item.querySelector('.row-msg')));
    case 'retry':
      return runBusy(button, async () => {
        await api.retryQueueItem(id);
        await afterChange();
      });
    case 'dismiss':
      return runBusy(button, async () => {
        await api.removeQueueItem(id);
        await afterChange();
      });
    case 'rest': {
      const list = /** @type {HTMLElement} */ (button.nextElementSibling);
      list.hidden = !list.hidden;
      button.textContent = translate(list.hidden ? 'row.show_rest' : 'row.hide_rest');
      if (list.hidden) openRest.delete(key);
      else openRest.add(key);
    }
  }
}

/**
 * The draw under way: its clock, and whether it may still build rows. A
 * History row asked for outside a draw is built when it has no current
 * element.
 */
const IDLE = { now: 0, mayBuild: () => true };
let pass = IDLE;

/** History's list, in parts that hold their rows only near the view. @type {HistoryParts | null} */
let history = null;

/**
 * One click handler per list for the buttons of all its rows; History's
 * parts watch the view.
 * @param {() => Promise<void>} refresh polls the queue after Retry or Dismiss
 */
export function wireQueueLists(refresh) {
  afterChange = refresh;
  history = new HistoryParts(byId('history'), {
    element: (row) => /** @type {HTMLElement} */ (rowElement('history', row, pass.now || Date.now(), pass.mayBuild)),
    // A row whose part left the page gives up its element: History's
    // elements are only those near the view.
    forget: (row) => drawn.history.delete(row),
  }, () => currentPanel() === 'history');
  history.watch((fn) => whenShown('history', fn));
  for (const list of LISTS) {
    byId(list.id).addEventListener('click', (e) => {
      const button = /** @type {HTMLElement} */ (e.target).closest?.('button[data-action]');
      const item = button?.closest('li.item');
      if (button && item) void act(/** @type {HTMLButtonElement} */ (button), /** @type {HTMLElement} */ (item));
    });
  }
}

/** The epoch in which every row of the lists was last drawn in full, or -1. */
let complete = -1;

/**
 * A redraw of the same snapshot, every row drawn: only a waiting row's
 * countdown can have moved, so only waiting rows are looked at.
 * @param {ReturnType<typeof queueLists>} lists
 * @param {number} now
 */
function redrawWaiting(lists, now) {
  for (const list of LISTS) {
    for (const row of lists[list.name]) {
      if (row.status !== 'waiting') continue;
      const kept = drawn[list.name].get(row);
      if (kept) setLive(kept, rowStatus(row, now).text);
    }
  }
}

/**
 * Moves a drawn waiting row's countdown. Its status sentence is the only
 * part of a row that changes with the time, so the row keeps its element:
 * a new one would cost the layout of the whole list, an edited text only
 * that of its line.
 * @param {{live: string, el: HTMLLIElement}} kept
 * @param {string} live
 */
function setLive(kept, live) {
  if (kept.live === live) return;
  kept.live = live;
  const text = /** @type {HTMLElement} */ (kept.el.querySelector('.status-text'));
  text.replaceChildren(...isolated(live));
}

/** How long a draw may spend building rows before it yields to the page;
 * the passes that finish a draw in the background may take a little longer. */
const PASS_BUDGET_MS = 12;
const CONTINUATION_BUDGET_MS = 40;
let continuing = false;

/**
 * Draws the three lists from the last snapshot. Rows are built newest
 * first within a time budget, so a long history shows its top at once and
 * never holds the page; what is left is built by further passes right after,
 * which put their rows in the lists once all are built (one layout, not one
 * per pass). A row whose texts went stale keeps its old element until then.
 */
export function renderQueueLists() {
  drawLists(false);
}

/**
 * The element of a row of list `name`: the one drawn, when current; else a
 * new one while `mayBuild` says there is time; else the one drawn before.
 * Null only for a row of the Latest lists never drawn: History's parts ask
 * for the rows they show, which are built whatever the time.
 * @param {string} name
 * @param {Row} row
 * @param {number} now
 * @param {() => boolean} mayBuild
 * @returns {HTMLElement | null}
 */
function rowElement(name, row, now, mayBuild) {
  const live = row.status === 'waiting' ? rowStatus(row, now).text : '';
  const cache = drawn[name];
  const kept = cache.get(row);
  if (kept && (kept.epoch === epoch || !mayBuild())) {
    setLive(kept, live);
    return kept.el;
  }
  const inHistory = name === 'history';
  if (!kept && !inHistory && !mayBuild()) return null;
  const node = queueRow(row, inHistory, now);
  cache.set(row, { epoch, live, el: node });
  return node;
}

/** @param {boolean} continuation a later pass of a draw that ran out of time */
function drawLists(continuation) {
  const start = performance.now();
  const budget = continuation ? CONTINUATION_BUDGET_MS : PASS_BUDGET_MS;
  const now = Date.now();
  let lists = ordered.lists;
  if (ordered.rows !== state.rows || !lists) {
    lists = queueLists(state.rows);
    ordered = { rows: state.rows, lists };
  } else if (!continuation && complete === epoch) {
    redrawWaiting(lists, now);
    return;
  }
  let unfinished = false;
  const inTime = () => {
    if (!unfinished && performance.now() - start >= budget) unfinished = true;
    return !unfinished;
  };
  /** @type {[typeof LISTS[number], HTMLElement[]][]} */
  const built = [];
  for (const list of LISTS) {
    if (list.inHistory) continue;
    /** @type {HTMLElement[]} */
    const nodes = [];
    for (const row of lists[list.name]) {
      const node = rowElement(list.name, row, now, inTime);
      if (node) nodes.push(node);
    }
    built.push([list, nodes]);
  }
  const parts = /** @type {HistoryParts} */ (history);
  pass = { now, mayBuild: inTime };
  try {
    // History's rows are built as its parts near the view ask for them; a
    // later pass builds them ahead, to put them in once all are built.
    if (continuation) for (const row of parts.rowsInPage()) rowElement('history', row, now, inTime);
    if (!continuation || !unfinished) {
      for (const [list, nodes] of built) {
        placeChildren(byId(list.id), nodes);
        byId(list.empty).hidden = lists[list.name].length > 0;
      }
      parts.show(lists.history);
      byId('history-empty').hidden = lists.history.length > 0;
    }
  } finally {
    pass = IDLE;
  }
  complete = unfinished ? -1 : epoch;
  if (unfinished && !continuing) {
    continuing = true;
    setTimeout(() => {
      continuing = false;
      drawLists(true);
    }, 0);
  }
}
