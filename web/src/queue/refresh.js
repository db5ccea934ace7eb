// The queue refresh: polled every second, it redraws the lists only when the
// snapshot changed, when forced, or while a row waits (its countdown moves).
// An answer whose text is the last one's is neither parsed nor compared: at
// thousands of rows that is most of a poll's cost, and most polls change
// nothing.
import { all, byId } from '../dom.js';
import { renderText, translate } from '../i18n/page-texts.js';
import * as api from '../api.js';
import { invalidateRows, renderQueueLists } from './render.js';
import { isActive, reuseRows } from './rows.js';
import { markKeyChanged, providerLabel, setRows, state } from '../state.js';
import { armRatingMoment } from '../frame/rating.js';
import { showMessage } from '../frame/ui.js';

/** The last answer read, the rows made from it and what they hold. */
const last = { text: '', rows: state.rows, busy: false, waiting: false };
/** Whether the last refresh found a row queued, working or waiting. */
let queueBusy = false;
/**
 * Polls sent so far, and the latest of them whose answer was read. The timer's
 * poll and an event's can be on their way at once and answered in either
 * order; an answer that comes after a later poll's is older than what is shown.
 */
const polls = { sent: 0, read: 0 };

/**
 * Reads an answer into `state.rows` unless it is the one last read into them.
 * @param {string} text
 * @returns {boolean} whether the rows changed
 */
function readSnapshot(text) {
  if (text === last.text && state.rows === last.rows) return false;
  const snapshot = JSON.parse(text);
  const { rows, changed } = reuseRows(state.rows, Array.isArray(snapshot) ? snapshot : []);
  let busy = false;
  let waiting = false;
  for (const r of rows) {
    if (r.status === 'waiting') {
      waiting = true;
      break;
    }
    busy ||= isActive(r);
  }
  setRows(rows);
  Object.assign(last, { text, rows, busy: busy || waiting, waiting });
  return changed;
}

/**
 * Polls the queue and redraws the lists when needed.
 * @param {boolean} [force]
 */
export async function refreshQueue(force = false) {
  const poll = ++polls.sent;
  const text = await api.queueSnapshotText();
  if (poll < polls.read) {
    if (force) renderQueueLists();
    return;
  }
  polls.read = poll;
  const changed = readSnapshot(text);
  const { busy, waiting } = last;
  if (queueBusy && !busy) armRatingMoment();
  queueBusy = busy;
  const line = byId('captions-msg');
  if (!busy && line.textContent === translate('drop.link_queued')) showMessage(line, '');
  if (force || changed || waiting) renderQueueLists();
}

/**
 * A provider's key was saved or forgotten in this page: refusals of that
 * provider shown in message lines go, and the rows say the key has changed.
 * @param {string} provider
 */
export function keyChanged(provider) {
  markKeyChanged(provider);
  const label = providerLabel(provider, renderText);
  for (const line of all('[data-refusal-provider]')) {
    const mark = line.dataset.refusalProvider ?? '';
    if (mark.includes(label) || label.includes(mark)) showMessage(line, '');
  }
  invalidateRows();
  renderQueueLists();
}
