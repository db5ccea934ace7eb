// The card that warns of a second installed copy of the application. The
// Settings panel's version line, which names this copy, is drawn after it.
import { byId } from '../dom.js';
import * as api from '../api.js';
import { state } from '../state.js';
import { load, store, TWIN_DISMISSED } from '../storage.js';
import { rekey, runBusy } from './ui.js';

export function showTwinCard() {
  const twin = state.twin;
  byId('twin-card').hidden = !(twin && twin.other_installed && load(TWIN_DISMISSED) !== '1');
  rekey(byId('twin-text'), twin?.this === 'store' ? 'twin.body_store' : 'twin.body_direct');
}

export function wireTwin() {
  const open = /** @type {HTMLButtonElement} */ (byId('twin-open'));
  open.addEventListener('click', () => runBusy(open, api.openInstalledApps));
  byId('twin-dismiss').addEventListener('click', () => {
    store(TWIN_DISMISSED, '1');
    byId('twin-card').hidden = true;
  });
}
