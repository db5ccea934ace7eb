// The distill tab: the link box, the provider, model and note language the
// next job runs with (saved at each change), the model list and its note,
// the consent card and the submit.
import * as api from '../api.js';
import { byId, el } from '../dom.js';
import { renderText, texts, translate } from '../i18n/page-texts.js';
import { checkFiled } from '../intake/filed.js';
import { providerLabel, state } from '../state.js';
import { DRAFT_KEYS, load, store } from '../storage.js';
import { refreshQueue } from '../queue/refresh.js';
import { errorExtras, runBusy, selectOnFocus, showMessage } from '../frame/ui.js';
import { FILTER_ABOVE, modelNote, shownModels } from './models.js';

/** @typedef {import('./models.js').NoteState} NoteState */

/** The value of the model select's last entry, which stands for the custom box. */
const CUSTOM = '__custom__';
const NOTE_LANGUAGES = ['video', 'interface', 'both'];

const tab = {
  /** The provider and model the settings hold. */
  saved: { provider: 'anthropic', model: '' },
  /** Provider id to the model last chosen for it. */
  lastModels: /** @type {Record<string, string>} */ ({}),
  /** The models of the last model list. */
  models: /** @type {string[]} */ ([]),
  note: /** @type {NoteState} */ (null),
  /** The local runtime's state from the last model list ("down", "ready", "empty"), or null. */
  runtime: /** @type {string | null} */ (null),
  /** The provider the shown consent card asks about. */
  consentProvider: /** @type {string | null} */ (null),
  /** Counts model-list loads: only the answer of the latest is used. */
  loads: 0,
  /** Told after each model list (the local-model card follows it); handed in at wiring. */
  modelsListed: () => {},
  /** Told once a provider has been allowed (Settings then says so); handed in at wiring. */
  consentGranted: () => {},
};

const providerSelect = () => /** @type {HTMLSelectElement} */ (byId('provider'));
const modelSelect = () => /** @type {HTMLSelectElement} */ (byId('model'));
const filterBox = () => /** @type {HTMLInputElement} */ (byId('model-filter'));
const customBox = () => /** @type {HTMLInputElement} */ (byId('model-custom'));
const linkBox = () => /** @type {HTMLInputElement} */ (byId('link-input'));
const captureMsg = () => byId('capture-msg');

/** @param {string} id */
const cardOf = (id) => state.catalogue.find((c) => c.id === id);
/** @param {string} id */
const labelOf = (id) => providerLabel(id, renderText);
/** The text of a failed call, as a variable of a catalog text. @param {unknown} e */
const failure = (e) => (e instanceof Error ? e.message : e);

/** The provider the next Distill uses. */
export function selectedProvider() {
  return providerSelect().value;
}

/** The model the next Distill uses: the select's, or the custom box's text. */
export function chosenModel() {
  const value = modelSelect().value;
  return value === CUSTOM ? customBox().value.trim() : value;
}

/** What the last model list said of the local runtime, for the local-model card. */
export function localRuntime() {
  return { state: tab.runtime, models: /** @type {readonly string[]} */ (tab.models) };
}

// ---- Drawing ----------------------------------------------------------------

/** The run line: which provider and model Distill uses, and the key-missing line. */
function showRunLine() {
  const model = chosenModel();
  const chooseText = translate('run.choose_model');
  if (model === '') {
    byId('run-line').textContent = chooseText;
  } else {
    byId('run-line').textContent = translate('run.uses', { provider: labelOf(selectedProvider()), model });
    if (captureMsg().textContent === chooseText) showMessage(captureMsg(), '');
  }
  showKeyMissing();
}

/** @param {unknown} error */
function showSaveFailed(error) {
  byId('run-line').textContent = translate('run.save_failed', { error: failure(error) });
}

/** Shown exactly while the selected provider needs a key and none is stored. */
export function showKeyMissing() {
  const provider = selectedProvider();
  const entry = cardOf(provider);
  const presence = state.keyPresence.find((k) => k.provider === provider);
  const missing = entry !== undefined && entry.needs_key && presence?.set === false;
  byId('key-missing').hidden = !missing;
  if (entry) byId('key-missing-text').textContent = translate('keys.missing', { provider: entry.label });
}

function showModelNote() {
  const { text, refusal } = modelNote(texts, tab.note);
  const note = byId('model-note');
  note.textContent = text;
  if (refusal) note.append(...errorExtras(refusal.error, refusal.keysLink));
}

/** @param {string} model */
const unlistedText = (model) => translate('models.unlisted', { model });

/**
 * Fills the model select from the model list (narrowed by the filter box)
 * and selects `given`, which heads the list when the provider did not list it.
 * @param {string} given "" selects the first entry
 */
function fillModels(given) {
  const options = [];
  if (given !== '' && !tab.models.includes(given)) {
    options.push(el('option', { text: unlistedText(given), attrs: { value: given }, data: { unlisted: given } }));
  }
  for (const m of shownModels(tab.models, filterBox().value, given)) options.push(el('option', { text: m, attrs: { value: m } }));
  options.push(el('option', { text: translate('models.custom'), attrs: { value: CUSTOM } }));
  const select = modelSelect();
  select.replaceChildren(...options);
  select.value = given !== '' ? given : options[0].value;
  showCustomBox();
}

function showCustomBox() {
  customBox().hidden = modelSelect().value !== CUSTOM;
}

/** @param {string} selected */
function fillProviders(selected) {
  const select = providerSelect();
  select.replaceChildren(...state.catalogue.map((c) => el('option', { text: renderText(c.label), attrs: { value: c.id } })));
  if (state.catalogue.some((c) => c.id === selected)) select.value = selected;
}

function drawConsent() {
  const provider = tab.consentProvider;
  if (provider === null) return;
  const vars = { provider: labelOf(provider) };
  /** @type {HTMLElement} */ (byId('consent-title').querySelector('b')).textContent = translate('consent.title', vars);
  byId('consent-body').textContent = translate('consent.body', vars);
  byId('consent-send').textContent = translate('consent.send', vars);
}

/** @param {string} provider */
function showConsent(provider) {
  tab.consentProvider = provider;
  drawConsent();
  byId('consent-card').hidden = false;
  byId('consent-send').focus();
}

function hideConsent() {
  byId('consent-card').hidden = true;
  tab.consentProvider = null;
}

/** Redraws the run line, the model note, the select's own entries and the consent card. */
export function relabelDistill() {
  for (const option of providerSelect().options) {
    const entry = cardOf(option.value);
    if (entry) option.textContent = renderText(entry.label);
  }
  for (const option of modelSelect().options) {
    if (option.value === CUSTOM) option.textContent = translate('models.custom');
    else if (option.dataset.unlisted !== undefined) option.textContent = unlistedText(option.dataset.unlisted);
  }
  showRunLine();
  showModelNote();
  drawConsent();
}

// ---- Choosing ---------------------------------------------------------------

/** Saves the provider and model when they differ from what the settings hold. */
async function saveSelection() {
  showRunLine();
  const provider = selectedProvider();
  const model = chosenModel();
  if (provider === '' || model === '' || (provider === tab.saved.provider && model === tab.saved.model)) return;
  try {
    await api.setSelection(provider, model);
  } catch (e) {
    showSaveFailed(e);
    return;
  }
  tab.saved = { provider, model };
  tab.lastModels[provider] = model;
  showRunLine();
}

/**
 * Loads the selected provider's models and refills the select, preferring
 * `preferred`, then the list's default. An answer that a later load has
 * overtaken (the provider changed, or a key was saved meanwhile) is dropped.
 * @param {string} preferred
 */
export async function loadModels(preferred) {
  const ticket = ++tab.loads;
  const provider = selectedProvider();
  const entry = cardOf(provider);
  tab.note = { loading: true, needsKey: entry?.needs_key ?? false };
  showModelNote();
  const before = chosenModel();
  modelSelect().disabled = true;

  /** @type {{models?: unknown, from_provider?: unknown, note?: unknown, default_model?: unknown, ollama?: unknown}} */
  let answer;
  try {
    answer = (await api.listModels(provider)) ?? {};
  } catch (e) {
    answer = { models: [], from_provider: false, note: failure(e), default_model: null };
  }
  if (ticket !== tab.loads) return;
  if (selectedProvider() !== provider) {
    await loadModels(tab.lastModels[selectedProvider()] ?? '');
    return;
  }

  const models = Array.isArray(answer.models) ? answer.models.filter((m) => typeof m === 'string') : [];
  tab.models = models;
  const filter = filterBox();
  filter.hidden = models.length <= FILTER_ABOVE;
  if (filter.hidden) filter.value = '';
  const now = chosenModel();
  const pick = now !== '' && now !== before ? now : preferred || (typeof answer.default_model === 'string' ? answer.default_model : '');
  fillModels(pick);
  byId('model-field').hidden = provider === 'apple';

  const runtime = typeof answer.ollama === 'string' ? answer.ollama : null;
  tab.note = {
    loading: false,
    own: runtime === 'down' || runtime === 'empty' || provider === 'apple',
    fromProvider: answer.from_provider === true,
    count: models.length,
    provider: entry ? entry.label : provider,
    note: typeof answer.note === 'string' && answer.note !== '' ? answer.note : null,
  };
  showModelNote();
  tab.runtime = runtime;
  tab.modelsListed();
  modelSelect().disabled = false;
  await saveSelection();
}

/**
 * Takes the settings view read at start-up. Answers the model to load the
 * list with: the saved one, or, when the saved provider is not offered on
 * this computer, the last model of the provider shown in its place.
 * @param {any} view `config::ConfigView`
 * @returns {string}
 */
export function applyConfig(view) {
  const v = view !== null && typeof view === 'object' ? view : {};
  const provider = typeof v.provider === 'string' ? v.provider : 'anthropic';
  const model = typeof v.model === 'string' ? v.model : '';
  tab.saved = { provider, model };
  tab.lastModels = {};
  if (v.last_models !== null && typeof v.last_models === 'object') {
    for (const [p, m] of Object.entries(v.last_models)) if (typeof m === 'string') tab.lastModels[p] = m;
  }
  const noteLanguage = /** @type {HTMLSelectElement} */ (byId('note-language'));
  noteLanguage.value = NOTE_LANGUAGES.includes(v.note_language) ? v.note_language : 'video';
  fillProviders(provider);
  showKeyMissing();
  return selectedProvider() === provider ? model : tab.lastModels[selectedProvider()] ?? '';
}

// ---- Submitting -------------------------------------------------------------

/**
 * The form's submit: queues the link for a distilled note with the chosen
 * provider and model, after the already-filed check and the provider's
 * consent. Runs under `runBusy`; a failure leaves the box as it was.
 */
export async function submitDistill() {
  const link = linkBox().value.trim();
  if (link === '') throw new Error(translate('link.paste_first'));
  const provider = selectedProvider();
  const model = chosenModel();
  if (model === '') throw new Error(translate('run.choose_model'));
  if (await checkFiled('distill', link)) return;
  if (await api.consentNeeded(provider)) {
    showConsent(provider);
    return;
  }
  hideConsent();
  await api.enqueueLink(link, provider, model);
  // The back end stored the pair with the row.
  tab.saved = { provider, model };
  tab.lastModels[provider] = model;
  linkBox().value = '';
  store(DRAFT_KEYS.distill, '');
  await refreshQueue(true);
}

/**
 * Connects the form, the selects and the cards (at start-up).
 * @param {() => void} modelsListed told after each model list
 * @param {() => void} consentGranted told once a provider has been allowed
 */
export function wireDistill(modelsListed, consentGranted) {
  tab.modelsListed = modelsListed;
  tab.consentGranted = consentGranted;
  const box = linkBox();
  box.value = load(DRAFT_KEYS.distill) ?? '';
  box.addEventListener('input', () => store(DRAFT_KEYS.distill, box.value));
  selectOnFocus(box);
  const distillButton = /** @type {HTMLButtonElement} */ (byId('distill-btn'));
  byId('add-form').addEventListener('submit', (e) => {
    e.preventDefault();
    void runBusy(distillButton, submitDistill, captureMsg());
  });

  providerSelect().addEventListener('change', () => {
    filterBox().value = '';
    // The old provider's models mean nothing for the new one: until its list
    // comes, neither the run line nor a Distill pairs them with it.
    modelSelect().replaceChildren();
    showCustomBox();
    showRunLine();
    hideConsent();
    void loadModels(tab.lastModels[selectedProvider()] ?? '');
  });
  modelSelect().addEventListener('change', () => {
    showCustomBox();
    if (modelSelect().value === CUSTOM) customBox().focus();
    void saveSelection();
  });
  filterBox().addEventListener('input', () => {
    const custom = modelSelect().value === CUSTOM;
    fillModels(custom ? '' : chosenModel());
    if (custom) {
      modelSelect().value = CUSTOM;
      showCustomBox();
    }
    void saveSelection();
  });
  customBox().addEventListener('change', () => void saveSelection());

  const noteLanguage = /** @type {HTMLSelectElement} */ (byId('note-language'));
  noteLanguage.addEventListener('change', async () => {
    try {
      await api.setNoteLanguage(noteLanguage.value);
      showRunLine();
    } catch (e) {
      showSaveFailed(e);
    }
  });

  const send = /** @type {HTMLButtonElement} */ (byId('consent-send'));
  send.addEventListener('click', () => {
    const provider = tab.consentProvider;
    if (provider === null) return;
    void runBusy(send, async () => {
      await api.grantAiConsent(provider);
      tab.consentGranted();
      hideConsent();
      await submitDistill();
    }, captureMsg());
  });
  byId('consent-cancel').addEventListener('click', () => {
    hideConsent();
    showMessage(captureMsg(), translate('consent.cancelled'), 'info');
  });

  const sample = /** @type {HTMLButtonElement} */ (byId('file-sample'));
  sample.addEventListener('click', async () => {
    if (await runBusy(sample, api.fileSampleNote, captureMsg())) showMessage(captureMsg(), translate('distill.sample_done'), 'ok');
  });
}
