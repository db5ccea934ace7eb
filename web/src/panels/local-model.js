// The local-model card of the distill tab: says when the local runtime is not
// running, offers the recommended model with its download size (or says the
// computer is too small for it), and follows a download's progress. The
// download runs in the back end; the card starts it and polls it.
import * as api from '../api.js';
import { byId } from '../dom.js';
import { translate } from '../i18n/page-texts.js';
import { runBusy, showMessage } from '../frame/ui.js';
import { chosenModel, loadModels, localRuntime, selectedProvider } from '../tabs/distill.js';
import { cardLook, progressLine, runningProgress } from './local-model-look.js';

/** @typedef {import('../api.js').Recommended} Recommended */
/** @typedef {import('../api.js').Pull} Pull */
/** @typedef {import('./local-model-look.js').Progress} Progress */

const card = {
  /** The `ollama_recommended` answer read at start-up. */
  recommended: /** @type {Recommended | null} */ (null),
  /** From the moment a download is seen (or started) until it is seen to end. */
  downloading: false,
  lastFailed: false,
  progress: /** @type {Progress | null} */ (null),
};

/** Keeps the `ollama_recommended` answer read at start-up. @param {unknown} answer */
export function setRecommended(answer) {
  const r = /** @type {Recommended | null} */ (answer);
  card.recommended = r && typeof r === 'object' && typeof r.model === 'string' ? r : null;
  showLocalModelCard();
}

/** Whether the card knows of a running download (the page then polls it every second). */
export function downloading() {
  return card.downloading;
}

/** Draws the card from the distill tab's provider and its last model list. */
function showLocalModelCard() {
  const runtime = localRuntime();
  const look = cardLook({ ...card, provider: selectedProvider(), runtime: runtime.state, models: runtime.models });
  const node = byId('ollama-card');
  node.hidden = look.hidden;
  if (look.hidden) return;
  byId('ollama-text').textContent = translate(look.text.key, look.text.vars);
  byId('ollama-get').hidden = !look.get;
  const pull = byId('ollama-pull');
  pull.hidden = look.pull === null;
  if (look.pull) pull.textContent = translate(look.pull.key, look.pull.vars);
}

function showProgressLine() {
  const said = progressLine(card.progress);
  showMessage(byId('ollama-progress-text'), said ? translate(said.key, said.vars) : '', said?.kind);
}

/** Reads the download status and draws its progress. */
export async function pollPull() {
  /** @type {Pull | null} */
  let pull;
  try {
    pull = await api.ollamaPullStatus();
  } catch {
    return;
  }
  const bar = /** @type {HTMLProgressElement} */ (byId('ollama-progress'));
  if (!pull) {
    bar.hidden = true;
    card.progress = null;
    showProgressLine();
    return;
  }
  /** @type {HTMLButtonElement} */ (byId('ollama-pull')).disabled = !pull.done;
  if (pull.done) {
    bar.hidden = true;
    // A download that ended before this page saw it run changes nothing more.
    if (!card.downloading) return;
    card.downloading = false;
    card.lastFailed = Boolean(pull.error);
    card.progress = pull.error ? { kind: 'failed', error: pull.error } : { kind: 'done', model: pull.model };
    showProgressLine();
    // The new model is listed, selected and saved by the distill tab.
    if (!pull.error && selectedProvider() === 'ollama') await loadModels(pull.model);
    showLocalModelCard();
    return;
  }
  if (!card.downloading) {
    card.downloading = true;
    showLocalModelCard();
  }
  const total = Number(pull.total) || 0;
  bar.hidden = total === 0;
  bar.max = total || 1;
  bar.value = Number(pull.completed) || 0;
  card.progress = runningProgress(pull);
  showProgressLine();
}

/**
 * Redraws the card and its progress line: after every model list of the
 * distill tab, and in a new language.
 */
export function relabelLocalModel() {
  showLocalModelCard();
  showProgressLine();
}

/** Connects Get Ollama, Download and Check again. */
export function wireLocalModel() {
  const line = byId('ollama-progress-text');
  const get = /** @type {HTMLButtonElement} */ (byId('ollama-get'));
  const pull = /** @type {HTMLButtonElement} */ (byId('ollama-pull'));
  const check = /** @type {HTMLButtonElement} */ (byId('ollama-check'));
  /**
   * Runs a button's action with the progress line as its message line; the
   * line goes back to the download's progress once the action has succeeded.
   * @param {HTMLButtonElement} button
   * @param {() => unknown} action
   */
  const run = async (button, action) => {
    if (await runBusy(button, action, line)) showProgressLine();
  };
  get.addEventListener('click', () => {
    const url = card.recommended?.download_url;
    if (url) void run(get, () => api.openUrl(url));
  });
  pull.addEventListener('click', async () => {
    const model = card.recommended?.model;
    if (!model) return;
    await runBusy(pull, async () => {
      card.lastFailed = false;
      await api.ollamaPull(model);
      // Running from here on, so that a download which ends before the
      // first poll still shows how it ended.
      card.downloading = true;
    }, line);
    // Polled once the busy run is over: its success would clear the line.
    if (card.downloading) await pollPull();
  });
  check.addEventListener('click', () => void run(check, () => loadModels(chosenModel())));
}
