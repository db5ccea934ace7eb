// The page's one way to the back end. `invoke` calls a command by name with
// named arguments and resolves with its answer or rejects with its error
// text; `invokeText` is the same call resolving with the answer's JSON text,
// for a caller that can skip parsing an answer it has seen before; `listen`
// hears the back end's events. Shell services go through the same `invoke` by
// their "plugin:" names.
//
// In the application the shell injects `window.__KORVANEL__` before the page
// loads: its `invoke` posts {cmd, args} to the web view's message handler
// "korvanel" and its `listen` subscribes with "plugin:event|listen"; the shell
// delivers events through its `dispatch`. Served by the headless host
// (browser tests), the same calls go to POST /invoke and GET /events on the
// page's own origin.

/** @typedef {(event: string) => void} Handler */

/** @type {Map<string, Set<Handler>>} */
const handlers = new Map();
/** @type {EventSource | null} */
let events = null;

/**
 * @typedef {object} ShellSeam
 * @property {(cmd: string, args: Record<string, unknown>) => Promise<unknown>} invoke
 * @property {(cmd: string, args: Record<string, unknown>) => Promise<string>} invokeText
 * @property {(event: string, fn: (e: {event: string}) => void) => Promise<unknown>} listen
 */

/** @returns {ShellSeam | undefined} */
function shell() {
  return /** @type {any} */ (globalThis).__KORVANEL__;
}

/**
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
 * @param {string} cmd
 * @param {Record<string, unknown>} args
 */
async function post(cmd, args) {
  const res = await fetch('/invoke', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ cmd, args }),
  });
  if (!res.ok) throw new Error(`the back end answered ${res.status}`);
  return res;
}

/**
 * Calls a command of the back end.
 * @param {string} cmd
 * @param {Record<string, unknown>} [args]
 * @returns {Promise<any>}
 */
export async function invoke(cmd, args = {}) {
  const seam = shell();
  if (seam) return seam.invoke(cmd, args);
  return settle(await (await post(cmd, args)).json());
}

// The back end writes an answer as {"ok":<value>} with nothing around it, so
// the value's text is this slice; any other form is parsed and settled.
const OK = '{"ok":';

/**
 * Calls a command of the back end for the JSON text of its answer: equal
 * answers give equal texts. Rejects as `invoke` does.
 * @param {string} cmd
 * @param {Record<string, unknown>} [args]
 * @returns {Promise<string>}
 */
export async function invokeText(cmd, args = {}) {
  const seam = shell();
  if (seam) return seam.invokeText(cmd, args);
  const text = await (await post(cmd, args)).text();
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
 * Hears an event of the back end ("files-opened", "link-sent").
 * @param {string} event
 * @param {Handler} handler
 */
export async function listen(event, handler) {
  let set = handlers.get(event);
  const first = !set;
  if (!set) handlers.set(event, (set = new Set()));
  set.add(handler);
  if (!first) return;
  const seam = shell();
  if (seam) {
    await seam.listen(event, () => dispatch(event));
    return;
  }
  if (!events) events = new EventSource('/events');
  events.addEventListener(event, () => dispatch(event));
}

