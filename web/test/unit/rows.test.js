import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  countdownText, latestSelection, newestFirst, queueLists, reuseRows, rowTitle, secondsLeft, splitNotePath, statusText,
} from '../../src/queue/rows.js';
import { keyed, textsIn } from './catalogs.js';

const t = textsIn('en');
/** @param {Partial<import('../../src/queue/rows.js').Row>} r @returns {import('../../src/queue/rows.js').Row} */
const row = (r) => ({ id: 'x', url: 'https://youtu.be/abc', status: 'queued', ...r });

describe('order and Latest selection', () => {
  test('newest first; equal times list the later inserted first; no time goes last', () => {
    const rows = [row({ id: 'a', created_at: 5 }), row({ id: 'b' }), row({ id: 'c', created_at: 5 }), row({ id: 'd', created_at: 9 })];
    assert.deepEqual(newestFirst(rows).map((r) => r.id), ['d', 'c', 'a', 'b']);
  });
  test('running rows then the newest finished one; History shows all', () => {
    const rows = [
      row({ id: 'd1', status: 'done', created_at: 1 }), row({ id: 'd2', status: 'done', created_at: 2 }),
      row({ id: 'q1', status: 'queued', created_at: 3 }), row({ id: 'd3', status: 'failed', created_at: 4 }),
      row({ id: 'q2', status: 'waiting', created_at: 5 }),
    ];
    assert.deepEqual(latestSelection(newestFirst(rows)).map((r) => r.id), ['q2', 'q1', 'd3']);
    assert.equal(queueLists(rows).history.length, 5);
  });
  test('a captions row never shows in the distill list; a row without mode does', () => {
    const lists = queueLists([row({ id: 'c', mode: 'captions' }), row({ id: 'n', mode: null }), row({ id: 'd', mode: 'distill' })]);
    assert.deepEqual(lists.captions.map((r) => r.id), ['c']);
    assert.deepEqual(lists.distill.map((r) => r.id), ['d', 'n']);
  });
});

describe('countdown', () => {
  const now = 1_000_000;
  const cases = [
    ['61 s is 2 min', now + 61_000, '2 min'],
    ['60 s still shows as seconds', now + 60_000, '60s'],
    ['59.1 s rounds up', now + 59_100, '60s'],
    ['past due is 0 s', now - 5_000, '0s'],
    ['no due time is 0 s', null, '0s'],
  ];
  for (const [name, due, want] of cases) {
    test(String(name), () => assert.equal(countdownText(t, secondsLeft(row({ next_attempt_at: /** @type {any} */ (due) }), now)), want));
  }
});

describe('status sentences', () => {
  const now = 0;
  const err = keyed('err.transcript.no_captions');
  const cases = [
    ['queued', row({ status: 'queued' }), 'waiting its turn'],
    ['working, first attempt', row({ status: 'working', attempts: 1 }), 'working'],
    ['working again', row({ status: 'working', attempts: 2 }), 'working, attempt 2 of 5'],
    ['waiting', row({ status: 'waiting', attempts: 1, next_attempt_at: 20_000, last_error: err }), 'retrying in 20s, attempt 1 of 5: this video has no captions; the distiller needs captions to work'],
    ['done', row({ status: 'done', note_path: '/home/me/Notes//2026-talk.md' }), 'Saved to Notes: 2026-talk.md'],
    ['done with backslashes', row({ status: 'done', note_path: 'C:\\Vault\\\\Clips\\n.md' }), 'Saved to Clips: n.md'],
    ['done via a fallback', row({ status: 'done', note_path: '/n/a.md', fell_back: true, fetched_by: keyed('fetch.direct_because', { reason: 'no extension' }) }), 'Saved to n: a.md (captions via this app, directly: no extension)'],
    ['failed once', row({ status: 'failed', attempts: 1, last_error: 'boom' }), 'failed after 1 try: boom'],
    ['failed five times', row({ status: 'failed', attempts: 5 }), 'failed after 5 tries: no reason given'],
  ];
  for (const [name, r, want] of cases) test(String(name), () => assert.equal(statusText(t, /** @type {any} */ (r), null, now), want));
  test('a reason given replaces the row\'s error', () => {
    assert.equal(statusText(t, row({ status: 'failed', attempts: 1, last_error: 'x' }), 'Friendly.', now), 'failed after 1 try: Friendly.');
  });
  test('Arabic follows the count\'s category', () => {
    const ar = textsIn('ar');
    const two = statusText(ar, row({ status: 'failed', attempts: 2 }), 'r', now);
    const eleven = statusText(ar, row({ status: 'failed', attempts: 11 }), 'r', now);
    assert.notEqual(two.replace(/\d+/, ''), eleven.replace(/\d+/, ''));
  });
});

describe('note paths and titles', () => {
  test('a path without folder', () => {
    assert.deepEqual(splitNotePath('note.md'), { folder: '', name: 'note.md' });
    assert.deepEqual(splitNotePath(''), { folder: '', name: '' });
  });
  const titles = [
    ['short link', 'https://youtu.be/AbCdEfGhI_-?t=3', 'Video AbCdEfGhI_-'],
    ['watch link', 'https://www.youtube.com/watch?v=AbCdEfGhI_-&list=x', 'Video AbCdEfGhI_-'],
    ['music host', 'https://music.youtube.com/watch?v=Zz', 'Video Zz'],
    ['other path on the site', 'https://m.youtube.com/shorts/Sh0rt', 'Video Sh0rt'],
    ['other host', 'https://vimeo.com/channels/123', 'Video 123'],
    ['host without path', 'https://www.example.org', 'Video example.org'],
    ['caption file row', 'file:talk.srt', 'talk.srt'],
    ['not a URL', 'not a link', 'not a link'],
  ];
  for (const [name, url, want] of titles) test(String(name), () => assert.equal(rowTitle(t, String(url)), want));
});

describe('reuseRows', () => {
  const a = row({ id: 'a', source_words: { found: 1, total: 2, missed: ['m'] } });
  const b = row({ id: 'b' });
  test('an unchanged snapshot answers the previous array', () => {
    const prev = [a, b];
    const next = JSON.parse(JSON.stringify(prev));
    const out = reuseRows(prev, next);
    assert.equal(out.changed, false);
    assert.equal(out.rows, prev);
  });
  test('unchanged rows keep their objects; changed and new ones are taken', () => {
    const prev = [a, b];
    const c = row({ id: 'c' });
    const b2 = { ...b, status: 'done' };
    const out = reuseRows(prev, [JSON.parse(JSON.stringify(a)), b2, c]);
    assert.equal(out.changed, true);
    assert.equal(out.rows[0], a);
    assert.equal(out.rows[1], b2);
    assert.equal(out.rows[2], c);
  });
  test('a nested change counts', () => {
    const a2 = JSON.parse(JSON.stringify(a));
    a2.source_words.missed.push('n');
    assert.equal(reuseRows([a], [a2]).rows[0], a2);
  });
  test('a removed row changes the snapshot', () => {
    assert.equal(reuseRows([a, b], [JSON.parse(JSON.stringify(a))]).changed, true);
  });
});
