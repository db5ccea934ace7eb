import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { findRefusal, friendlyRefusal } from '../../src/refusal.js';
import { keyed, textsIn } from './catalogs.js';

const t = textsIn('en');
const api = (provider = 'OpenAI') => keyed('err.distill.api', { provider });
const status = (code, detail = 'bad', provider = 'OpenAI') => keyed('err.status', { context: api(provider), status: code, detail });

/** Wraps a message `depth` levels down in another keyed message's variable. */
function nest(msg, depth) {
  let out = msg;
  for (let i = 0; i < depth; i++) out = keyed('err.lib.bridge_task', { error: out });
  return out;
}

describe('findRefusal', () => {
  test('a provider status with its code, label and detail', () => {
    assert.deepEqual(findRefusal(t, status('401 Unauthorized', 'no key')), { code: 401, provider: 'OpenAI', detail: 'no key' });
    assert.deepEqual(findRefusal(t, keyed('err.models.refused', { provider: 'Groq', status: '429', detail: 'slow' })), { code: 429, provider: 'Groq', detail: 'slow' });
  });
  test('found four levels down, not five', () => {
    assert.equal(findRefusal(t, nest(status('401'), 4))?.code, 401);
    assert.equal(findRefusal(t, nest(status('401'), 5)), null);
  });
  const none = [
    ['a plain text', 'HTTP 401'],
    ['a status that is not a number', status('soon')],
    ['a status of 0', status('0')],
    ['a status without a provider context', keyed('err.status', { context: keyed('err.transcript.watch_page'), status: '404', detail: 'x' })],
    ['a keyed text without a refusal', keyed('err.lib.nothing_to_queue')],
  ];
  for (const [name, text] of none) test(`none for ${name}`, () => assert.equal(findRefusal(t, text), null));
});

describe('friendlyRefusal', () => {
  const ref = (code, detail = '') => ({ code, provider: 'OpenAI', detail });
  test('each code gives its text', () => {
    assert.deepEqual(friendlyRefusal(t, ref(401)), { text: 'OpenAI did not accept your API key. Check it, or replace it, on the API keys tab.', keysLink: true });
    assert.match(friendlyRefusal(t, ref(402)).text, /no credit left/);
    assert.match(friendlyRefusal(t, ref(429), { automatic: true }).text, /tries again by itself/);
    assert.match(friendlyRefusal(t, ref(429)).text, /Wait a minute/);
    assert.equal(friendlyRefusal(t, ref(500)).text, 'OpenAI could not complete the request (error 500). Try again in a few minutes; if it keeps failing, open Details.');
  });
  test('429 with "insufficient_quota" in the detail is the credit text', () => {
    assert.match(friendlyRefusal(t, ref(429, 'You exceeded: INSUFFICIENT_QUOTA')).text, /no credit left/);
    assert.match(friendlyRefusal(t, ref(400, 'Your credit balance is too low')).text, /no credit left/);
  });
  test('a 401 row failed before its key was changed in this page', () => {
    const row = { provider: 'openai', created_at: 1000, finished_at: 2000 };
    const replaced = friendlyRefusal(t, ref(401), { row, keyTimes: { openai: 3000 } });
    assert.deepEqual(replaced, { text: 'You have changed your OpenAI key since this failed. Press Retry to run it again.', keysLink: false });
    assert.equal(friendlyRefusal(t, ref(401), { row, keyTimes: { openai: 1500 } }).keysLink, true);
    assert.equal(friendlyRefusal(t, ref(401), { row, keyTimes: { anthropic: 3000 } }).keysLink, true);
  });
});
