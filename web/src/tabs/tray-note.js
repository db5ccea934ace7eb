// The captions tab's note on closing the window. It says what a close does:
// while a tray host shows the icon the program keeps running there; while
// none does, a close minimises the window and Ctrl+Q quits. The shell says
// which holds, and tells the page each time that changes.
import * as api from '../api.js';
import { byId } from '../dom.js';
import { rekey } from '../frame/ui.js';

const note = { mac: false, trayShown: true };
/** Answers asked so far, and the latest one shown: an older answer is not shown over a newer. */
const asks = { sent: 0, shown: 0 };

function showTrayNote() {
  rekey(byId('tray-note'), note.mac ? 'tray.note_mac' : note.trayShown ? 'tray.note' : 'tray.note_no_tray');
}

/**
 * Whether the wording that names the Mac's own facilities fits (set at
 * start-up and from each settings view).
 * @param {boolean} mac
 */
export function setTrayNoteMac(mac) {
  note.mac = mac;
  showTrayNote();
}

/** Asks the shell whether a tray host shows the icon, and says so. */
async function askTray() {
  const ask = ++asks.sent;
  const shown = await api.trayIconShown();
  if (ask < asks.shown) return;
  asks.shown = ask;
  note.trayShown = shown !== false;
  showTrayNote();
}

/** Follows the tray host from now on (at start-up). */
export async function followTrayHost() {
  await api.hear('tray-host-changed', () => void askTray().catch((e) => console.error('cannot ask for the tray:', e)));
  await askTray();
}
