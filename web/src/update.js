// The update controls in the Settings panel: a check button, an install
// button and a status line. A module of its own, loaded on demand and mounted
// once; it checks quietly at mount and every 24 hours, offers a newer version
// when the shell's updater finds one, and installs it and restarts on request.
// Outside text (versions, reasons) reaches the page only as text.
import { el } from './dom.js';
import { invoke } from './seam.js';
import { UPDATE_HOST } from './site.js';
import { failureReason, textIn, updateTexts } from './update/texts.js';

/** @typedef {import('./update/texts.js').UpdateKey} UpdateKey */
/** @typedef {{rid: number, version: string}} Update */

const CHECK_EVERY_MS = 86_400_000;
const TEXTS = updateTexts(UPDATE_HOST);

let updateLanguage = 'en';
/** @type {HTMLButtonElement | null} */ let checkButton = null;
/** @type {HTMLButtonElement | null} */ let installButton = null;
/** @type {HTMLElement | null} */ let statusLine = null;
/** @type {{key: UpdateKey, version: string, reason: string} | null} */ let lastStatus = null;
/** @type {Update | null} */ let foundUpdate = null;

/**
 * The text of a key in the controls' language.
 * @param {UpdateKey} key
 * @param {string} [version]
 * @param {string} [reason]
 */
export function updateText(key, version = '', reason = '') {
  return textIn(TEXTS, updateLanguage, key, version, reason);
}

/**
 * Shows a status in the status line (none clears it) and keeps it for a
 * change of language.
 * @param {UpdateKey | null} key
 * @param {string} [version]
 * @param {string} [reason]
 */
function showUpdateStatus(key, version = '', reason = '') {
  lastStatus = key ? { key, version, reason } : null;
  if (statusLine) statusLine.textContent = key ? updateText(key, version, reason) : '';
}

/** @param {unknown} answer @returns {Update | null} */
function asUpdate(answer) {
  if (answer === null || answer === undefined) return null;
  const a = /** @type {{rid?: unknown, version?: unknown}} */ (answer);
  if (typeof a !== 'object' || typeof a.rid !== 'number' || typeof a.version !== 'string')
    throw new Error('the updater answered with no update record');
  return { rid: a.rid, version: a.version };
}

/**
 * Asks the shell's updater. A quiet check shows only an offer; one the user
 * asked for also shows what it is doing, that nothing is newer, or that the
 * update site could not be asked.
 * @param {boolean} quiet
 */
async function checkForUpdate(quiet) {
  if (!quiet) showUpdateStatus('update.checking');
  let update;
  try {
    update = asUpdate(await invoke('plugin:updater|check'));
  } catch {
    if (!quiet) showUpdateStatus('update.failed');
    return;
  }
  foundUpdate = update;
  if (update) {
    showUpdateStatus('update.ready', update.version);
    if (installButton) installButton.hidden = false;
  } else if (!quiet) {
    showUpdateStatus('update.none');
  }
}

async function onCheck() {
  if (!checkButton || !installButton) return;
  checkButton.disabled = true;
  installButton.hidden = true;
  try {
    await checkForUpdate(false);
  } finally {
    checkButton.disabled = false;
  }
}

async function onInstall() {
  if (!checkButton || !installButton) return;
  checkButton.disabled = true;
  installButton.disabled = true;
  showUpdateStatus('update.installing');
  let version = '';
  try {
    const update = foundUpdate ?? asUpdate(await invoke('plugin:updater|check'));
    if (!update) {
      showUpdateStatus('update.none');
    } else {
      version = update.version;
      await invoke('plugin:updater|download_and_install', { rid: update.rid });
      // Does not come back when the program restarts.
      await invoke('plugin:process|restart');
    }
  } catch (e) {
    showUpdateStatus('update.install_failed', version, failureReason(e));
  } finally {
    checkButton.disabled = false;
    installButton.disabled = false;
  }
}

function label() {
  if (checkButton) checkButton.textContent = updateText('update.check');
  if (installButton) installButton.textContent = updateText('update.install');
}

/**
 * Builds the controls inside `slot` and starts the quiet checks: one now,
 * then one every 24 hours for as long as the page lives.
 * @param {HTMLElement} slot
 * @param {string} language
 */
export function mountUpdate(slot, language) {
  if (statusLine) return;
  updateLanguage = language;
  checkButton = el('button', { type: 'button', on: { click: () => void onCheck() } });
  installButton = el('button', { type: 'button', class: 'primary', hidden: true, on: { click: () => void onInstall() } });
  statusLine = el('p', { class: 'update-status', attrs: { role: 'status', 'aria-live': 'polite' } });
  slot.append(el('div', { class: 'update' }, checkButton, installButton, statusLine));
  label();
  void checkForUpdate(true);
  setInterval(() => void checkForUpdate(true), CHECK_EVERY_MS);
}

/**
 * The interface language changed: labels and the status shown are drawn
 * again in it, with the same version and reason.
 * @param {string} language
 */
export function setUpdateLanguage(language) {
  updateLanguage = language;
  label();
  if (lastStatus) showUpdateStatus(lastStatus.key, lastStatus.version, lastStatus.reason);
}
