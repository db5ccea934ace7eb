// History's rows in parts. History can hold thousands of rows, and every row
// in the page costs the window's engine style, layout and memory whether it
// shows or not: a tab press styled all 10,000, a language change rebuilt
// them, and their elements made the page's heap, and so each collection of
// it, grow with the history. So History is a list of parts of PART_ROWS rows,
// and a part holds its rows only while it is near the view; the others are
// empty and stand at the height of their rows. The rows are the same
// `li.item`, in order, each a list item of History to assistive technology
// (the parts and their inner lists have no role) that says its place in the
// whole list.
//
// An empty part stands at the height measured when it last held its rows (at
// the same width and language), else at an estimate: the height measured
// for rows of the same shape (status, mode, and the lines it has). A part
// that scrolling brings near the view gains its rows over a few frames, those
// nearest the view first, the rest of it standing at their estimate
// meanwhile: building a hundred rows at once held the page for a third of a
// second. End, Home, Page Up and Page Down fill the parts they lead to whole
// before the view moves, so they land on the row they name. The parts are
// counted from the oldest row, so a new row at the top changes the first
// part alone. While a part above
// the view changes height, the view keeps its rows where they were.
import { currentPanel, whenShown } from '../frame/panels.js';
import { el } from '../dom.js';

/** @typedef {import('../api.js').Row} Row */

const PART_ROWS = 100;
/** About the height of a row with its gap, until a row has been measured. */
const ROW_GUESS_PX = 135;
/** Parts within this many screens of the view hold their rows; parts further
 * than KEEP_SCREENS give them up (between the two they keep what they have,
 * so scrolling to and fro does not build the same rows again). */
const NEAR_SCREENS = 1;
const KEEP_SCREENS = 4;
/** How long one frame may spend building the rows of parts that scrolling
 * brings near the view, their layout included; the rows in view are built
 * whatever it takes. */
const GROW_BUDGET_MS = 6;
/** What the engine takes to lay out a row just built, learnt from the rows
 * built so far: most of a new row's cost comes after the script that builds
 * it (about 1 ms a row in the window, where building it takes a fifth of that). */
let layoutPerRowMs = 0.5;

/**
 * Where History's rows come from: `element` gives a row's element (built
 * when it has none that is current), `forget` lets it go.
 * @typedef {{element: (row: Row) => HTMLElement, forget: (row: Row) => void}} RowSource
 */

/** @type {HTMLElement | null} */
let history = null;
/** @type {RowSource} */
let source = { element: () => el('li'), forget: () => {} };
/** Every row of History, newest first. @type {readonly Row[]} */
let allRows = [];
/** Its width as last laid out (0 before it first shows). */
let listWidth = 0;
/** Its width when it last showed: what its rows' heights were measured at. */
let shownWidth = 0;
/** Whether filled parts changed while History did not show. */
let stale = false;

/** Whether History shows. While it does not, nothing here reads its layout:
 * its panel keeps it laid out but skipped, and a read would lay it out. */
const shows = () => listWidth > 0 && currentPanel() === 'history';

/**
 * What each part holds: its rows (`at` is the place of the first in
 * History), which of them are in the page (`lo` to `hi`, a part built in
 * slices holds a stretch of them, the rest standing at their estimate), and
 * the height the part took when it last held rows (`key` the width and
 * language then), or null.
 * @typedef {{rows: Row[], at: number, lo: number, hi: number, height: number | null, key: string}} Part
 * @type {WeakMap<HTMLElement, Part>}
 */
const partOf = new WeakMap();

/** The heights measured for rows of each shape, at `shapesKey`. @type {Map<string, {sum: number, n: number}>} */
const shapes = new Map();
let shapesKey = '';
/** The gap between two rows, as last measured. */
let rowGap = 0;

/** What row heights depend on besides the rows: the width and the language. */
const layoutKey = () => `${shownWidth}|${document.documentElement.lang}`;

/**
 * The shape of a row: what fixes which lines it has.
 * @param {Row} row
 */
function shapeOf(row) {
  const words = row.status === 'done' && (row.source_words?.total ?? 0) > 0;
  return `${row.status}|${row.mode === 'captions' ? 'c' : 'd'}|${row.title ? 't' : ''}|${words ? 'w' : ''}|${row.last_error ? 'e' : ''}`;
}

/** @returns {HTMLElement[]} */
function parts() {
  return history ? /** @type {HTMLElement[]} */ ([...history.children]) : [];
}

/** @param {HTMLElement} part */
const inner = (part) => /** @type {HTMLElement} */ (part.firstElementChild);

/** Whether a part holds any of its rows in the page. @param {Part | undefined} info */
const filled = (info) => info !== undefined && info.hi > info.lo;
/** Whether it holds all of them. @param {Part | undefined} info */
const whole = (info) => info !== undefined && info.lo === 0 && info.hi === info.rows.length;

/**
 * Shows `rows` (History, newest first) in History's parts, PART_ROWS in each
 * counted from the oldest row (the first part holds what is left). Parts
 * come and go at the top; a part near the view gets its rows' elements from
 * `element`, which may hand back an older one of a row when it is short of
 * time. The parts far from the view stay empty.
 * @param {HTMLElement} list
 * @param {readonly Row[]} rows
 * @param {(row: Row) => HTMLElement} element
 * @param {(list: HTMLElement, before: HTMLElement[], nodes: HTMLElement[]) => void} place puts
 *   exactly `nodes` into one list that shows `before`
 */
export function placeInParts(list, rows, element, place) {
  const total = rows.length;
  const count = Math.ceil(total / PART_ROWS);
  /** Rows that left a part: let go unless another part now shows them. @type {Row[]} */
  const left = [];
  /** Filled parts whose rows changed. @type {HTMLElement[]} */
  const changed = [];
  keepingView(() => {
    while (list.childElementCount > count) {
      const part = /** @type {HTMLElement} */ (list.firstElementChild);
      empty(part);
      part.remove();
    }
    while (list.childElementCount < count) {
      list.prepend(el('li', { class: 'rows-part', attrs: { role: 'none' } }, el('ul', { class: 'rows', attrs: { role: 'none' } })));
    }
    const all = parts();
    allRows = rows;
    for (let i = 0; i < count; i++) {
      const part = all[i];
      const end = total - (count - 1 - i) * PART_ROWS;
      const start = i === 0 ? 0 : end - PART_ROWS;
      const slice = rows.slice(start, end);
      const known = partOf.get(part);
      const same = known !== undefined && known.rows.length === slice.length && slice.every((row, k) => row === known.rows[k]);
      const lo = Math.min(known?.lo ?? 0, slice.length);
      const info = same ? { ...known, at: start } : { rows: slice, at: start, lo, hi: Math.min(Math.max(known?.hi ?? 0, lo), slice.length), height: null, key: '' };
      if (known && !same) left.push(...known.rows);
      partOf.set(part, info);
      if (filled(info)) {
        if (fillWith(part, info, element, place)) changed.push(part);
      } else {
        standAt(part, info);
      }
    }
  });
  if (left.length > 0) {
    const shown = new Set(rowsInPage());
    for (const row of left) if (!shown.has(row)) source.forget(row);
  }
  if (!shows()) {
    stale ||= changed.length > 0;
    if (!parts().some((part) => filled(partOf.get(part)))) setTimeout(fillTop, 0);
    return;
  }
  // New rows, or rows in a new language: their heights are learnt again.
  if (shapesKey !== layoutKey() || changed.length > 0) relearn();
  growNearView();
}

/**
 * While History does not show and none of its parts holds rows: fills the
 * parts at its top, so that its showing has rows to show. Done in a task
 * of its own, after the draw that found it so.
 */
function fillTop() {
  if (shows() || parts().some((part) => filled(partOf.get(part)))) return;
  let covered = 0;
  for (const part of parts()) {
    const info = partOf.get(part);
    if (!info || covered >= 2 * window.innerHeight) break;
    info.lo = 0;
    info.hi = info.rows.length;
    fillWith(part, info, source.element, placeRows);
    covered += estimate(info);
  }
  stale = true;
}

/**
 * Puts the rows a part holds (`lo` to `hi`) in it. Returns whether any of
 * its elements changed.
 * @param {HTMLElement} part
 * @param {Part} info
 * @param {(row: Row) => HTMLElement} element
 * @param {(list: HTMLElement, before: HTMLElement[], nodes: HTMLElement[]) => void} place
 */
function fillWith(part, info, element, place) {
  const nodes = info.rows.slice(info.lo, info.hi).map((row, k) => numbered(element(row), info.lo + k, info));
  const before = /** @type {HTMLElement[]} */ ([...inner(part).children]);
  const changed = before.length !== nodes.length || nodes.some((node, k) => node !== before[k]);
  if (changed) place(inner(part), before, nodes);
  standAt(part, info);
  return changed;
}

/**
 * A row's element, saying its place in History.
 * @param {HTMLElement} node
 * @param {number} k the row's place in its part
 * @param {Part} info
 */
function numbered(node, k, info) {
  const at = String(info.at + k + 1);
  const size = String(allRows.length);
  if (node.getAttribute('aria-posinset') !== at) node.setAttribute('aria-posinset', at);
  if (node.getAttribute('aria-setsize') !== size) node.setAttribute('aria-setsize', size);
  return node;
}

/**
 * Empties a part: its rows leave the page, and it stands at their height.
 * @param {HTMLElement} part
 */
function empty(part) {
  const info = partOf.get(part);
  if (!info) return;
  if (filled(info) && shows()) {
    info.height = part.getBoundingClientRect().height;
    info.key = layoutKey();
  }
  info.lo = 0;
  info.hi = 0;
  inner(part).replaceChildren();
  for (const row of info.rows) source.forget(row);
  standAt(part, info);
}

/**
 * Gives a part the height of what it does not hold: an empty part its own
 * height as last measured, else its rows' estimate; a part that holds a
 * stretch of its rows the estimate of the rows above and below it, as room
 * before and after them.
 * @param {HTMLElement} part
 * @param {Part} info
 */
function standAt(part, info) {
  const set = (/** @type {HTMLElement} */ node, /** @type {'height' | 'paddingTop' | 'paddingBottom'} */ what, /** @type {number} */ px) => {
    const text = px > 0 ? `${px}px` : '';
    if (node.style[what] !== text) node.style[what] = text;
  };
  const list = inner(part);
  if (!filled(info)) {
    set(part, 'height', info.height !== null && info.key === layoutKey() ? info.height : estimate(info));
    set(list, 'paddingTop', 0);
    set(list, 'paddingBottom', 0);
    return;
  }
  set(part, 'height', 0);
  set(list, 'paddingTop', pitches(info.rows, 0, info.lo));
  set(list, 'paddingBottom', pitches(info.rows, info.hi, info.rows.length));
}

/** @param {Part} info */
function estimate(info) {
  return Math.max(0, pitches(info.rows, 0, info.rows.length) - rowGap);
}

/**
 * The estimated height of `rows[from]` to `rows[to - 1]`, each with the gap
 * after it.
 * @param {Row[]} rows
 * @param {number} from
 * @param {number} to
 */
function pitches(rows, from, to) {
  if (from >= to) return 0;
  if (shapesKey !== layoutKey()) return (to - from) * ROW_GUESS_PX;
  let height = 0;
  for (let k = from; k < to; k++) height += pitch(rows[k]);
  return height;
}

/** The estimated height of a row with the gap after it. @param {Row} row */
function pitch(row) {
  const s = shapes.get(shapeOf(row));
  if (s) return s.sum / s.n;
  let all = { sum: 0, n: 0 };
  for (const t of shapes.values()) all = { sum: all.sum + t.sum, n: all.n + t.n };
  return all.n > 0 ? all.sum / all.n : ROW_GUESS_PX;
}

/**
 * Learns the height of each shape of row from the rows a part holds (those
 * from `from` to `to`, of all it holds): a row's height with the gap that
 * follows it.
 * @param {HTMLElement} part
 * @param {Part} info
 * @param {number} [from]
 * @param {number} [to]
 */
function learn(part, info, from = info.lo, to = info.hi) {
  const key = layoutKey();
  if (shapesKey !== key) {
    shapes.clear();
    shapesKey = key;
  }
  const nodes = /** @type {HTMLElement[]} */ ([...inner(part).children]);
  if (nodes.length !== info.hi - info.lo || from >= to) return;
  const boxes = nodes.map((node) => node.getBoundingClientRect());
  // The gap between two rows, which the last row of a part is given too: a
  // part's estimate is its rows' less one gap.
  if (nodes.length > 1) rowGap = boxes[1].top - boxes[0].bottom;
  for (let k = from - info.lo; k < to - info.lo; k++) {
    const box = boxes[k];
    const pitch = k + 1 < boxes.length ? boxes[k + 1].top - box.top : box.height + rowGap;
    const shape = shapeOf(info.rows[info.lo + k]);
    const s = shapes.get(shape) ?? { sum: 0, n: 0 };
    shapes.set(shape, { sum: s.sum + pitch, n: s.n + 1 });
  }
}

/**
 * Runs `change` and then moves the page so that the first row in view (or
 * its part, where the part holds no rows) stands where it stood. A row drawn
 * anew meanwhile is found by its key. While the list's top is in view,
 * nothing of it is above the view, and it grows downwards as any list.
 * @param {() => void} change
 */
function keepingView(change) {
  if (!shows() || !history || history.getBoundingClientRect().top >= 0) {
    change();
    return;
  }
  const part = parts().find((p) => p.getBoundingClientRect().bottom > 0);
  const row = /** @type {HTMLElement | undefined} */ (part && [...inner(part).children].find((r) => r.getBoundingClientRect().bottom > 0));
  const key = row?.dataset.key;
  const top = (row ?? part)?.getBoundingClientRect().top ?? 0;
  change();
  const now = key ? history.querySelector(`li[data-key="${CSS.escape(key)}"]`) : part;
  if (!now?.isConnected) return;
  const moved = now.getBoundingClientRect().top - top;
  if (Math.abs(moved) >= 0.5) window.scrollBy({ left: 0, top: moved, behavior: 'instant' });
}

/**
 * Fills `which` (parts, in order), learns the heights of their rows, and
 * gives every empty part its estimate anew.
 * @param {HTMLElement[]} which
 */
function fill(which) {
  if (which.length === 0) return;
  keepingView(() => {
    /** @type {[HTMLElement, Part, number, number][]} */
    const had = [];
    for (const part of which) {
      const info = partOf.get(part);
      if (!info || whole(info)) continue;
      had.push([part, info, info.lo, info.hi]);
      info.lo = 0;
      info.hi = info.rows.length;
      fillWith(part, info, source.element, placeRows);
    }
    // Only the rows new to the page are learnt: those it held were.
    for (const [part, info, lo, hi] of had) {
      if (lo < hi) {
        learn(part, info, 0, lo);
        learn(part, info, hi, info.rows.length);
      } else {
        learn(part, info);
      }
    }
    standAll();
  });
}

/** Gives every part that does not hold all its rows its height anew. */
function standAll() {
  for (const part of parts()) {
    const info = partOf.get(part);
    if (info && !whole(info)) standAt(part, info);
  }
}

/** Whether a frame is asked to build more of the parts near the view. */
let growing = false;

/**
 * Builds, within the frame's budget, rows that the parts near the view do
 * not hold yet, those nearest the view first; a part gains them at the end
 * that faces the view (a part the view is in, from the row at the view's
 * top). The rows in view are built whatever it takes. The next frame is
 * asked to build the rest, so scrolling into a part never waits for all of
 * its rows.
 * @param {HTMLElement[]} near the parts near the view that lack rows
 */
function grow(near) {
  if (near.length === 0) return;
  const start = performance.now();
  const view = window.innerHeight;
  // How far a stretch from `top` to `bottom` (in the view's coordinates) is from the view.
  const away = (/** @type {number} */ top, /** @type {number} */ bottom) => (bottom <= 0 ? -bottom : top >= view ? top - view : 0);
  const nearest = near.map((part) => {
    const r = part.getBoundingClientRect();
    return { part, by: away(r.top, r.bottom) };
  }).sort((a, b) => a.by - b.by).map((p) => p.part);
  keepingView(() => {
    /** @type {[HTMLElement, Part, number, number][]} */
    const grown = [];
    let built = 0;
    for (const part of nearest) {
      const info = partOf.get(part);
      if (!info || whole(info)) continue;
      const { rows } = info;
      const r = part.getBoundingClientRect();
      if (!filled(info)) {
        let k = 0;
        if (r.bottom <= view && r.top < 0) {
          k = rows.length;
        } else if (r.top < 0) {
          for (let y = r.top; k < rows.length && y + pitch(rows[k]) <= 0; k++) y += pitch(rows[k]);
        }
        info.lo = k;
        info.hi = k;
      }
      const list = inner(part);
      const first = /** @type {HTMLElement | null} */ (list.firstElementChild);
      const last = /** @type {HTMLElement | null} */ (list.lastElementChild);
      // Where the stretch of rows it holds begins, and the row after it would.
      let above = first && filled(info) ? first.getBoundingClientRect().top : r.top + pitches(rows, 0, info.lo);
      let below = last && filled(info) ? last.getBoundingClientRect().bottom + rowGap : above;
      const lo = info.lo;
      const hi = info.hi;
      /** @type {HTMLElement[]} */
      const up = [];
      /** @type {HTMLElement[]} */
      const down = [];
      while (info.lo > 0 || info.hi < rows.length) {
        const pUp = info.lo > 0 ? pitch(rows[info.lo - 1]) : 0;
        const pDown = info.hi < rows.length ? pitch(rows[info.hi]) : 0;
        const toUp = info.lo > 0 ? away(above - pUp, above) : Infinity;
        const toDown = info.hi < rows.length ? away(below, below + pDown) : Infinity;
        if (Math.min(toUp, toDown) > 0 && performance.now() - start + built * layoutPerRowMs >= GROW_BUDGET_MS) break;
        built++;
        if (toDown <= toUp) {
          down.push(numbered(source.element(rows[info.hi]), info.hi, info));
          info.hi++;
          below += pDown;
        } else {
          info.lo--;
          up.push(numbered(source.element(rows[info.lo]), info.lo, info));
          above -= pUp;
        }
      }
      list.prepend(...up.reverse());
      list.append(...down);
      standAt(part, info);
      grown.push([part, info, lo, hi]);
    }
    // Reading the new rows' heights lays them out: its time is theirs.
    const measuring = performance.now();
    for (const [part, info, lo, hi] of grown) {
      learn(part, info, info.lo, lo);
      learn(part, info, hi, info.hi);
    }
    if (built > 0) layoutPerRowMs = (layoutPerRowMs + (performance.now() - measuring) / built) / 2;
    for (const [part, info] of grown) standAt(part, info);
  });
  if (!growing && near.some((part) => !whole(partOf.get(part)))) {
    growing = true;
    requestAnimationFrame(() => {
      growing = false;
      growNearView();
    });
  }
}

/**
 * Puts exactly `nodes` into one part's list.
 * @param {HTMLElement} list
 * @param {HTMLElement[]} _before
 * @param {HTMLElement[]} nodes
 */
const placeRows = (list, _before, nodes) => list.replaceChildren(...nodes);

/**
 * Empties the parts far from the view, and gives back those near it that
 * lack rows. A part that holds the keyboard's focus keeps its rows.
 * @param {number} [from] the top of the stretch near the view, in the view's coordinates
 * @param {number} [to] its bottom
 */
function nearView(from = -NEAR_SCREENS * window.innerHeight, to = (1 + NEAR_SCREENS) * window.innerHeight) {
  if (!shows()) return [];
  const view = window.innerHeight;
  /** @type {HTMLElement[]} */
  const near = [];
  /** @type {HTMLElement[]} */
  const far = [];
  for (const part of parts()) {
    const info = partOf.get(part);
    if (!info) continue;
    const r = part.getBoundingClientRect();
    if (r.bottom >= from && r.top <= to) {
      if (!whole(info)) near.push(part);
    } else if (filled(info) && (r.bottom < -KEEP_SCREENS * view || r.top > (1 + KEEP_SCREENS) * view) && !part.contains(document.activeElement)) {
      far.push(part);
    }
  }
  if (far.length > 0) keepingView(() => far.forEach(empty));
  return near;
}

/** Builds rows near the view, a frame's worth now and the rest in the next frames. */
const growNearView = () => grow(nearView());

/** Learns the rows of every filled part anew (a new width or language). */
function relearn() {
  stale = false;
  const holding = parts().filter((part) => filled(partOf.get(part)));
  keepingView(() => {
    shapes.clear();
    shapesKey = '';
    for (const part of holding) learn(part, /** @type {Part} */ (partOf.get(part)));
    standAll();
  });
}

// The keys that move through the page by a screen or to its ends. While
// History shows, the page moves for them itself: the parts the key leads to
// are filled first, then the view goes there at once. The engine's own move
// is animated, and parts filled on its way change height under it, so it
// would stop short of the row the key names.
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
  if (!shows()) return;
  const target = /** @type {HTMLElement | null} */ (e.target instanceof HTMLElement ? e.target : null);
  if (target && (target.isContentEditable || target.closest('input, textarea, select, [role="listbox"], [role="menu"]'))) return;
  e.preventDefault();
  const view = window.innerHeight;
  if (e.key === 'End' || e.key === 'Home') {
    // The parts at that end until three screens are covered.
    const order = e.key === 'End' ? parts().reverse() : parts();
    let covered = 0;
    const which = [];
    for (const part of order) {
      if (covered > 3 * view) break;
      which.push(part);
      covered += part.getBoundingClientRect().height;
    }
    fill(e.key === 'End' ? which.reverse() : which);
    window.scrollTo({ left: 0, top: e.key === 'End' ? document.documentElement.scrollHeight : 0, behavior: 'instant' });
    return;
  }
  // The screen the key leads to, with a screen's margin on either side.
  const step = e.key === 'PageDown' ? pageStep(view) : -pageStep(view);
  fill(nearView(step - view, step + 2 * view));
  window.scrollBy({ left: 0, top: step, behavior: 'instant' });
}

/**
 * Watches History's list: its width (a new width gives rows new heights;
 * none means History does not show), the scrolling that brings parts near
 * the view, the language, and the keys that move through it.
 * @param {HTMLElement} list
 * @param {RowSource} rows
 */
export function wireHistoryParts(list, rows) {
  history = list;
  source = rows;
  // History laid out at a width: a new width, or History shown again (the
  // view may be elsewhere and its rows may have changed meanwhile). Heights
  // are learnt again where the width, the language or the rows changed.
  const laidOutAt = (/** @type {number} */ width) => {
    listWidth = width;
    if (!shows()) return;
    shownWidth = width;
    if (stale || shapesKey !== layoutKey()) relearn();
    growNearView();
  };
  // Called before the frame is painted: rows put in here show in it.
  new ResizeObserver(() => {
    const width = list.getBoundingClientRect().width;
    if (width !== listWidth) laidOutAt(width);
  }).observe(list);
  whenShown('history', () => laidOutAt(list.getBoundingClientRect().width));
  // A frame already asked for runs after this frame's scroll events and
  // grows the parts then: growing here too would build twice a frame.
  window.addEventListener('scroll', () => growing || growNearView(), { passive: true });
  window.addEventListener('resize', growNearView, { passive: true });
  document.addEventListener('keydown', onKey);
}

/** The rows of the parts that hold theirs in the page. */
export function rowsInPage() {
  return parts().flatMap((part) => {
    const info = partOf.get(part);
    return info ? info.rows.slice(info.lo, info.hi) : [];
  });
}
