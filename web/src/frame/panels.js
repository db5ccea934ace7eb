// Which panel shows: the five tabs, Settings and Help.
import { all, byId } from '../dom.js';

const TABS = ['captions', 'distill', 'history', 'fetcher', 'keys'];

/** The panel shown, and the last of the five tabs shown (where Settings and Help return to). */
let current = 'captions';
let lastTab = 'captions';

/** @type {Map<string, () => void>} */
const onShow = new Map();

/** The name of the panel shown. */
export function currentPanel() {
  return current;
}

/** Runs `fn` each time the panel `name` is shown. @param {string} name @param {() => void} fn */
export function whenShown(name, fn) {
  onShow.set(name, fn);
}

/** @param {string} name */
export function showPanel(name) {
  current = name;
  if (TABS.includes(name)) lastTab = name;
  for (const panel of all('section.panel')) panel.hidden = panel.dataset.panel !== name;
  for (const tab of all('.tab[data-tab]')) {
    const on = tab.dataset.tab === name;
    tab.classList.toggle('active', on);
    tab.setAttribute('aria-selected', on ? 'true' : 'false');
  }
  byId('settings-toggle').classList.toggle('active', name === 'settings');
  byId('help-toggle').classList.toggle('active', name === 'help');
  onShow.get(name)?.();
}

/** The gear and "?" buttons: their panel, or back to the last tab. @param {string} name */
export function togglePanel(name) {
  showPanel(current === name ? lastTab : name);
}

export function wirePanels() {
  for (const tab of all('.tab[data-tab]')) tab.addEventListener('click', () => showPanel(tab.dataset.tab ?? 'captions'));
  byId('settings-toggle').addEventListener('click', () => togglePanel('settings'));
  byId('help-toggle').addEventListener('click', () => togglePanel('help'));
  for (const back of all('.pane-back')) back.addEventListener('click', () => showPanel(lastTab));
}
