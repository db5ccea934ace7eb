// The browser-fetcher tab: the store links, the pairing code and the line
// that says whether the extension is talking to the bridge. Nothing of it is
// stored: the code and the connection come from `bridge_status`.
import * as api from '../api.js';
import { all, byId } from '../dom.js';
import { texts, translate } from '../i18n/page-texts.js';
import { EXTENSION_LISTINGS } from '../site.js';
import { runBusy, showMessage } from '../frame/ui.js';
import { bridgeLine } from './bridge-line.js';

/** The last `bridge_status` answer; none until the first has come. */
let bridgeStatus = /** @type {import('../api.js').BridgeStatus | null} */ (null);

/** Connects the copy button and the store links (at start-up). */
export function wireFetcher() {
  const line = byId('bridge-state');
  for (const button of all('.store-link')) {
    const store = /** @type {keyof typeof EXTENSION_LISTINGS} */ (button.dataset.store);
    button.dataset.url = EXTENSION_LISTINGS[store] ?? '';
    button.addEventListener('click', () => runBusy(/** @type {HTMLButtonElement} */ (button),
      () => api.openUrl(button.dataset.url ?? ''), line));
  }
  const copy = /** @type {HTMLButtonElement} */ (byId('copy-pairing'));
  const box = /** @type {HTMLInputElement} */ (byId('pairing-code'));
  copy.addEventListener('click', () => runBusy(copy, async () => {
    // Without a bridge there is no code: nothing is copied.
    if (box.value === '') throw new Error('no pairing code');
    await navigator.clipboard.writeText(box.value);
    showMessage(line, translate('bridge.copied'), 'ok');
  }));
}

/** Asks the bridge's status and redraws the tab (at start-up, then every 5 s). */
export async function refreshBridge() {
  const status = await api.bridgeStatus();
  /** @type {HTMLInputElement} */ (byId('pairing-code')).value = String(status?.pairing_code ?? '');
  bridgeStatus = status;
  showBridgeLine();
}

/** Redraws the bridge line in the current language; nothing before the first answer. */
export function showBridgeLine() {
  if (!bridgeStatus) return;
  const { text, kind } = bridgeLine(texts, bridgeStatus);
  showMessage(byId('bridge-state'), text, kind);
}
