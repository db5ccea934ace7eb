// The page's script: start-up in its fixed order, then three timers.
import * as api from './api.js';
import { all, byId } from './dom.js';
import { texts } from './i18n/page-texts.js';
import { setCatalogue, setKeyPresence, setLanguageChoice, setSystemLanguages, setTwin, state } from './state.js';
import { buildLanguageLists, wireGlobe } from './frame/globe.js';
import { showPanel, whenShown, wirePanels } from './frame/panels.js';
import { installRatingListeners } from './frame/rating.js';
import { refreshQueue } from './queue/refresh.js';
import { chooseLanguage, followSystemChange, languageOf, setUpdateModule, tellUpdateLanguage } from './relabel.js';
import { showTwinCard, wireTwin } from './frame/twin.js';
import { applyStaticTexts, rekey, runBusy, setLanguage } from './frame/ui.js';
import { drainOpenedFiles, drainWindowDrops, wireIntake } from './intake/intake.js';
import { wireQueueLists } from './queue/render.js';
import { submitCaptions, wireCaptions } from './tabs/captions.js';
import { applyConfig, loadModels, submitDistill, wireDistill } from './tabs/distill.js';
import { refreshBridge, wireFetcher } from './tabs/fetcher.js';
import { wireHistory } from './tabs/history.js';
import { followTrayHost, setTrayNoteMac } from './tabs/tray-note.js';
import { refreshKeys, wireKeys } from './tabs/keys.js';
import { paintHelp, wireHelp } from './panels/help.js';
import { downloading, pollPull, relabelLocalModel, setRecommended, wireLocalModel } from './panels/local-model.js';
import { chooseNotesFolder, refreshSettingsView, showSettingsView, showVersionLine, wireSettings } from './panels/settings.js';
import { startTour, wireTour } from './panels/tour.js';

// The update controls are a module of their own, fetched when the page starts
// from beside the page's script (its name is a build setting).
const UPDATE_MODULE = typeof KORVANEL_UPDATE_MODULE === 'string' ? KORVANEL_UPDATE_MODULE : './update.js';
const QUEUE_EVERY_MS = 1000;
const BRIDGE_EVERY_MS = 5000;
const PULL_EVERY_MS = 1000;

installRatingListeners();

/**
 * Runs one start-up step; a step that fails is written to the console and
 * the later steps and the timers still start.
 * @param {string} what
 * @param {() => unknown} run
 */
async function step(what, run) {
  try {
    await run();
  } catch (e) {
    console.error(`start-up: ${what} failed:`, e);
  }
}

function wire() {
  wirePanels();
  whenShown('help', paintHelp);
  whenShown('keys', () => void refreshKeys());
  whenShown('settings', () => void refreshSettingsView());
  byId('go-keys').addEventListener('click', () => showPanel('keys'));
  for (const button of all('.go-choose')) {
    const panel = button.closest('section.panel');
    const line = byId(panel?.id === 'tab-distill' ? 'capture-msg' : 'captions-msg');
    button.addEventListener('click', () => runBusy(/** @type {HTMLButtonElement} */ (button), () => chooseNotesFolder(line)));
  }
  wireQueueLists(() => refreshQueue(true));
  wireCaptions();
  wireDistill(relabelLocalModel, () => void refreshSettingsView());
  wireHistory();
  wireIntake({ captions: submitCaptions, distill: submitDistill });
  wireFetcher();
  wireKeys();
  wireSettings();
  wireLocalModel();
  wireTwin();
  wireTour();
  wireGlobe((code) => void chooseLanguage(code));
  window.addEventListener('languagechange', followSystemChange);
}

/** Where the web view names a Mac, the texts that speak of the Mac's own facilities. */
function keyForMac() {
  if (!/Macintosh|Mac OS X/.test(navigator.userAgent)) return;
  byId('vault-dir').dataset.i18nPlaceholder = 'settings.vault_pick_ph';
  setTrayNoteMac(true);
  rekey(byId('keys-intro'), 'keys.intro_mac');
}

async function start() {
  try {
    setLanguage(languageOf(''));
    applyStaticTexts();
  } finally {
    // The page comes hidden (index.html) until its texts are in: it is laid
    // out and drawn once at start, and never shown with empty labels.
    document.querySelector('main')?.removeAttribute('hidden');
  }
  wire();

  /** @type {Promise<typeof import('./update.js')>} */ (import(UPDATE_MODULE))
    .then((m) => {
      m.mountUpdate(byId('update-slot'), texts.lang);
      setUpdateModule(m);
    })
    .catch((e) => console.error('the update controls could not be loaded:', e));

  api.hear('files-opened', () => void drainOpenedFiles()).catch((e) => console.error('cannot hear "files-opened":', e));
  api.hear('files-dropped', () => void drainWindowDrops()).catch((e) => console.error('cannot hear "files-dropped":', e));
  api.hear('link-sent', () => void refreshQueue(true)).catch((e) => console.error('cannot hear "link-sent":', e));
  followTrayHost().catch((e) => console.error('cannot follow the tray:', e));
  // Files handed over, or dropped on the window, before the page listened
  // were kept for it and told of to nobody.
  void drainOpenedFiles();
  void drainWindowDrops();

  setLanguageChoice(await api.getUiLanguage().catch(() => ''));
  setSystemLanguages(await api.systemLanguages().catch(() => []));
  setLanguage(languageOf(state.storedChoice));
  applyStaticTexts();
  // The update controls may have been mounted in the system's language.
  tellUpdateLanguage();
  keyForMac();
  buildLanguageLists();
  showPanel('captions');

  await step('provider catalogue', async () => {
    setCatalogue(await api.providerCatalogue());
  });
  await step('queue', () => refreshQueue(true));
  await step('version line', showVersionLine);
  const reviewPage = await api.reviewPage().catch(() => null);
  await step('help', () => wireHelp(reviewPage));
  await step('recommended local model', async () => setRecommended(await api.ollamaRecommended()));

  await step('settings', async () => {
    const view = await api.getConfig();
    setKeyPresence(view?.keys);
    const model = applyConfig(view);
    showSettingsView(view);
    await loadModels(model);
  });

  await step('local-model download', pollPull);
  await step('bridge', refreshBridge);
  setTwin(await api.twinInstall().catch(() => null));
  showTwinCard();
  showVersionLine();
  if (await api.tourDue().catch(() => false)) startTour();

  setInterval(() => void refreshBridge().catch(() => {}), BRIDGE_EVERY_MS);
  setInterval(() => void refreshQueue().catch(() => {}), QUEUE_EVERY_MS);
  setInterval(() => {
    if (downloading()) void pollPull().catch(() => {});
  }, PULL_EVERY_MS);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => void start());
else void start();
