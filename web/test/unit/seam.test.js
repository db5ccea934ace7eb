import { afterEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { invoke, invokeText, listen } from '../../src/seam.js';

const fetch0 = globalThis.fetch;
const g = /** @type {any} */ (globalThis);
afterEach(() => {
  globalThis.fetch = fetch0;
  delete g.__KORVANEL__;
});

/**
 * The window's injected channel: records what is posted, answers every call
 * with `body`, and hands the seam's event receiver to the test.
 * @param {string} body
 */
function windowAnswering(body) {
  const channel = {
    /** @type {unknown[]} */ posted: [],
    /** @type {((event: string, payload: unknown) => void)[]} */ receivers: [],
    /** @param {unknown} message */
    post: async (message) => {
      channel.posted.push(message);
      return body;
    },
    /** @param {(event: string, payload: unknown) => void} fn */
    receive: (fn) => channel.receivers.push(fn),
    /** @param {string} event */
    dispatch: (event) => channel.receivers.forEach((fn) => fn(event, null)),
  };
  g.__KORVANEL__ = channel;
  return channel;
}

/** Both hosts, each made to answer every call with `body` (the headless host with `status`). */
const HOSTS = {
  /** @param {string} body @param {number} [status] */
  headless: (body, status = 200) => {
    globalThis.fetch = async () => new Response(body, { status, headers: { 'Content-Type': 'application/json' } });
  },
  /** @param {string} body */
  window: (body) => {
    windowAnswering(body);
  },
};

/** @param {Promise<unknown>} p @returns {Promise<{ok: unknown} | {err: unknown}>} */
const outcome = (p) => p.then((ok) => ({ ok }), (err) => ({ err: err instanceof Error ? err.message : err }));

for (const [host, answering] of Object.entries(HOSTS)) {
  describe(`invoke and invokeText, served by the ${host} host`, () => {
    test('invokeText answers the text of the value that invoke parses', async () => {
      const cases = [
        ['{"ok":[{"id":"a","title":"x}"},{"id":"b","title":null}]}', '[{"id":"a","title":"x}"},{"id":"b","title":null}]'],
        ['{"ok":null}', 'null'],
        ['{"ok":"{\\"ok\\":1}"}', '"{\\"ok\\":1}"'],
        // Not the hosts' own form: parsed, then written again.
        ['{ "ok" : [1, 2] }', '[1,2]'],
      ];
      for (const [body, text] of cases) {
        answering(body);
        assert.equal(await invokeText('queue_snapshot'), text, body);
        assert.deepEqual(JSON.parse(text), await invoke('queue_snapshot'), body);
      }
    });

    test('both reject with the error value, or say the answer was none', async () => {
      const cases = /** @type {[string, unknown][]} */ ([
        ['{"err":"Command nope not found"}', 'Command nope not found'],
        ['{"err":{"code":3}}', { code: 3 }],
        ['{}', 'the back end gave no answer'],
        ['null', 'the back end gave no answer'],
      ]);
      for (const [body, err] of cases) {
        answering(body);
        assert.deepEqual(await outcome(invokeText('nope')), { err }, body);
        assert.deepEqual(await outcome(invoke('nope')), { err }, body);
      }
    });
  });
}

/**
 * A host that tags its answers as both real hosts do: `state.text` under
 * `state.tag`, and "same as before" to a call that names that tag. Records
 * the tag each call named; `gate`, when set, holds an answer until resolved.
 */
const TAGGING = {
  /** @param {{tag: string, text: string, seen: unknown[], gate?: Promise<void>}} state */
  headless: (state) => {
    globalThis.fetch = async (_url, init) => {
      const seen = /** @type {Record<string, string>} */ (init?.headers ?? {})['If-None-Match'];
      state.seen.push(seen);
      const { tag, text } = state;
      await state.gate;
      if (seen === `"${tag}"`) return new Response(null, { status: 304 });
      return new Response(`{"ok":${text}}`, { headers: { 'Content-Type': 'application/json', ETag: `"${tag}"` } });
    };
    return (/** @type {unknown} */ seen) => (seen === undefined ? undefined : `"${seen}"`);
  },
  /** @param {{tag: string, text: string, seen: unknown[], gate?: Promise<void>}} state */
  window: (state) => {
    const channel = windowAnswering('');
    channel.post = async (message) => {
      const { seen } = /** @type {{seen?: string}} */ (message);
      state.seen.push(seen);
      const { tag, text } = state;
      await state.gate;
      return seen === tag ? '{"same":true}' : `{"tag":"${tag}","ok":${text}}`;
    };
    return (/** @type {unknown} */ seen) => seen;
  },
};

for (const [host, tagging] of Object.entries(TAGGING)) {
  describe(`answers tagged by the ${host} host`, () => {
    // The seam keeps what it holds for the page's life: each host's calls are its own.
    const cmd = `tagged_by_${host}`;
    test('an unchanged answer crosses as "same as before" and gives the text held', async () => {
      const state = { tag: 'q1.1', text: '[{"id":"a"}]', seen: /** @type {unknown[]} */ ([]) };
      const named = tagging(state);
      const first = await invokeText(cmd);
      assert.equal(first, '[{"id":"a"}]');
      assert.equal(await invokeText(cmd), first);
      Object.assign(state, { tag: 'q1.2', text: '[{"id":"a"},{"id":"b"}]' });
      assert.equal(await invokeText(cmd), '[{"id":"a"},{"id":"b"}]');
      assert.equal(await invokeText(cmd), '[{"id":"a"},{"id":"b"}]');
      assert.deepEqual(state.seen, [undefined, 'q1.1', 'q1.1', 'q1.2'].map(named));
      // Each call holds its own: other arguments name nothing yet.
      await invokeText(cmd, { other: 1 });
      assert.equal(state.seen.at(-1), undefined);
      // invoke reads a tagged answer too.
      assert.deepEqual(await invoke(cmd, { other: 2 }), [{ id: 'a' }, { id: 'b' }]);
    });

    test('"same as before" stands for the text the call named, not one a later call brought', async () => {
      const state = { tag: 'q2.1', text: '["old"]', seen: /** @type {unknown[]} */ ([]) };
      tagging(state);
      await invokeText(cmd);
      // Two polls on their way at once, both naming q2.1: the first is
      // answered "same", the second brings a newer text and arrives first.
      /** @type {(() => void)[]} */
      const open = [];
      state.gate = new Promise((/** @type {(v?: unknown) => void} */ r) => open.push(() => r()));
      const same = invokeText(cmd);
      Object.assign(state, { tag: 'q2.2', text: '["new"]' });
      state.gate = new Promise((/** @type {(v?: unknown) => void} */ r) => open.push(() => r()));
      const newer = invokeText(cmd);
      open[1]();
      assert.equal(await newer, '["new"]');
      open[0]();
      assert.equal(await same, '["old"]');
    });
  });
}

test('a call the headless host refuses rejects with its status', async () => {
  HOSTS.headless('{"error":"bad call"}', 400);
  assert.deepEqual(await outcome(invoke('nope')), { err: 'the back end answered 400' });
  assert.deepEqual(await outcome(invokeText('nope')), { err: 'the back end answered 400' });
});

describe('the window channel', () => {
  test('carries each call as {cmd, args}, with no arguments as an empty object', async () => {
    const channel = windowAnswering('{"ok":null}');
    await invoke('app_version');
    await invokeText('enqueue_link', { url: 'u', provider: 'groq', model: 'm' });
    assert.deepEqual(channel.posted, [
      { cmd: 'app_version', args: {} },
      { cmd: 'enqueue_link', args: { url: 'u', provider: 'groq', model: 'm' } },
    ]);
  });

  test('events: the first handler asks the shell once, and each event reaches only its own handlers', async () => {
    const channel = windowAnswering('{"ok":1}');
    /** @type {string[]} */
    const heard = [];
    await listen('files-opened', (e) => heard.push(`a:${e}`));
    await listen('files-opened', () => {
      throw new Error('a handler that fails stops no other');
    });
    await listen('files-opened', (e) => heard.push(`b:${e}`));
    await listen('link-sent', (e) => heard.push(`c:${e}`));
    assert.deepEqual(channel.posted, [
      { cmd: 'plugin:event|listen', args: { event: 'files-opened' } },
      { cmd: 'plugin:event|listen', args: { event: 'link-sent' } },
    ]);
    assert.equal(channel.receivers.length, 1);
    const error0 = console.error;
    console.error = () => {};
    try {
      channel.dispatch('files-opened');
      channel.dispatch('link-sent');
      channel.dispatch('unknown');
    } finally {
      console.error = error0;
    }
    assert.deepEqual(heard, ['a:files-opened', 'b:files-opened', 'c:link-sent']);
  });
});
