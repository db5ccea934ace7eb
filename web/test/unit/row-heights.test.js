import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RowHeights } from '../../src/queue/row-heights.js';
import { ROW_GUESS_PX } from '../../src/queue/part-sizes.js';

/** @param {Partial<import('../../src/api.js').Row>} r @returns {import('../../src/api.js').Row} */
const row = (r) => ({ id: 'x', url: 'https://youtu.be/abc', status: 'done', title: 'A talk', mode: 'captions', ...r });

/**
 * Rows laid out one under another from y = 0, each of the given height,
 * with `gap` between them, as the elements the page measures.
 * @param {number[]} heights
 * @param {number} gap
 */
function laidOut(heights, gap) {
  let top = 0;
  return heights.map((height) => {
    const box = { top, bottom: top + height, height };
    top += height + gap;
    return /** @type {HTMLElement} */ (/** @type {unknown} */ ({ getBoundingClientRect: () => box }));
  });
}

test('a stretch of rows measured at one layout estimates rows of the same shape, the others by the mean', () => {
  const h = new RowHeights();
  const captions = row({});
  const failed = row({ status: 'failed', title: null, last_error: 'no captions' });
  const distilled = row({ mode: 'distill' });
  // Pitches: 110 and 130 for two captions rows, 150 for the failed one
  // (the last row's pitch is its height and the gap measured above it).
  h.learn([captions, captions, failed], laidOut([100, 120, 140], 10), '900|en');
  assert.equal(h.gap, 10);
  assert.equal(h.pitch(captions), 120);
  assert.equal(h.pitch(failed), 150);
  // A shape never measured: the mean of every row measured.
  assert.equal(h.pitch(distilled), (110 + 130 + 150) / 3);
  assert.equal(h.span([captions, failed, failed], 0, 3, '900|en'), 120 + 150 + 150);
  assert.equal(h.span([captions, failed, failed], 1, 2, '900|en'), 150);
  assert.equal(h.span([captions], 1, 1, '900|en'), 0);
});

test('at another width or language nothing learnt counts until rows are measured there', () => {
  const h = new RowHeights();
  const r = row({});
  h.learn([r, r], laidOut([100, 100], 10), '900|en');
  assert.equal(h.span([r, r, r], 0, 3, '640|en'), 3 * ROW_GUESS_PX);
  assert.equal(h.span([r, r, r], 0, 3, '900|ar'), 3 * ROW_GUESS_PX);
  h.learn([r], laidOut([200], 10), '900|ar');
  assert.equal(h.span([r, r], 0, 2, '900|ar'), 2 * 210);
  h.clear();
  assert.equal(h.span([r], 0, 1, '900|ar'), ROW_GUESS_PX);
  assert.equal(h.pitch(r), ROW_GUESS_PX);
});
