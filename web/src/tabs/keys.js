// The API keys tab: one row per provider of the catalogue, saying whether a
// key is stored, with one key box open at a time and a Forget that asks for
// a second click. A stored key never comes back to the page; a typed key
// lives only in its box until it is saved.
import * as api from '../api.js';
import { byId, el } from '../dom.js';
import { errorText, renderText, translate } from '../i18n/page-texts.js';
import { setKeyPresence, state } from '../state.js';
import { keyChanged } from '../queue/refresh.js';
import { runBusy, tellExpanded } from '../frame/ui.js';
import { chosenModel, loadModels, selectedProvider, showKeyMissing } from './distill.js';
import { keyState } from './key-state.js';

/** @typedef {import('../api.js').ProviderCard} ProviderCard */

/** How long Forget waits for its confirming click. */
const DISARM_MS = 10000;

/** The provider whose key box is open, or null. */
let editingProvider = /** @type {string | null} */ (null);
/** The provider whose Forget waits for its second click, or null. */
let armedForget = /** @type {string | null} */ (null);
/** @type {ReturnType<typeof setTimeout> | undefined} */
let disarmWait;

/** Cancels the pending disarm and forgets the armed provider. */
export function disarmForget() {
  clearTimeout(disarmWait);
  disarmWait = undefined;
  armedForget = null;
}

/** The open key box, if any. */
function openBox() {
  return /** @type {HTMLInputElement | null} */ (byId('keys').querySelector('.key-edit input'));
}

/**
 * How to get a key, or how to set the provider up when it needs none.
 * @param {ProviderCard} card
 */
function keyHelp(card) {
  const steps = Array.isArray(card.key_steps) ? card.key_steps : [];
  return tellExpanded(el('details', { class: 'key-help' },
    el('summary', { text: translate(card.needs_key ? 'keys.where' : 'keys.how') }),
    el('ol', { class: 'muted' }, ...steps.map((s) => el('li', { text: renderText(s) }))),
    card.key_url
      ? el('p', { class: 'muted key-url', text: translate(card.needs_key ? 'keys.key_page' : 'keys.download_page', { url: card.key_url }) })
      : null));
}

/**
 * One provider's row.
 * @param {ProviderCard} card
 */
function keyRow(card) {
  const label = renderText(card.label);
  const shown = keyState(card, state.keyPresence);
  const head = el('div', { class: 'item-head' },
    el('span', { class: 'item-title', text: label }),
    el('span', { class: shown.classes, text: translate(shown.key) }));
  const editing = editingProvider === card.id;
  if (card.needs_key) {
    const actions = el('div', { class: 'item-actions' },
      el('button', {
        type: 'button',
        text: translate(shown.set === true ? 'keys.change' : 'keys.add'),
        attrs: { 'aria-expanded': editing ? 'true' : 'false' },
        data: { action: 'edit' },
      }));
    if (shown.set === true) {
      const armed = armedForget === card.id;
      actions.append(el('button', {
        type: 'button',
        class: armed ? 'danger' : '',
        text: translate(armed ? 'keys.delete_for_good' : 'keys.forget'),
        title: translate('keys.forget_hint'),
        data: { action: 'forget' },
      }));
    }
    head.append(actions);
  }
  const row = el('li', { class: 'item key-row', data: { provider: card.id } }, head);
  if (editing) {
    const placeholder = translate('keys.paste_ph', { provider: label });
    row.append(
      el('form', { class: 'row key-edit' },
        el('input', { type: 'password', attrs: { autocomplete: 'off', spellcheck: 'false', placeholder, 'aria-label': placeholder } }),
        el('button', { type: 'submit', text: translate('keys.save'), data: { action: 'save' } })),
      el('p', { class: 'muted key-msg', attrs: { 'aria-live': 'polite' } }));
  }
  row.append(keyHelp(card));
  return row;
}

/**
 * Where the focus is in the list: a row's button or its key box.
 * @param {HTMLElement} list
 */
function focusInList(list) {
  const active = document.activeElement;
  if (!(active instanceof HTMLElement) || !list.contains(active)) return null;
  const provider = /** @type {HTMLElement | null} */ (active.closest('li.key-row'))?.dataset.provider;
  if (!provider) return null;
  return { provider, action: active instanceof HTMLInputElement ? 'box' : active.dataset.action ?? '' };
}

/**
 * Rebuilds the list. The open box holds `typed` (empty unless a redraw
 * carries a half-typed key over) and takes the focus when `openedNow`; else
 * the focus stays on the control it was on, drawn anew.
 * @param {{typed?: string, openedNow?: boolean}} [opts]
 */
function draw({ typed = '', openedNow = false } = {}) {
  const list = byId('keys');
  const was = focusInList(list);
  list.replaceChildren(...state.catalogue.map(keyRow));
  const box = openBox();
  if (box) box.value = typed;
  if (box && openedNow) {
    box.focus();
  } else if (was) {
    const row = state.catalogue.findIndex((c) => c.id === was.provider);
    const item = /** @type {HTMLElement | undefined} */ (list.children[row]);
    // A button that is gone (Save once saved, Forget once forgotten) hands
    // the focus to the row's add-or-change button.
    const target = was.action === 'box'
      ? item?.querySelector('.key-edit input')
      : item?.querySelector(`button[data-action="${was.action}"]`) ?? item?.querySelector('button[data-action="edit"]');
    /** @type {HTMLElement | null | undefined} */ (target)?.focus();
  }
}

/** Rebuilds the list from the catalogue, the stored keys and the tab's state. */
export function renderKeys() {
  draw();
}

/** Redraws the list in the current language, keeping a half-typed key. */
export function relabelKeys() {
  draw({ typed: openBox()?.value ?? '' });
}

/** Reads which keys are stored and redraws the list (each time the tab shows). */
export async function refreshKeys() {
  let answer;
  try {
    answer = await api.keyPresence();
  } catch (e) {
    byId('keys').replaceChildren(el('li', { class: 'msg-err', text: errorText(e) }));
    return;
  }
  setKeyPresence(answer);
  renderKeys();
  showKeyMissing();
}

/**
 * After a key change: the distill tab lists its models again when it has
 * this provider selected, keeping the model chosen there.
 * @param {string} provider
 */
function reloadDistillModels(provider) {
  if (selectedProvider() === provider) void loadModels(chosenModel());
}

/**
 * Add key / Change key: opens this row's box, or closes it when open.
 * @param {string} provider
 */
function toggleBox(provider) {
  editingProvider = editingProvider === provider ? null : provider;
  disarmForget();
  draw({ openedNow: editingProvider !== null });
}

/**
 * Forget: the first click arms it for 10 s, the second deletes the key.
 * @param {string} provider
 * @param {HTMLButtonElement} button
 */
function forget(provider, button) {
  if (armedForget !== provider) {
    disarmForget();
    armedForget = provider;
    // The wait ends without the user's doing: a key half typed in another
    // row stays in its box.
    disarmWait = setTimeout(() => {
      disarmForget();
      relabelKeys();
    }, DISARM_MS);
    renderKeys();
    return;
  }
  void runBusy(button, async () => {
    await api.forgetKey(provider);
    disarmForget();
    keyChanged(provider);
    await refreshKeys();
    reloadDistillModels(provider);
  });
}

/**
 * Save key: stores the box's text as typed (the back end trims it and
 * refuses a blank key); on failure the box keeps it.
 * @param {HTMLFormElement} form
 */
function save(form) {
  const row = /** @type {HTMLElement} */ (form.closest('li.key-row'));
  const provider = row.dataset.provider ?? '';
  const box = /** @type {HTMLInputElement} */ (form.querySelector('input'));
  const button = /** @type {HTMLButtonElement} */ (form.querySelector('button'));
  void runBusy(button, async () => {
    await api.setKey(provider, box.value);
    editingProvider = null;
    keyChanged(provider);
    await refreshKeys();
    reloadDistillModels(provider);
  }, /** @type {HTMLElement} */ (row.querySelector('.key-msg')));
}

/** Connects the list's buttons and key boxes (at start-up). */
export function wireKeys() {
  const list = byId('keys');
  list.addEventListener('click', (e) => {
    const button = /** @type {HTMLButtonElement | null} */ ((/** @type {Element} */ (e.target)).closest?.('button[data-action]'));
    const provider = /** @type {HTMLElement | null} */ (button?.closest('li.key-row'))?.dataset.provider;
    if (!button || !provider) return;
    if (button.dataset.action === 'edit') toggleBox(provider);
    else if (button.dataset.action === 'forget') forget(provider, button);
  });
  list.addEventListener('submit', (e) => {
    e.preventDefault();
    save(/** @type {HTMLFormElement} */ (e.target));
  });
}
