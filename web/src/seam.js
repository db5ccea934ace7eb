// The page's one way to the back end. `invoke` calls a command by name with
// named arguments and resolves with its answer or rejects with its error
// text; `listen` hears the back end's events. Shell services go through the
// same `invoke` by their "plugin:" names.
//
// In the application the web view offers the script message handler
// "korvanel" (with reply): a message {cmd, args} is answered {ok: value} or
// {err: value}. Events arrive through one page-side function that the shell
// calls: `window.korvanelDispatch(eventName)`. Served by the headless host
// (browser tests), the same calls go to POST /invoke and GET /events on the
// page's own origin.

/** @typedef {(event: string) => void} Handler */

/** @type {Map<string, Set<Handler>>} */
const handlers = new Map();
/** @type {EventSource | null} */
let events = null;

/** @returns {{postMessage(msg: unknown): Promise<unknown>} | undefined} */
function messageHandler() {
  return /** @type {any} */ (globalThis).webkit?.messageHandlers?.korvanel;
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
 * Calls a command of the back end.
 * @param {string} cmd
 * @param {Record<string, unknown>} [args]
 * @returns {Promise<any>}
 */
export async function invoke(cmd, args = {}) {
  const handler = messageHandler();
  if (handler) return settle(await handler.postMessage({ cmd, args }));
  const res = await fetch('/invoke', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ cmd, args }),
  });
  if (!res.ok) throw new Error(`the back end answered ${res.status}`);
  return settle(await res.json());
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
  if (messageHandler()) {
    await invoke('plugin:event|listen', { event });
    return;
  }
  if (!events) events = new EventSource('/events');
  events.addEventListener(event, () => dispatch(event));
}

/** @type {any} */ (globalThis).korvanelDispatch = dispatch;
