// The Settings panel: the notes folder, the interface language (filled and
// connected with the globe menu by the frame), the reset of the AI
// permissions, and this copy (the update controls' slot and the version line).
// It keeps no settings of its own: it draws the settings view (`get_config`)
// and changes settings only through commands.
import * as api from '../api.js';
import { all, byId, el } from '../dom.js';
import { errorText, renderText, translate } from '../i18n/page-texts.js';
import { state } from '../state.js';
import { MARK_MS, rekey, runBusy, showMessage } from '../frame/ui.js';

/**
 * The fields of the settings view this panel reads.
 * @typedef {{vault_dir?: unknown, vault_typed?: unknown, vault_storage?: unknown, consent_count?: unknown}} SettingsView
 */

/** An example of a folder typed as a path, where typing one is allowed. */
const PATH_EXAMPLE = '/home/you/Notes/Clips';
/** After the tick or cross of a run has gone. */
const AFTER_MARK_MS = MARK_MS + 100;

/** The last settings view drawn, or null before the first. */
let settingsView = /** @type {SettingsView | null} */ (null);
/** Reset AI permissions stays disabled for the rest of this page's life once it has run. */
let consentResetDone = false;

/** @param {unknown} text */
const blank = (text) => typeof text !== 'string' || text.trim() === '';

function folderBox() {
  return /** @type {HTMLInputElement} */ (byId('vault-dir'));
}

/** Save folder is enabled only for a typed path that differs from the saved folder. */
export function updateSaveButton() {
  const typed = folderBox().value.trim();
  const saved = typeof settingsView?.vault_dir === 'string' ? settingsView.vault_dir : '';
  /** @type {HTMLButtonElement} */ (byId('save-vault')).disabled = typed === '' || typed === saved;
}

/** The two tabs' notices show exactly while no notes folder is set. @param {boolean} set */
function showFolderNotices(set) {
  for (const notice of all('.vault-missing')) notice.hidden = set;
}

/**
 * Draws a settings view (`get_config`), with the parts of other panels that
 * depend on it (the notes-folder notices, the tray note, the keys intro).
 * @param {unknown} view
 */
export function showSettingsView(view) {
  if (!view || typeof view !== 'object') return;
  const v = /** @type {SettingsView} */ (view);
  settingsView = v;
  const dir = typeof v.vault_dir === 'string' ? v.vault_dir : '';
  const typed = v.vault_typed === true;

  const box = folderBox();
  box.value = dir;
  box.readOnly = !typed;
  byId('save-vault').hidden = !typed;
  updateSaveButton();

  // An absent count is taken as "some consent", so the reset stays offered.
  const none = v.consent_count === 0;
  const reset = byId('consent-reset');
  const line = byId('consent-msg');
  reset.hidden = none;
  if (none && (line.textContent === '' || line.dataset.none === '1')) {
    showMessage(line, translate('settings.consent_none'));
    line.dataset.none = '1';
  } else if (!none && line.dataset.none === '1') {
    showMessage(line, '');
    delete line.dataset.none;
  }

  if (!typed || blank(dir)) {
    box.dataset.i18nPlaceholder = 'settings.vault_pick_ph';
    box.placeholder = translate('settings.vault_pick_ph');
  } else {
    delete box.dataset.i18nPlaceholder;
    box.placeholder = PATH_EXAMPLE;
  }
  byId('choose-vault').classList.toggle('primary', blank(dir));

  // Where a folder may be typed the general wording fits; where it must be
  // chosen, the wording that names the Mac's own facilities fits only when
  // the web view runs on a Mac. Elsewhere the general wording stays.
  const mac = !typed && /Macintosh|Mac OS X/.test(navigator.userAgent);
  rekey(byId('keys-intro'), mac ? 'keys.intro_mac' : 'keys.intro');
  rekey(byId('tray-note'), mac ? 'tray.note_mac' : 'tray.note');

  byId('vault-storage').textContent = renderText(v.vault_storage);
  showFolderNotices(!blank(dir));
}

/**
 * Reads the settings view afresh and draws it. The panel keeps no copy that
 * could go stale: it asks each time it opens and after a provider has been
 * allowed, so it never says that none is while one is. A view that cannot be
 * read leaves the last one drawn.
 */
export async function refreshSettingsView() {
  try {
    showSettingsView(await api.getConfig());
  } catch {
    // The last view drawn stays; the next opening asks again.
  }
}

/** Redraws the panel from the last settings view, in the current language. */
export function relabelSettings() {
  if (settingsView) showSettingsView(settingsView);
}

/**
 * Runs the folder panel and reports in `line`; fails when the command fails
 * (the folder was not stored) or when the new view cannot be read (it was).
 * @param {HTMLElement} [line]
 */
export async function chooseNotesFolder(line = byId('settings-msg')) {
  let chosen;
  try {
    chosen = await api.chooseVaultFolder();
  } catch (e) {
    showMessage(line, errorText(e), 'err');
    throw e;
  }
  if (chosen !== true) {
    showMessage(line, translate('settings.no_folder'));
    return;
  }
  showSettingsView(await api.getConfig());
  showMessage(line, translate('settings.folder_saved'), 'ok');
}

/** Saves a typed folder (offered only where the view allows typing one). */
async function saveTypedFolder() {
  const button = /** @type {HTMLButtonElement} */ (byId('save-vault'));
  const line = byId('settings-msg');
  const dir = folderBox().value.trim();
  const saved = await runBusy(button, async () => {
    await api.setVaultDir(dir);
    if (settingsView) settingsView = { ...settingsView, vault_dir: dir };
    showFolderNotices(dir !== '');
    setTimeout(updateSaveButton, AFTER_MARK_MS);
  }, line);
  // The busy run clears its line on success, so the thanks come after it.
  if (saved) showMessage(line, translate('settings.folder_saved'), 'ok');
}

async function resetConsent() {
  const button = /** @type {HTMLButtonElement} */ (byId('consent-reset'));
  await runBusy(button, async () => {
    await api.resetAiConsent();
    const line = byId('consent-msg');
    showMessage(line, translate('settings.consent_reset_done'), 'ok');
    delete line.dataset.none;
    consentResetDone = true;
    setTimeout(() => {
      button.disabled = consentResetDone;
    }, AFTER_MARK_MS);
  });
}

/** Redraws the version line, with the copy this is where the back end tells it. */
export async function showVersionLine() {
  let version;
  try {
    version = await api.appVersion();
  } catch {
    return;
  }
  const which = state.twin?.this;
  const copy = which === 'store' ? 'twin.this_store' : which === 'direct' ? 'twin.this_direct' : null;
  const first = translate('version.line', { version: renderText(version) });
  const line = byId('app-version');
  // The first line keeps its own direction: in a right-to-left page the
  // name and the number still read in their order.
  const own = el('bdi', { text: first });
  if (copy) line.replaceChildren(own, el('br'), translate(copy));
  else line.replaceChildren(own);
}

/** Connects the folder and consent controls. */
export function wireSettings() {
  const choose = /** @type {HTMLButtonElement} */ (byId('choose-vault'));
  choose.addEventListener('click', () => void runBusy(choose, () => chooseNotesFolder()));
  folderBox().addEventListener('input', updateSaveButton);
  byId('save-vault').addEventListener('click', () => void saveTypedFolder());
  byId('consent-reset').addEventListener('click', () => void resetConsent());
}
