import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { modelNote, shownModels } from '../../src/tabs/models.js';
import { keyed, textsIn } from './catalogs.js';

describe('shownModels', () => {
  const models = ['gpt-4o', 'gpt-4o-mini', 'o3', 'GPT-Image'];
  test('without a filter: every model, in the list order', () => {
    assert.deepEqual(shownModels(models, '  ', 'o3'), models);
  });
  test('a filter keeps the ids that contain it, any letter case, and the chosen model', () => {
    assert.deepEqual(shownModels(models, ' GPT ', 'o3'), ['gpt-4o', 'gpt-4o-mini', 'o3', 'GPT-Image']);
    assert.deepEqual(shownModels(models, 'mini', 'o3'), ['gpt-4o-mini', 'o3']);
    assert.deepEqual(shownModels(models, 'nothing', ''), []);
  });
});

describe('modelNote', () => {
  const t = textsIn('en');
  const list = (/** @type {Partial<Exclude<import('../../src/tabs/models.js').NoteState, null>>} */ s) =>
    /** @type {import('../../src/tabs/models.js').NoteState} */ ({ loading: false, own: false, fromProvider: false, count: 0, provider: 'OpenAI', note: null, ...s });
  const cases = [
    ['no state', null, ''],
    ['asking with a key', { loading: true, needsKey: true }, 'Asking the provider which models your key can use...'],
    ['asking the local runtime', { loading: true, needsKey: false }, 'Asking for the list of installed models...'],
    ['a live list', list({ fromProvider: true, count: 26 }), '26 models, from OpenAI.'],
    ['the known list with a note', list({ count: 3, note: keyed('models.note.add_key') }),
      'Could not read the live list, so these are the ones this app knows of. Add your key on the API keys tab, then this list comes from the provider.'],
    ['an empty known list says only its note', list({ note: keyed('models.note.none_for_key') }), 'The provider returned no models for this key.'],
    ['a runtime that is down says only its note', list({ own: true, count: 2, note: keyed('err.ollama.not_running_list') }), t.translate('err.ollama.not_running_list')],
  ];
  for (const [name, s, want] of cases) {
    test(String(name), () => {
      const got = modelNote(t, /** @type {any} */ (s));
      assert.equal(got.text, want);
      assert.equal(got.refusal, null);
    });
  }
  test('a refused list reads as the friendly text, with the keys link for a 401', () => {
    const note = keyed('err.models.refused', { provider: 'OpenAI', status: '401 Unauthorized', detail: 'Incorrect API key' });
    const got = modelNote(t, list({ count: 5, note }));
    assert.equal(got.text, 'Could not read the live list, so these are the ones this app knows of. OpenAI did not accept your API key. Check it, or replace it, on the API keys tab.');
    assert.deepEqual(got.refusal, { error: note, keysLink: true });
    const limited = modelNote(t, list({ note: keyed('err.models.refused', { provider: 'Groq', status: '429', detail: 'slow down' }) }));
    assert.equal(limited.text, 'Groq is limiting requests right now. Wait a minute, then try again.');
    assert.equal(limited.refusal?.keysLink, false);
  });
  test('in Arabic the count and the provider sit between isolates', () => {
    const got = modelNote(textsIn('ar'), list({ fromProvider: true, count: 3 }));
    assert.ok(got.text.includes('\u20683\u2069') && got.text.includes('\u2068OpenAI\u2069'), got.text);
  });
});
