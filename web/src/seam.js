// The page's one way to the back end. `invoke` calls a command by name with
// named arguments and resolves with its answer or rejects with its error
// text; `invokeText` is the same call resolving with the answer's JSON text,
// for a caller that can skip parsing an answer it has seen before; `listen`
// hears the back end's events. Plugins go through the same `invoke` by their
// "plugin:" names. Only the page's API module (and the update controls,
// their own asset) call these.
//
// Both hosts answer a call with the text {"ok": value} or {"err": value};
// this module alone reads it. In the application the shell injects
// `window.__KORVANEL__` before the page loads: `post` sends {cmd, args} (and
// `seen`, below) to the application (a request to korvanel://app/invoke) and
// resolves with the answer's text, and the shell delivers events to the
// functions given to `receive`. Served by the headless host (browser
// tests), calls go to POST /invoke and events come from GET /events on the
// page's own origin.
//
// Some answers carry a tag that names their text (the queue's rows, asked
// for every second over a history that is never pruned). `invokeText` keeps
// the last tagged text of each call and names its tag when it calls again;
// while the answer is unchanged the host says only "same as before", and the
// text kept is the answer. In the window the tag comes first in the answer
// ({"tag": t, "ok": value}), the call carries it as `seen`, and "same as
// before" is {"same": true}; over HTTP they are the ETag, If-None-Match and
// 304.

/** @typedef {(event: string) => void} Handler */

/**
 * What the window's injected script offers.
 * @typedef {object} WindowChannel
 * @property {(message: {cmd: string, args: Record<string, unknown>, seen?: string}) => Promise<string>} post
 * @property {(fn: (event: string) => void) => void} receive
 */

/** @type {Map<string, Set<Handler>>} */
const handlers = new Map();
/** @type {EventSource | null} */
let events = null;
/** Whether the window's channel delivers events to `dispatch` yet. */
let receiving = false;

/** @returns {WindowChannel | undefined} */
function channel() {
  return /** @type {any} */ (globalThis).__KORVANEL__;
}

/**
 * The answer to one call from whichever host serves the page: its text and
 * tag, or `same` when it is the text tagged `seen`.
 * @param {string} cmd
 * @param {Record<string, unknown>} args
 * @param {string} [seen] the tag of the answer the page holds for this call
 * @returns {Promise<{text: string, tag: string | null, same: boolean}>}
 */
async function send(cmd, args, seen) {
  const shell = channel();
  if (shell) {
    const text = String(await shell.post(seen === undefined ? { cmd, args } : { cmd, args, seen }));
    if (text === SAME) return { text: '', tag: null, same: true };
    if (!text.startsWith(TAG)) return { text, tag: null, same: false };
    // A tag holds no quote, so it ends at the first one.
    const end = text.indexOf('"', TAG.length);
    return { text: `{${text.slice(end + 2)}`, tag: text.slice(TAG.length, end), same: false };
  }
  /** @type {Record<string, string>} */
  const headers = { 'Content-Type': 'application/json' };
  if (seen !== undefined) headers['If-None-Match'] = `"${seen}"`;
  const res = await fetch('/invoke', { method: 'POST', headers, body: JSON.stringify({ cmd, args }) });
  if (res.status === 304 && seen !== undefined) return { text: '', tag: null, same: true };
  if (!res.ok) throw new Error(`the back end answered ${res.status}`);
  const etag = res.headers.get('ETag');
  return { text: await res.text(), tag: etag ? etag.replace(/^"|"$/g, '') : null, same: false };
}

/**
 * The value of an answer, or its rejection thrown.
 * @param {unknown} answer
 * @returns {unknown}
 */
function settle(answer) {
  const a = /** @type {{ok?: unknown, err?: unknown} | null} */ (answer);
  if (a && typeof a === 'object' && 'err' in a) throw a.err;
  if (a && typeof a === 'object' && 'ok' in a) return a.ok;
  throw new Error('the back end gave no answer');
}

/**
 * Calls a command of the back end.
 * @param {string} cmd
 * @param {Record<string, unknown>} [args]
 * @returns {Promise<unknown>}
 */
export async function invoke(cmd, args = {}) {
  return settle(JSON.parse((await send(cmd, args)).text));
}

// Both hosts write an answer as {"ok":<value>} with nothing around it, so the
// value's text is this slice; any other form is parsed and settled. In the
// window a tagged answer begins with its tag instead, and an answer the page
// holds is this one short text.
const OK = '{"ok":';
const TAG = '{"tag":"';
const SAME = '{"same":true}';

/**
 * The last tagged answer of each call (its command and arguments), kept to
 * stand for the next answers while they are the same.
 * @type {Map<string, {tag: string, text: string}>}
 */
const held = new Map();

/**
 * Calls a command of the back end for the JSON text of its answer: equal
 * answers give equal texts, and an unchanged tagged answer gives the very
 * text given before. Rejects as `invoke` does.
 * @param {string} cmd
 * @param {Record<string, unknown>} [args]
 * @returns {Promise<string>}
 */
export async function invokeText(cmd, args = {}) {
  const key = JSON.stringify([cmd, args]);
  // What this call holds as it is sent: a later call may replace it meanwhile.
  const prior = held.get(key);
  const answer = await send(cmd, args, prior?.tag);
  if (answer.same && prior) return prior.text;
  const { text, tag } = answer;
  const value = text.startsWith(OK) && text.endsWith('}') ? text.slice(OK.length, -1) : JSON.stringify(settle(JSON.parse(text)));
  if (tag) held.set(key, { tag, text: value });
  else held.delete(key);
  return value;
}

/** @param {string} event */
function dispatch(event) {
  for (const h of handlers.get(event) ?? []) {
    try {
      h(event);
    } catch (e) {
      console.error(`handler of "${event}" failed`, e);
    }
  }
}

/**
 * Hears an event of the back end ("files-opened", "files-dropped",
 * "link-sent", "tray-host-changed"). The first handler of an event asks the
 * host to send it.
 * @param {string} event
 * @param {Handler} handler
 */
export async function listen(event, handler) {
  let set = handlers.get(event);
  const first = !set;
  if (!set) handlers.set(event, (set = new Set()));
  set.add(handler);
  if (!first) return;
  const shell = channel();
  if (shell) {
    if (!receiving) shell.receive(dispatch);
    receiving = true;
    await invoke('plugin:event|listen', { event });
    return;
  }
  if (!events) events = new EventSource('/events');
  events.addEventListener(event, () => dispatch(event));
}
