import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { searchOutcome } from '../../src/tabs/search-text.js';
import { textsIn } from './catalogs.js';

describe('searchOutcome', () => {
  const en = textsIn('en');
  test('one hit, many hits, none', () => {
    assert.deepEqual(searchOutcome(en, 'harbour', 1), { text: '1 place in your notes. Open it to play the video from that moment.', kind: 'ok' });
    assert.deepEqual(searchOutcome(en, 'harbour', 7), { text: '7 places in your notes. Open one to play the video from that moment.', kind: 'ok' });
    assert.deepEqual(searchOutcome(en, 'old harbour', 0), { text: 'Nothing in your Korvanel notes holds every word of “old harbour”.', kind: 'info' });
  });
  test('Arabic counts of the one, two, few, many and other kinds each read their own text', () => {
    const ar = textsIn('ar');
    const texts = [1, 2, 3, 11, 100].map((n) => searchOutcome(ar, 'x', n).text.replace(/[\u2068\u2069\d]/g, ''));
    assert.equal(new Set(texts).size, 5, texts.join('\n'));
  });
});
