// History's rows in parts. History can hold thousands of rows, and every row
// in the page costs the window's engine style, layout and memory whether it
// shows or not: a tab press styled all 10,000, a language change rebuilt
// them, and their elements made the page's heap, and so each collection of
// it, grow with the history. So History is a list of parts of PART_ROWS rows,
// and a part holds its rows only while it is near the view; the others are
// empty and stand at the height of their rows. The rows are the list's items,
// in order, each saying its place in the whole list; a part is a plain
// element around some of them, which assistive technology looks through.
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
// part alone. While a part above the view changes height, the view keeps its
// rows where they were.
import { el, placeChildren } from '../dom.js';
import { GROW_BUDGET_MS, KEEP_SCREENS, PART_ROWS, nearStretch } from './part-sizes.js';
import { RowHeights } from './row-heights.js';

/** @typedef {import('../api.js').Row} Row */

/**
 * Where History's rows come from: `element` gives a row's element (built
 * when it has none that is current), `forget` lets it go.
 * @typedef {{element: (row: Row) => HTMLElement, forget: (row: Row) => void}} RowSource
 */

/**
 * One part: its element; its rows, of which `at` is the place of the first in
 * History; the stretch of them in the page, `lo` to `hi` (a part that is
 * being built holds a stretch, the rest standing at their estimate); and the
 * height it took when it last held rows, measured at `key` (a width and a
 * language), or null.
 * @typedef {{node: HTMLElement, rows: Row[], at: number, lo: number, hi: number, measured: number | null, key: string}} Part
 */

/** Whether a part holds any of its rows in the page. @param {Part} part */
const filled = (part) => part.hi > part.lo;
/** Whether it holds all of them. @param {Part} part */
const whole = (part) => part.lo === 0 && part.hi === part.rows.length;

/**
 * How far a stretch from `top` to `bottom` (in the view's coordinates) is
 * from a view of height `view`; 0 when they meet.
 * @param {number} top
 * @param {number} bottom
 * @param {number} view
 */
const away = (top, bottom, view) => (bottom <= 0 ? -bottom : top >= view ? top - view : 0);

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

/**
 * History's list in parts. Its state is its own and changes through a few
 * steps: `show` (new rows), `laidOut` (a new width, or History shown),
 * `grow` (scrolling), `move` (a key); rows enter and leave a part only
 * through `hold`.
 */
export class HistoryParts {
  /** @type {Part[]} the parts, top (newest) first */
  parts = [];
  /** Every row of History, newest first. @type {readonly Row[]} */
  rows = [];
  /** The list's width as last laid out (0 before it first shows). */
  width = 0;
  /** Its width when it last showed: what its rows' heights were measured at. */
  shownWidth = 0;
  /** Whether filled parts changed while History did not show. */
  stale = false;
  heights = new RowHeights();
  /** Whether a frame is asked to build more of the parts near the view. */
  growing = false;
  /**
   * What the engine takes to lay out a row just built, learnt from the rows
   * built so far: most of a new row's cost comes after the script that
   * builds it (about 1 ms a row in the window, where building it takes a
   * fifth of that).
   */
  layoutPerRowMs = 0.5;

  /**
   * @param {HTMLElement} list History's list, which holds the parts
   * @param {RowSource} source
   * @param {() => boolean} current whether History is the panel shown
   */
  constructor(list, source, current) {
    this.list = list;
    this.source = source;
    this.current = current;
  }

  /** Whether History shows. While it does not, nothing here reads its
   * layout: its panel keeps it laid out but skipped, and a read would lay
   * it out. */
  shows() {
    return this.width > 0 && this.current();
  }

  /** What row heights depend on besides the rows: the width and the language. */
  layoutKey() {
    return `${this.shownWidth}|${document.documentElement.lang}`;
  }

  /** The rows of the parts that hold theirs in the page. */
  rowsInPage() {
    return this.parts.flatMap((part) => part.rows.slice(part.lo, part.hi));
  }

  /**
   * Shows `rows` (History, newest first) in parts of PART_ROWS counted from
   * the oldest row. Parts come and go at the top; a part that held rows holds
   * the same stretch of its new rows, the others stay empty.
   * @param {readonly Row[]} rows
   */
  show(rows) {
    const total = rows.length;
    const count = Math.ceil(total / PART_ROWS);
    /** Rows that left a part: let go unless another part now shows them. @type {Row[]} */
    const left = [];
    let changed = false;
    this.keepingView(() => {
      while (this.parts.length > count) {
        const part = /** @type {Part} */ (this.parts.shift());
        this.empty(part);
        part.node.remove();
      }
      while (this.parts.length < count) {
        const node = el('div', { class: 'rows-part', attrs: { role: 'none' } });
        this.list.prepend(node);
        this.parts.unshift({ node, rows: [], at: 0, lo: 0, hi: 0, measured: null, key: '' });
      }
      this.rows = rows;
      this.parts.forEach((part, i) => {
        const end = total - (count - 1 - i) * PART_ROWS;
        const at = i === 0 ? 0 : end - PART_ROWS;
        const slice = rows.slice(at, end);
        const same = part.rows.length === slice.length && slice.every((row, k) => row === part.rows[k]);
        if (!same) {
          left.push(...part.rows);
          Object.assign(part, { rows: slice, measured: null, key: '' });
        }
        part.at = at;
        const lo = Math.min(part.lo, slice.length);
        changed = this.hold(part, lo, Math.min(Math.max(part.hi, lo), slice.length)) || changed;
      });
    });
    if (left.length > 0) {
      const shown = new Set(this.rowsInPage());
      for (const row of left) if (!shown.has(row)) this.source.forget(row);
    }
    if (!this.shows()) {
      this.stale ||= changed;
      if (!this.parts.some(filled)) setTimeout(() => this.fillTop(), 0);
      return;
    }
    // New rows, or rows in a new language: their heights are learnt again.
    if (changed || this.heights.key !== this.layoutKey()) this.relearn();
    this.grow();
  }

  /**
   * The one way rows enter and leave a part: it holds exactly its rows `lo`
   * to `hi`, each saying its place in History, and stands at the height of
   * the rest. Answers whether any of its elements changed.
   * @param {Part} part
   * @param {number} lo
   * @param {number} hi
   */
  hold(part, lo, hi) {
    part.lo = lo;
    part.hi = hi;
    const size = String(this.rows.length);
    /** @type {HTMLElement[]} */
    const nodes = [];
    for (let k = lo; k < hi; k++) {
      const node = this.source.element(part.rows[k]);
      const at = String(part.at + k + 1);
      if (node.getAttribute('aria-posinset') !== at) node.setAttribute('aria-posinset', at);
      if (node.getAttribute('aria-setsize') !== size) node.setAttribute('aria-setsize', size);
      nodes.push(node);
    }
    const changed = placeChildren(part.node, nodes);
    this.stand(part);
    return changed;
  }

  /**
   * Empties a part, having measured it when it shows: its rows leave the
   * page and it stands at their height.
   * @param {Part} part
   */
  empty(part) {
    if (filled(part) && this.shows()) {
      part.measured = part.node.getBoundingClientRect().height;
      part.key = this.layoutKey();
    }
    this.hold(part, 0, 0);
    for (const row of part.rows) this.source.forget(row);
  }

  /**
   * Gives a part the height of what it does not hold: an empty part its own
   * height as last measured, else its rows' estimate; a part that holds a
   * stretch of its rows the estimate of the rows above and below it, as room
   * before and after them.
   * @param {Part} part
   */
  stand(part) {
    const key = this.layoutKey();
    const set = (/** @type {'height' | 'paddingTop' | 'paddingBottom'} */ what, /** @type {number} */ px) => {
      const text = px > 0 ? `${px}px` : '';
      if (part.node.style[what] !== text) part.node.style[what] = text;
    };
    if (!filled(part)) {
      set('height', part.measured !== null && part.key === key ? part.measured : this.heights.span(part.rows, 0, part.rows.length, key));
      set('paddingTop', 0);
      set('paddingBottom', 0);
      return;
    }
    set('height', 0);
    set('paddingTop', this.heights.span(part.rows, 0, part.lo, key));
    set('paddingBottom', this.heights.span(part.rows, part.hi, part.rows.length, key));
  }

  /** Gives every part that does not hold all its rows its height anew. */
  standAll() {
    for (const part of this.parts) if (!whole(part)) this.stand(part);
  }

  /**
   * Learns the heights of a part's rows `from` to `to` (of those it holds).
   * @param {Part} part
   * @param {number} [from]
   * @param {number} [to]
   */
  learn(part, from = part.lo, to = part.hi) {
    if (from >= to || part.node.childElementCount !== part.hi - part.lo) return;
    const nodes = /** @type {HTMLElement[]} */ ([...part.node.children]).slice(from - part.lo, to - part.lo);
    this.heights.learn(part.rows.slice(from, to), nodes, this.layoutKey());
  }

  /**
   * Learns the heights of the rows a part holds now that it did not hold
   * when it held its rows `lo` to `hi` (all it holds, when that was none).
   * @param {Part} part
   * @param {number} lo
   * @param {number} hi
   */
  learnAdded(part, lo, hi) {
    if (lo < hi) {
      this.learn(part, part.lo, lo);
      this.learn(part, hi, part.hi);
    } else {
      this.learn(part);
    }
  }

  /** Learns the rows of every filled part anew (a new width or language). */
  relearn() {
    this.stale = false;
    this.keepingView(() => {
      this.heights.clear();
      for (const part of this.parts) if (filled(part)) this.learn(part);
      this.standAll();
    });
  }

  /**
   * Runs `change` and then moves the page so that the first row in view (or
   * its part, where the part holds no rows) stands where it stood. A row drawn
   * anew meanwhile is found by its key. While the list's top is in view,
   * nothing of it is above the view, and it grows downwards as any list.
   * @param {() => void} change
   */
  keepingView(change) {
    if (!this.shows() || this.list.getBoundingClientRect().top >= 0) {
      change();
      return;
    }
    const part = this.parts.find((p) => p.node.getBoundingClientRect().bottom > 0);
    const row = /** @type {HTMLElement | undefined} */ (part && [...part.node.children].find((r) => r.getBoundingClientRect().bottom > 0));
    const key = row?.dataset.key;
    const top = (row ?? part?.node)?.getBoundingClientRect().top ?? 0;
    change();
    const now = key ? this.list.querySelector(`[data-key="${CSS.escape(key)}"]`) : part?.node;
    if (!now?.isConnected) return;
    const moved = now.getBoundingClientRect().top - top;
    if (Math.abs(moved) >= 0.5) window.scrollBy({ left: 0, top: moved, behavior: 'instant' });
  }

  /**
   * While History does not show and none of its parts holds rows: fills the
   * parts at its top, as far as the stretch near a view at its top reaches
   * by their estimates, so that its showing has rows to show. Run in a task
   * of its own, after the draw that found it so.
   */
  fillTop() {
    if (this.shows() || this.parts.some(filled)) return;
    const [, reach] = nearStretch(0, window.innerHeight);
    const key = this.layoutKey();
    let covered = 0;
    for (const part of this.parts) {
      if (covered >= reach) break;
      this.hold(part, 0, part.rows.length);
      covered += this.heights.span(part.rows, 0, part.rows.length, key);
    }
    this.stale = true;
  }

  /**
   * The parts that meet the stretch near a view whose top stands at `top`
   * (in the view's coordinates) and lack rows; parts far from the view (as
   * it stands) are emptied, but for one that holds the keyboard's focus.
   * @param {number} top
   */
  near(top) {
    if (!this.shows()) return [];
    const view = window.innerHeight;
    const [from, to] = nearStretch(top, view);
    /** @type {Part[]} */
    const near = [];
    /** @type {Part[]} */
    const far = [];
    for (const part of this.parts) {
      const r = part.node.getBoundingClientRect();
      if (r.bottom >= from && r.top <= to) {
        if (!whole(part)) near.push(part);
      } else if (filled(part) && away(r.top, r.bottom, view) > KEEP_SCREENS * view && !part.node.contains(document.activeElement)) {
        far.push(part);
      }
    }
    if (far.length > 0) this.keepingView(() => far.forEach((part) => this.empty(part)));
    return near;
  }

  /**
   * Fills `which` whole, learns the heights of the rows new to the page, and
   * gives every other part its estimate anew.
   * @param {Part[]} which
   */
  fill(which) {
    this.keepingView(() => {
      const had = which.filter((part) => !whole(part)).map((part) => ({ part, lo: part.lo, hi: part.hi }));
      for (const { part } of had) this.hold(part, 0, part.rows.length);
      for (const { part, lo, hi } of had) this.learnAdded(part, lo, hi);
      this.standAll();
    });
  }

  /**
   * Builds, within the frame's budget, rows that the parts near the view do
   * not hold yet, those nearest the view first; the rows in view whatever it
   * takes. The next frame is asked to build the rest, so scrolling into a
   * part never waits for all of its rows.
   */
  grow() {
    const near = this.near(0);
    if (near.length === 0) return;
    const view = window.innerHeight;
    const clock = { start: performance.now(), built: 0 };
    const nearest = near.map((part) => {
      const r = part.node.getBoundingClientRect();
      return { part, by: away(r.top, r.bottom, view) };
    }).sort((a, b) => a.by - b.by).map((p) => p.part);
    this.keepingView(() => {
      const grown = nearest.map((part) => {
        const had = { part, lo: part.lo, hi: part.hi };
        const [lo, hi] = this.extend(part, clock);
        this.hold(part, lo, hi);
        return had;
      });
      // Reading the new rows' heights lays them out: its time is theirs.
      const measuring = performance.now();
      for (const { part, lo, hi } of grown) this.learnAdded(part, lo, hi);
      if (clock.built > 0) this.layoutPerRowMs = (this.layoutPerRowMs + (performance.now() - measuring) / clock.built) / 2;
      for (const { part } of grown) this.stand(part);
    });
    if (!this.growing && near.some((part) => !whole(part))) {
      this.growing = true;
      requestAnimationFrame(() => {
        this.growing = false;
        this.grow();
      });
    }
  }

  /**
   * The stretch of its rows a part near the view is to hold after this
   * frame's building: from what it holds (an empty part from the row at the
   * view's top, or its end when it lies above the view), a row at a time at
   * the end nearer the view, while the frame has time or the row is in view.
   * The rows are built as they are taken, so the time counts them.
   * @param {Part} part
   * @param {{start: number, built: number}} clock
   * @returns {[number, number]}
   */
  extend(part, clock) {
    const { rows } = part;
    const view = window.innerHeight;
    const key = this.layoutKey();
    const r = part.node.getBoundingClientRect();
    let lo = part.lo;
    let hi = part.hi;
    let above;
    let below;
    if (filled(part)) {
      above = /** @type {Element} */ (part.node.firstElementChild).getBoundingClientRect().top;
      below = /** @type {Element} */ (part.node.lastElementChild).getBoundingClientRect().bottom + this.heights.gap;
    } else {
      let k = 0;
      if (r.top < 0 && r.bottom <= view) {
        k = rows.length;
      } else if (r.top < 0) {
        for (let y = r.top; k < rows.length && y + this.heights.pitch(rows[k]) <= 0; k++) y += this.heights.pitch(rows[k]);
      }
      lo = k;
      hi = k;
      above = r.top + this.heights.span(rows, 0, k, key);
      below = above;
    }
    while (lo > 0 || hi < rows.length) {
      const up = lo > 0 ? this.heights.pitch(rows[lo - 1]) : 0;
      const down = hi < rows.length ? this.heights.pitch(rows[hi]) : 0;
      const toUp = lo > 0 ? away(above - up, above, view) : Infinity;
      const toDown = hi < rows.length ? away(below, below + down, view) : Infinity;
      const spent = performance.now() - clock.start + clock.built * this.layoutPerRowMs;
      if (Math.min(toUp, toDown) > 0 && spent >= GROW_BUDGET_MS) break;
      clock.built++;
      if (toDown <= toUp) {
        this.source.element(rows[hi++]);
        below += down;
      } else {
        this.source.element(rows[--lo]);
        above -= up;
      }
    }
    return [lo, hi];
  }

  /**
   * History laid out at a width: a new width, or History shown again (the
   * view may be elsewhere and its rows may have changed meanwhile). Heights
   * are learnt again where the width, the language or the rows changed.
   * @param {number} width
   */
  laidOut(width) {
    this.width = width;
    if (!this.shows()) return;
    this.shownWidth = width;
    if (this.stale || this.heights.key !== this.layoutKey()) this.relearn();
    this.grow();
  }

  /**
   * End, Home, Page Up or Page Down while History shows: the parts near
   * where the view goes are filled, then it goes there at once.
   * @param {KeyboardEvent} e
   */
  move(e) {
    if (!KEYS.has(e.key) || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
    if (!this.shows()) return;
    const target = /** @type {HTMLElement | null} */ (e.target instanceof HTMLElement ? e.target : null);
    if (target && (target.isContentEditable || target.closest('input, textarea, select, [role="listbox"], [role="menu"]'))) return;
    e.preventDefault();
    const view = window.innerHeight;
    const end = document.documentElement.scrollHeight - window.scrollY - view;
    const top = e.key === 'End' ? end : e.key === 'Home' ? -window.scrollY : e.key === 'PageDown' ? pageStep(view) : -pageStep(view);
    this.fill(this.near(top));
    if (e.key === 'End' || e.key === 'Home') {
      window.scrollTo({ left: 0, top: e.key === 'End' ? document.documentElement.scrollHeight : 0, behavior: 'instant' });
    } else {
      window.scrollBy({ left: 0, top, behavior: 'instant' });
    }
  }

  /**
   * Watches the list: its width (a new width gives rows new heights; none
   * means History does not show), the scrolling that brings parts near the
   * view, and the keys that move through it.
   * @param {(fn: () => void) => void} whenShown runs its argument each time History is shown
   */
  watch(whenShown) {
    // Called before the frame is painted: rows put in here show in it.
    new ResizeObserver(() => {
      const width = this.list.getBoundingClientRect().width;
      if (width !== this.width) this.laidOut(width);
    }).observe(this.list);
    whenShown(() => this.laidOut(this.list.getBoundingClientRect().width));
    // A frame already asked for runs after this frame's scroll events and
    // grows the parts then: growing here too would build twice a frame.
    window.addEventListener('scroll', () => this.growing || this.grow(), { passive: true });
    window.addEventListener('resize', () => this.grow(), { passive: true });
    document.addEventListener('keydown', (e) => this.move(e));
  }
}
