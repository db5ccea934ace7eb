// History's rows in parts. History can hold thousands of rows, and in the
// window's engine any change in a long list (a countdown's tick, a line of
// search hits above it) costs the layout and paint of every row in it: 30 ms
// and more with 10,000 rows. So History keeps its rows in parts of
// PART_ROWS, each an item of the list that the engine lays out and paints
// only while it is near the view (`.rows-part`); the rows are the same
// `li.item`, in the same order, and each is a list item of History to
// assistive technology (the parts and their inner lists have no role).
//
// A part that is not laid out takes the height given to it. A guess there
// puts End mid-list and makes the scroll bar lie, so every part is given its
// measured height: taken by the engine while it is near the view, and by a
// measuring pass (in the background while History shows and the person
// leaves the page alone, and at once for the rows a key is about to bring
// into view) for the others. The parts are
// counted from the oldest row, so a new row at the top changes the first part
// alone and every other measure stays true. While a measure above the view
// changes a part's height, the view keeps its rows where they were.
import { currentPanel } from '../frame/panels.js';
import { el } from '../dom.js';

const PART_ROWS = 100;
/** About the height of a row with its gap, until a part has been measured. */
const ROW_GUESS_PX = 135;

/** How long one background pass may measure before it yields to the page,
 * and how long the page then has before the next: a part takes the window's
 * engine some 50 ms to lay out, so a pass is often one part, and the gap
 * keeps scrolling and keys answered meanwhile. */
const PASS_BUDGET_MS = 8;
const PASS_GAP_MS = 50;
/** No pass runs until the person has left the page alone this long. */
const QUIET_MS = 1000;
/** When the person last pressed a key or a button, or turned the wheel. */
let lastInput = -Infinity;

/**
 * What is known of each part's height: measured (`at` is the list's width
 * then), or only given (`at` null); `rows` is how many rows it held.
 * @type {WeakMap<HTMLElement, {height: number, at: number | null, rows: number}>}
 */
const sizes = new WeakMap();

/** The list of History, once wired. @type {HTMLElement | null} */
let history = null;
/** Its width as last laid out; 0 while History does not show. */
let listWidth = 0;
let passPending = false;

/**
 * Puts exactly `nodes` into History's parts, PART_ROWS in each counted from
 * the oldest row (the first part holds what is left), in order. Parts come
 * and go at the top, so every other part keeps its element and its rows.
 * @param {HTMLElement} list
 * @param {HTMLElement[]} nodes
 * @param {(list: HTMLElement, before: HTMLElement[], nodes: HTMLElement[]) => void} place puts
 *   exactly `nodes` into one list that shows `before`
 */
export function placeInParts(list, nodes, place) {
  const count = Math.ceil(nodes.length / PART_ROWS);
  while (list.childElementCount > count) /** @type {Element} */ (list.firstElementChild).remove();
  while (list.childElementCount < count) {
    list.prepend(el('li', { class: 'rows-part', attrs: { role: 'none' } }, el('ul', { class: 'rows', attrs: { role: 'none' } })));
  }
  const parts = /** @type {HTMLElement[]} */ ([...list.children]);
  const guess = rowGuess();
  let changed = false;
  for (let i = 0; i < count; i++) {
    const part = parts[i];
    const inner = /** @type {HTMLElement} */ (part.firstElementChild);
    const rows = slice(nodes, i, count);
    const was = /** @type {HTMLElement[]} */ ([...inner.children]);
    if (rows.length === was.length && rows.every((node, k) => node === was[k])) continue;
    place(inner, was, rows);
    // The height it had goes on standing for it, give or take the rows it
    // gained or lost, until it is measured again.
    const known = sizes.get(part);
    const height = (known?.height ?? 0) + (rows.length - (known?.rows ?? 0)) * guess;
    sizes.set(part, { height: Math.max(0, height), at: null, rows: rows.length });
    changed = true;
  }
  for (const part of parts.slice(0, count)) giveHeight(part);
  if (changed) measureLater();
}

/**
 * The rows of part `i` of `count`, counted from the end of `nodes`.
 * @param {HTMLElement[]} nodes
 * @param {number} i
 * @param {number} count
 */
function slice(nodes, i, count) {
  const end = nodes.length - (count - 1 - i) * PART_ROWS;
  return nodes.slice(i === 0 ? 0 : end - PART_ROWS, end);
}

/** The height of a row as measured so far, with its gap. */
function rowGuess() {
  let height = 0;
  let rows = 0;
  for (const part of parts()) {
    const size = sizes.get(part);
    if (!size || size.at === null) continue;
    height += size.height;
    rows += size.rows;
  }
  return rows > 0 ? height / rows : ROW_GUESS_PX;
}

/** @returns {HTMLElement[]} */
function parts() {
  return history ? /** @type {HTMLElement[]} */ ([...history.children]) : [];
}

/** The height each part was last given (its style writes it rounded). @type {WeakMap<HTMLElement, number>} */
const given = new WeakMap();

/** Gives a part the height known for it, for while it is not laid out. @param {HTMLElement} part */
function giveHeight(part) {
  const size = sizes.get(part);
  if (!size || given.get(part) === size.height) return;
  given.set(part, size.height);
  part.style.containIntrinsicSize = `0px ${size.height}px`;
}

/** Whether a part's height is measured at the list's width. @param {HTMLElement} part */
function measured(part) {
  const at = sizes.get(part)?.at;
  return at !== null && at !== undefined && at === listWidth;
}

/**
 * Measures parts: each is laid out once, its height taken and given to it.
 * Parts above the view change height without moving the rows in view.
 * @param {HTMLElement[]} which
 */
function measure(which) {
  if (which.length === 0) return;
  const anchor = parts().find((part) => part.getBoundingClientRect().bottom > 0);
  const top = anchor?.getBoundingClientRect().top ?? 0;
  for (const part of which) {
    part.style.contentVisibility = 'visible';
    const height = /** @type {HTMLElement} */ (part.firstElementChild).getBoundingClientRect().height;
    part.style.contentVisibility = '';
    sizes.set(part, { height, at: listWidth, rows: part.firstElementChild?.childElementCount ?? 0 });
    giveHeight(part);
  }
  if (anchor) window.scrollBy(0, anchor.getBoundingClientRect().top - top);
}

/**
 * Measures what is left in the background, a little at a time, while History shows.
 * @param {number} [gap] how long to wait before the pass
 */
function measureLater(gap = 0) {
  if (passPending || listWidth === 0) return;
  passPending = true;
  setTimeout(() => {
    passPending = false;
    if (listWidth === 0) return;
    const start = performance.now();
    if (start - lastInput < QUIET_MS) {
      measureLater(QUIET_MS - (start - lastInput));
      return;
    }
    for (const part of parts()) {
      if (measured(part)) continue;
      if (performance.now() - start > PASS_BUDGET_MS) {
        measureLater(PASS_GAP_MS);
        return;
      }
      measure([part]);
    }
  }, gap);
}

// The keys that move through the page by a screen or to its ends. While
// History shows, the page moves for them itself: the parts the key brings
// near the view are measured first, then the view goes there at once. The
// engine's own move is animated, and parts laid out on its way (never
// measured) change height under it, so it stops short of the row the key
// names.
const KEYS = new Set(['End', 'Home', 'PageUp', 'PageDown']);

/**
 * How far Page Up and Page Down move: a screen less an overlap, as the
 * engine moves for them.
 * @param {number} view
 */
const pageStep = (view) => Math.max(view * 0.875, view - 40);

/** @param {KeyboardEvent} e */
function onKey(e) {
  if (!KEYS.has(e.key) || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
  if (currentPanel() !== 'history' || !history) return;
  // Read now: a key pressed as History opens comes before the list's
  // width is reported, and the report then finds nothing new, so the
  // background pass starts from here.
  const width = history.getBoundingClientRect().width;
  if (width !== listWidth) {
    listWidth = width;
    measureLater();
  }
  if (listWidth === 0) return;
  const target = /** @type {HTMLElement | null} */ (e.target instanceof HTMLElement ? e.target : null);
  if (target && (target.isContentEditable || target.closest('input, textarea, select, [role="listbox"], [role="menu"]'))) return;
  e.preventDefault();
  const view = window.innerHeight;
  const all = parts();
  if (e.key === 'End' || e.key === 'Home') {
    // The parts from that end until three screens are covered.
    const order = e.key === 'End' ? [...all].reverse() : all;
    let covered = 0;
    const which = [];
    for (const part of order) {
      if (covered > 3 * view) break;
      if (!measured(part)) which.push(part);
      covered += part.getBoundingClientRect().height;
    }
    measure(which);
    window.scrollTo({ top: e.key === 'End' ? document.documentElement.scrollHeight : 0, behavior: 'instant' });
    return;
  }
  // The screen the key leads to, with a screen's margin on either side, in
  // the page's coordinates as they are now.
  const step = e.key === 'PageDown' ? pageStep(view) : -pageStep(view);
  const from = window.scrollY + step - view;
  const to = window.scrollY + step + 2 * view;
  measure(all.filter((part) => {
    const r = part.getBoundingClientRect();
    return !measured(part) && r.bottom + window.scrollY >= from && r.top + window.scrollY <= to;
  }));
  window.scrollBy({ top: step, behavior: 'instant' });
}

/**
 * Watches History's list: its width (a new width gives rows new heights;
 * none means History does not show), the heights of the parts the engine
 * lays out, and the keys that move through it.
 * @param {HTMLElement} list
 */
export function wireHistoryParts(list) {
  history = list;
  new ResizeObserver(() => {
    const width = list.getBoundingClientRect().width;
    if (width === listWidth) return;
    listWidth = width;
    measureLater();
  }).observe(list);
  // A part near the view is laid out: its height is its rows' own, whatever
  // it was given (a row's open Details, its "Show the rest").
  const laidOut = new ResizeObserver((entries) => {
    for (const entry of entries) {
      const part = /** @type {HTMLElement} */ (entry.target);
      const size = sizes.get(part);
      const { width, height } = entry.contentRect;
      // No width: History no longer shows. The height given (as the engine
      // rounds it): the part is not laid out.
      if (!size || width === 0 || Math.abs(height - (given.get(part) ?? -1)) < 1) continue;
      sizes.set(part, { height, at: listWidth, rows: part.firstElementChild?.childElementCount ?? 0 });
      giveHeight(part);
    }
  });
  new MutationObserver((records) => {
    for (const r of records) for (const node of r.addedNodes) laidOut.observe(/** @type {Element} */ (node));
  }).observe(list, { childList: true });
  document.addEventListener('keydown', onKey);
  for (const type of ['keydown', 'pointerdown', 'wheel']) {
    window.addEventListener(type, () => { lastInput = performance.now(); }, { capture: true, passive: true });
  }
}
