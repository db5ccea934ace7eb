// The distill tab. So far only the provider select and the model list that
// the local-model card needs; the form, the consent card, the model note and
// the run line come with the rest of the tab.
import { byId, el } from '../dom.js';
import { renderText } from '../i18n/page-texts.js';
import { invoke } from '../seam.js';
import { state } from '../state.js';
import { showLocalModelCard } from '../panels/local-model.js';

/** Connects the form, the selects and the cards (at start-up). */
export function wireDistill() {
  byId('provider').addEventListener('change', () => void loadModels(''));
}

/** The form's submit: queues the link for a distilled note. Runs under `runBusy`. */
export async function submitDistill() {}

/**
 * Takes the settings view read at start-up (saved provider and model, last
 * models, note language, key presence).
 * @param {unknown} view
 */
export function applyConfig(view) {
  const select = /** @type {HTMLSelectElement} */ (byId('provider'));
  select.replaceChildren(...state.catalogue.map((card) => {
    const option = el('option', { text: renderText(card.label) });
    option.value = card.id;
    return option;
  }));
  const saved = /** @type {{provider?: unknown} | null} */ (view)?.provider;
  if (typeof saved === 'string') select.value = saved;
}

/** Loads the selected provider's models, preferring `model`. @param {string} model */
export async function loadModels(model) {
  const provider = /** @type {HTMLSelectElement} */ (byId('provider')).value;
  if (provider === '') return;
  const list = await invoke('list_models', { provider, apiKey: null }).catch(() => null);
  const models = Array.isArray(list?.models) ? list.models : [];
  const select = /** @type {HTMLSelectElement} */ (byId('model'));
  select.replaceChildren(...models.map((/** @type {string} */ id) => {
    const option = el('option', { text: id });
    option.value = id;
    return option;
  }));
  const chosen = model || (typeof list?.default_model === 'string' ? list.default_model : '');
  select.value = chosen;
  showLocalModelCard(list);
  if (chosen !== '') await invoke('set_selection', { provider, model: chosen }).catch(() => {});
}

/** Redraws the line that says no key is stored for the chosen provider. */
export function showKeyMissing() {}

/** Redraws the run line, the model note and the model select's special entries. */
export function relabelDistill() {}
