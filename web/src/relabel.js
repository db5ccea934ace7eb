// A change of interface language: every text of the page drawn again.
import { byId } from './dom.js';
import { texts, translate } from './i18n/page-texts.js';
import { resolveLanguage } from './i18n/language.js';
import { invalidateRows, queueListElements, renderQueueLists } from './queue/render.js';
import * as api from './api.js';
import { setLanguageChoice, state } from './state.js';
import { showBridgeLine } from './tabs/fetcher.js';
import { relabelDistill } from './tabs/distill.js';
import { relabelKeys } from './tabs/keys.js';
import { relabelFiledCards } from './intake/filed.js';
import { paintHelp, relabelFeedback } from './panels/help.js';
import { relabelLocalModel } from './panels/local-model.js';
import { relabelSettings, showVersionLine } from './panels/settings.js';
import { showTourStep, tourRunning } from './panels/tour.js';
import { buildLanguageLists, followedLanguage } from './frame/globe.js';
import { currentPanel } from './frame/panels.js';
import { showTwinCard } from './frame/twin.js';
import { applyStaticTexts, setLanguage, showMessage } from './frame/ui.js';

/** The update controls, once their module has loaded. */
let update = /** @type {{setUpdateLanguage(lang: string): void} | null} */ (null);
/** @param {{setUpdateLanguage(lang: string): void}} module */
export function setUpdateModule(module) {
  update = module;
}

/** The update controls, when loaded, take the page's language. */
export function tellUpdateLanguage() {
  update?.setUpdateLanguage(texts.lang);
}

export function relabelPage() {
  applyStaticTexts(queueListElements());
  for (const id of ['captions-msg', 'capture-msg', 'settings-msg', 'consent-msg', 'search-msg']) showMessage(byId(id), '');
  showTwinCard();
  showVersionLine();
  relabelFiledCards();
  if (tourRunning()) showTourStep();
  buildLanguageLists();
  invalidateRows();
  renderQueueLists();
  relabelDistill();
  relabelSettings();
  relabelLocalModel();
  showBridgeLine();
  relabelKeys();
  if (currentPanel() === 'help') paintHelp();
  relabelFeedback();
  showVersionLine();
  tellUpdateLanguage();
}

/** The language a stored choice gives. @param {string} choice */
export function languageOf(choice) {
  return resolveLanguage(choice, texts.codes(), followedLanguage());
}

/**
 * The user chose an interface language ("" follows the system): the page
 * switches at once, then saves the choice.
 * @param {string} code
 */
export async function chooseLanguage(code) {
  setLanguageChoice(code);
  setLanguage(languageOf(code));
  relabelPage();
  try {
    await api.setUiLanguage(code);
  } catch (e) {
    showMessage(byId('settings-msg'), translate('language.save_failed', { error: e instanceof Error ? e.message : String(e) }), 'err');
  }
}

/** The web view's preferred languages changed: a page that follows the system follows them. */
export function followSystemChange() {
  if (state.storedChoice !== '') return;
  setLanguage(languageOf(''));
  relabelPage();
}
