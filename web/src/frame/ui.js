// The pieces every tab and panel shares: static texts, message lines, busy
// buttons and the friendly error lines.
import { el } from '../dom.js';
import { renderText, texts, translate } from '../i18n/page-texts.js';
import { findRefusal, friendlyRefusal } from '../refusal.js';
import { showPanel } from './panels.js';

/**
 * Row keys ("h:" or "l:" and the row id) whose error Details are open, kept
 * across redraws.
 * @type {Set<string>}
 */
const openDetails = new Set();

/** How long a button keeps its tick or cross after a run. */
export const MARK_MS = 1600;

/** Makes a catalog language current and tells the document. @param {string} code */
export function setLanguage(code) {
  const { lang, dir } = texts.setLanguage(code);
  document.documentElement.lang = lang;
  document.documentElement.dir = dir;
}

// The attributes that hold a catalog key, and what each keys.
const KEYED = /** @type {const} */ ([
  ['data-i18n-placeholder', 'placeholder'],
  ['data-i18n-title', 'title'],
  ['data-i18n-aria-label', 'aria-label'],
]);

/**
 * Fills every element that carries a catalog key, except inside `skip`:
 * lists that are drawn anew in the new language anyway, whose thousands of
 * rows a search of the whole document would cost more time than the rest
 * of the page.
 * @param {ReadonlySet<Element>} [skip]
 */
export function applyStaticTexts(skip = new Set()) {
  const walk = document.createTreeWalker(document.documentElement, NodeFilter.SHOW_ELEMENT,
    (node) => (skip.has(/** @type {Element} */ (node)) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT));
  /** @type {Element[]} */
  const keyed = [];
  for (let node = /** @type {Element | null} */ (walk.currentNode); node; node = /** @type {Element | null} */ (walk.nextNode())) {
    if (node.hasAttribute('data-i18n') || KEYED.some(([data]) => node?.hasAttribute(data))) keyed.push(node);
  }
  // Texts first, then attributes, each over the elements found before any
  // text replaced what it held.
  for (const node of keyed) {
    const key = node.getAttribute('data-i18n');
    if (key !== null) node.textContent = translate(key);
  }
  for (const [data, attr] of KEYED) {
    for (const node of keyed) {
      const key = node.getAttribute(data);
      if (key !== null) node.setAttribute(attr, translate(key));
    }
  }
}

/** Gives an element another catalog key and its text. @param {HTMLElement} node @param {string} key */
export function rekey(node, key) {
  node.dataset.i18n = key;
  node.textContent = translate(key);
}

/** A text with its first character upper-cased by the rules of the document's language. @param {string} text */
export function upperFirst(text) {
  const first = String.fromCodePoint(/** @type {number} */ (text.codePointAt(0)));
  return first.toLocaleUpperCase(document.documentElement.lang || undefined) + text.slice(first.length);
}

/**
 * Shows one text in a message line; the empty text clears it.
 * @param {HTMLElement} line
 * @param {string} text
 * @param {'info' | 'ok' | 'err'} [kind]
 */
export function showMessage(line, text, kind = 'info') {
  const shown = kind === 'err' && text !== '' ? upperFirst(text) : text;
  delete line.dataset.refusalProvider;
  line.textContent = shown;
  line.classList.remove('msg-ok', 'msg-err', 'msg-info');
  if (shown !== '') line.classList.add(`msg-${kind}`);
}

/**
 * Tells assistive technology that a `details` element's summary opens and
 * closes it, and whether it is open: the window's engine gives a bare summary
 * no role, no state and no action. Call it once its `open` is set; a toggle
 * keeps the state in step.
 * @param {HTMLDetailsElement} details
 * @returns {HTMLDetailsElement}
 */
export function tellExpanded(details) {
  const summary = details.querySelector(':scope > summary');
  if (!summary) return details;
  const tell = () => summary.setAttribute('aria-expanded', details.open ? 'true' : 'false');
  summary.setAttribute('role', 'button');
  tell();
  details.addEventListener('toggle', tell);
  return details;
}

/**
 * What follows a friendly error: the link to the keys tab when offered, and
 * the whole error behind a Details disclosure (kept open across redraws when
 * a remember key is given).
 * @param {unknown} error
 * @param {boolean} keysLink
 * @param {string} [remember]
 * @returns {HTMLElement[]}
 */
export function errorExtras(error, keysLink, remember) {
  const out = [];
  if (keysLink) {
    out.push(el('button', { type: 'button', class: 'link fail-fix', text: translate('err.open_keys'), on: { click: () => showPanel('keys') } }));
  }
  const details = el('details', { class: 'fail-details' }, el('summary', { text: translate('err.details') }), el('div', { text: renderText(error) }));
  if (remember !== undefined) {
    details.open = openDetails.has(remember);
    details.addEventListener('toggle', () => {
      if (details.open) openDetails.add(remember);
      else openDetails.delete(remember);
    });
  }
  out.push(tellExpanded(details));
  return out;
}

/**
 * Shows a failure in a message line: a provider refusal as its friendly
 * text (marked with the provider, with its extras), anything else rendered.
 * @param {HTMLElement} line
 * @param {unknown} error
 */
export function showError(line, error) {
  const refusal = findRefusal(texts, error);
  if (!refusal) {
    showMessage(line, renderText(error), 'err');
    return;
  }
  const friendly = friendlyRefusal(texts, refusal);
  showMessage(line, friendly.text, 'err');
  line.dataset.refusalProvider = refusal.provider;
  line.append(...errorExtras(error, friendly.keysLink));
}

/** Whether a button's action is running (it then refuses another run). @param {HTMLElement} button */
export function isBusy(button) {
  return button.classList.contains('busy');
}

/** @type {WeakMap<HTMLElement, ReturnType<typeof setTimeout>>} */
const markTimers = new WeakMap();

/**
 * Runs an action behind a button: a spinner while it runs, then a tick or a
 * cross for a moment. A busy button refuses a second run. Never fails: a
 * failure shows in the message line when one is given. Answers whether the
 * action ran and succeeded; a caller that reports success in the same line
 * does so after this has returned, since a success clears the line.
 * @param {HTMLButtonElement} button
 * @param {() => unknown} action
 * @param {HTMLElement} [line]
 * @returns {Promise<boolean>}
 */
export async function runBusy(button, action, line) {
  if (isBusy(button)) return false;
  clearTimeout(markTimers.get(button));
  button.classList.remove('ok', 'err');
  button.classList.add('busy');
  button.disabled = true;
  let succeeded = false;
  try {
    await action();
    succeeded = true;
    button.classList.add('ok');
    if (line) showMessage(line, '');
  } catch (e) {
    button.classList.add('err');
    if (line) showError(line, e instanceof Error ? e.message : e);
  } finally {
    button.classList.remove('busy');
    button.disabled = false;
    markTimers.set(button, setTimeout(() => button.classList.remove('ok', 'err'), MARK_MS));
  }
  return succeeded;
}

/**
 * A link box selects its whole text when focused, and the release of the
 * focusing click does not undo that.
 * @param {HTMLInputElement} box
 */
export function selectOnFocus(box) {
  let focusingClick = false;
  box.addEventListener('pointerdown', () => {
    focusingClick = document.activeElement !== box;
  });
  box.addEventListener('focus', () => box.select());
  box.addEventListener('mouseup', (e) => {
    if (focusingClick && box.value !== '') e.preventDefault();
    focusingClick = false;
  });
  box.addEventListener('blur', () => {
    focusingClick = false;
  });
}
