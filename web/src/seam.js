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
// `window.__KORVANEL__` before the page loads: `post` hands {cmd, args} to the
// web view's message handler and resolves with the answer's text, and the
// shell delivers events to the functions given to `receive`. Served by the
// headless host (browser tests), calls go to POST /invoke and events come
// from GET /events on the page's own origin.

/** @typedef {(event: string) => void} Handler */

/**
 * What the window's injected script offers.
 * @typedef {object} WindowChannel
 * @property {(message: {cmd: string, args: Record<string, unknown>}) => Promise<string>} post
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
 * The text of the answer to one call, from whichever host serves the page.
 * @param {string} cmd
 * @param {Record<string, unknown>} args
 * @returns {Promise<string>}
 */
async function send(cmd, args) {
  const shell = channel();
  if (shell) return String(await shell.post({ cmd, args }));
  const res = await fetch('/invoke', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ cmd, args }),
  });
  if (!res.ok) throw new Error(`the back end answered ${res.status}`);
  return res.text();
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
  return settle(JSON.parse(await send(cmd, args)));
}

// Both hosts write an answer as {"ok":<value>} with nothing around it, so the
// value's text is this slice; any other form is parsed and settled.
const OK = '{"ok":';

/**
 * Calls a command of the back end for the JSON text of its answer: equal
 * answers give equal texts. Rejects as `invoke` does.
 * @param {string} cmd
 * @param {Record<string, unknown>} [args]
 * @returns {Promise<string>}
 */
export async function invokeText(cmd, args = {}) {
  const text = await send(cmd, args);
  if (text.startsWith(OK) && text.endsWith('}')) return text.slice(OK.length, -1);
  return JSON.stringify(settle(JSON.parse(text)));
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
 * Hears an event of the back end ("files-opened", "link-sent"). The first
 * handler of an event asks the host to send it.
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
