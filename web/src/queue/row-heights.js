// The heights of History's rows as the page has laid them out, by the shape
// of the row, so that a part that holds no rows can stand at about their
// height (parts.js).
import { ROW_GUESS_PX } from './part-sizes.js';

/** @typedef {import('../api.js').Row} Row */

/**
 * The shape of a row: what fixes which lines it has.
 * @param {Row} row
 */
function shapeOf(row) {
  const words = row.status === 'done' && (row.source_words?.total ?? 0) > 0;
  return `${row.status}|${row.mode === 'captions' ? 'c' : 'd'}|${row.title ? 't' : ''}|${words ? 'w' : ''}|${row.last_error ? 'e' : ''}`;
}

/**
 * The heights of History's rows, learnt from rows in the page, by shape, at
 * one width and language. Every row in History carries the gap below it (the
 * style sheet gives the last row of a part the same), so a row's pitch, its
 * height with that gap, adds up to the height of a part.
 */
export class RowHeights {
  /** The width and language the heights were learnt at; '' for none. */
  key = '';
  /** @type {Map<string, {sum: number, n: number}>} */
  shapes = new Map();
  /** The gap between two rows, as last measured. */
  gap = 0;

  /** Forgets what was learnt. */
  clear() {
    this.shapes.clear();
    this.key = '';
  }

  /**
   * The estimated pitch of a row: that of its shape, else the mean of all,
   * else a guess.
   * @param {Row} row
   */
  pitch(row) {
    const s = this.shapes.get(shapeOf(row));
    if (s) return s.sum / s.n;
    let sum = 0;
    let n = 0;
    for (const t of this.shapes.values()) {
      sum += t.sum;
      n += t.n;
    }
    return n > 0 ? sum / n : ROW_GUESS_PX;
  }

  /**
   * The estimated height of `rows[from]` to `rows[to - 1]`, at layout `key`
   * (a guess for each while nothing was learnt at it).
   * @param {Row[]} rows
   * @param {number} from
   * @param {number} to
   * @param {string} key
   */
  span(rows, from, to, key) {
    if (from >= to) return 0;
    if (this.key !== key) return (to - from) * ROW_GUESS_PX;
    let height = 0;
    for (let k = from; k < to; k++) height += this.pitch(rows[k]);
    return height;
  }

  /**
   * Learns from the elements of a stretch of rows, in order, laid out at
   * `key`: a row's pitch is from its top to the next one's.
   * @param {Row[]} rows
   * @param {HTMLElement[]} nodes
   * @param {string} key
   */
  learn(rows, nodes, key) {
    if (this.key !== key) {
      this.shapes.clear();
      this.key = key;
    }
    const boxes = nodes.map((node) => node.getBoundingClientRect());
    if (boxes.length > 1) this.gap = boxes[1].top - boxes[0].bottom;
    boxes.forEach((box, k) => {
      const pitch = k + 1 < boxes.length ? boxes[k + 1].top - box.top : box.height + this.gap;
      const shape = shapeOf(rows[k]);
      const s = this.shapes.get(shape) ?? { sum: 0, n: 0 };
      this.shapes.set(shape, { sum: s.sum + pitch, n: s.n + 1 });
    });
  }
}
