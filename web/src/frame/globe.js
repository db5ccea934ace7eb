// The interface-language menu behind the globe button, and the same entries
// in the Settings select.
import { all, byId, el } from '../dom.js';
import { languageEntries, systemLanguage } from '../i18n/language.js';
import { texts, translate } from '../i18n/page-texts.js';
import { state } from '../state.js';

/** What following the system gives now. */
export function followedLanguage() {
  return systemLanguage(texts.codes(), state.systemLanguages, navigator.languages ?? [], navigator.language ?? 'en');
}

/** Fills the globe menu and the Settings select from the catalogs. */
export function buildLanguageLists() {
  const follow = translate('language.follow_system', { language: texts.nativeName(followedLanguage()) });
  const entries = languageEntries(texts.codes(), state.storedChoice, (c) => texts.nativeName(c), follow);
  const select = /** @type {HTMLSelectElement} */ (byId('ui-language'));
  select.replaceChildren(...entries.map((e) => {
    const option = el('option', { text: e.label, attrs: e.lang ? { lang: e.lang } : {} });
    option.value = e.code;
    option.selected = e.checked;
    return option;
  }));
  byId('globe-menu').replaceChildren(...entries.map((e) => el('button', {
    type: 'button',
    class: 'globe-item',
    attrs: { role: 'menuitemradio', 'aria-checked': e.checked ? 'true' : 'false', ...(e.lang ? { lang: e.lang } : {}) },
    data: { code: e.code },
  }, el('span', { class: 'globe-tick', text: '\u2713', attrs: { 'aria-hidden': 'true' } }), el('span', { text: e.label }))));
}

/**
 * Connects the globe button, its menu and the Settings select.
 * @param {(code: string) => void} choose
 */
export function wireGlobe(choose) {
  const button = byId('globe-toggle');
  const menu = byId('globe-menu');
  const items = () => all('.globe-item', menu);
  const open = () => {
    menu.hidden = false;
    keepInside(menu);
    button.setAttribute('aria-expanded', 'true');
    // The button's tooltip would show over the menu and hide its first entry;
    // while the menu is open the button has none (its name stays).
    button.removeAttribute('title');
    const list = items();
    (list.find((i) => i.getAttribute('aria-checked') === 'true') ?? list[0])?.focus();
  };
  /** @param {boolean} focusButton */
  const close = (focusButton) => {
    menu.hidden = true;
    button.setAttribute('aria-expanded', 'false');
    button.title = translate(button.dataset.i18nTitle ?? '');
    if (focusButton) button.focus();
  };
  button.addEventListener('click', () => (menu.hidden ? open() : close(true)));
  document.addEventListener('click', (e) => {
    if (!menu.hidden && !(/** @type {Element} */ (e.target)).closest?.('.globe-wrap')) close(false);
  });
  menu.addEventListener('click', (e) => {
    const item = /** @type {HTMLElement | null} */ ((/** @type {Element} */ (e.target)).closest('.globe-item'));
    if (!item) return;
    close(true);
    choose(item.dataset.code ?? '');
  });
  // The entry under the pointer takes the focus: the entry with the focus is
  // the one drawn highlighted, for the pointer and the keys alike.
  menu.addEventListener('mousemove', (e) => {
    const item = /** @type {HTMLElement | null} */ ((/** @type {Element} */ (e.target)).closest('.globe-item'));
    if (item && item !== document.activeElement) item.focus();
  });
  menu.addEventListener('keydown', (e) => {
    const list = items();
    const at = list.indexOf(/** @type {HTMLElement} */ (document.activeElement));
    /** @param {number} i */
    const go = (i) => list[(i + list.length) % list.length]?.focus();
    switch (e.key) {
      case 'Escape': close(true); break;
      case 'Tab': close(false); return;
      case 'ArrowDown': go(at + 1); break;
      case 'ArrowUp': go(at < 0 ? -1 : at - 1); break;
      case 'Home': go(0); break;
      case 'End': go(list.length - 1); break;
      default: return;
    }
    e.preventDefault();
  });
  const select = /** @type {HTMLSelectElement} */ (byId('ui-language'));
  select.addEventListener('change', () => choose(select.value));
}

/**
 * Moves an open menu sideways as far as it needs to lie wholly inside the
 * window: hung from its button's end side, it would run past the edge of a
 * narrow window where the button sits near that edge.
 * @param {HTMLElement} menu
 */
function keepInside(menu) {
  menu.style.translate = '';
  const edge = 8;
  const box = menu.getBoundingClientRect();
  const right = document.documentElement.clientWidth - edge;
  const shift = box.right > right ? right - box.right : box.left < edge ? edge - box.left : 0;
  if (shift !== 0) menu.style.translate = `${shift}px 0`;
}
