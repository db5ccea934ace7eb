import { afterEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { invoke, invokeText } from '../../src/seam.js';

const fetch0 = globalThis.fetch;
afterEach(() => {
  globalThis.fetch = fetch0;
});

/** The host answers every call with this body and status. @param {string} body @param {number} [status] */
function answering(body, status = 200) {
  globalThis.fetch = async () => new Response(body, { status, headers: { 'Content-Type': 'application/json' } });
}

/** @param {Promise<unknown>} p @returns {Promise<{ok: unknown} | {err: unknown}>} */
const outcome = (p) => p.then((ok) => ({ ok }), (err) => ({ err: err instanceof Error ? err.message : err }));

describe('invokeText', () => {
  test('answers the text of the value that invoke parses', async () => {
    const cases = [
      ['{"ok":[{"id":"a","title":"x}"},{"id":"b","title":null}]}', '[{"id":"a","title":"x}"},{"id":"b","title":null}]'],
      ['{"ok":null}', 'null'],
      ['{"ok":"{\\"ok\\":1}"}', '"{\\"ok\\":1}"'],
      // Not the host's own form: parsed, then written again.
      ['{ "ok" : [1, 2] }', '[1,2]'],
    ];
    for (const [body, text] of cases) {
      answering(body);
      assert.equal(await invokeText('queue_snapshot'), text, body);
      assert.deepEqual(JSON.parse(text), await invoke('queue_snapshot'), body);
    }
  });

  test('rejects exactly as invoke does', async () => {
    const cases = /** @type {[string, number, unknown][]} */ ([
      ['{"err":"Command nope not found"}', 200, 'Command nope not found'],
      ['{"err":{"code":3}}', 200, { code: 3 }],
      ['{"error":"bad call"}', 400, 'the back end answered 400'],
      ['{}', 200, 'the back end gave no answer'],
    ]);
    for (const [body, status, err] of cases) {
      answering(body, status);
      assert.deepEqual(await outcome(invokeText('nope')), { err }, body);
      assert.deepEqual(await outcome(invoke('nope')), { err }, body);
    }
  });
});
