// The queue refresh: polled every second, it redraws the lists only when the
// snapshot changed, when forced, or while a row waits (its countdown moves).
import { all, byId } from '../dom.js';
import { renderText, translate } from '../i18n/page-texts.js';
import { invalidateRows, renderQueueLists } from '../queue/render.js';
import { isActive, reuseRows } from '../queue/rows.js';
import { invoke } from '../seam.js';
import { providerLabel, state } from '../state.js';
import { armRatingMoment } from './rating.js';
import { showMessage } from './ui.js';

/**
 * Polls the queue and redraws the lists when needed.
 * @param {boolean} [force]
 */
export async function refreshQueue(force = false) {
  const snapshot = await invoke('queue_snapshot');
  const { rows, changed } = reuseRows(state.rows, Array.isArray(snapshot) ? snapshot : []);
  state.rows = rows;
  let busy = false;
  let waiting = false;
  for (const r of rows) {
    if (r.status === 'waiting') {
      waiting = true;
      break;
    }
    busy ||= isActive(r);
  }
  busy ||= waiting;
  if (state.queueBusy && !busy) armRatingMoment();
  state.queueBusy = busy;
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
  state.keyTimes[provider] = Date.now();
  const label = providerLabel(provider, renderText);
  for (const line of all('[data-refusal-provider]')) {
    const mark = line.dataset.refusalProvider ?? '';
    if (mark.includes(label) || label.includes(mark)) showMessage(line, '');
  }
  invalidateRows();
  renderQueueLists();
}
