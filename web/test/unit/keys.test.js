import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { keyState } from '../../src/tabs/key-state.js';

/** @param {string} id @param {boolean} needsKey */
const card = (id, needsKey = true) => /** @type {any} */ ({ id, label: id, needs_key: needsKey, key_url: '', key_steps: [] });

describe('keyState', () => {
  const presence = [
    { provider: 'openai', set: true },
    { provider: 'groq', set: false },
    { provider: 'mistral', set: null },
  ];
  const cases = [
    ['a stored key', card('openai'), 'key-state stored', 'keys.stored', true],
    ['no key', card('groq'), 'key-state none', 'keys.no_key', false],
    ['a store that cannot be read', card('mistral'), 'key-state unknown', 'keys.unreadable', null],
    ['a provider the store did not answer for', card('xai'), 'key-state unknown', 'keys.unreadable', null],
    ['a provider that needs no key, whatever the store says', card('openai', false), 'key-state muted', 'keys.none_needed', null],
  ];
  for (const [name, c, classes, key, set] of cases) {
    test(name, () => assert.deepEqual(keyState(c, presence), { classes, key, set }));
  }
});
