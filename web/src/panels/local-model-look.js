// What the local-model card and its progress line say, free of the DOM so
// that every state can be checked without a browser.

/** @typedef {import('../api.js').Recommended} Recommended */
/** @typedef {import('../api.js').Pull} Pull */
/** A catalog key and its variables. @typedef {{key: string, vars?: Record<string, unknown>}} Said */
/**
 * What the last download looks like on the card.
 * @typedef {{kind: 'running', model: string, status: string, pct: number | null}
 *   | {kind: 'done', model: string} | {kind: 'failed', error: string}} Progress
 */

/**
 * The recommended model counts as installed under its own id, or under its
 * id followed by "-" and a suffix (a quantised variant, say).
 * @param {readonly string[]} models
 * @param {string} model
 */
export function isInstalled(models, model) {
  return models.some((id) => id === model || id.startsWith(`${model}-`));
}

/**
 * What the card shows: hidden, or its text, whether Get Ollama shows and the
 * Download button's label (null: hidden).
 * @param {{provider: string, runtime: string | null, models: readonly string[], recommended: Recommended | null,
 *   downloading: boolean, lastFailed: boolean}} c
 * @returns {{hidden: true} | {hidden: false, text: Said, get: boolean, pull: Said | null}}
 */
export function cardLook(c) {
  const r = c.recommended;
  if (c.provider !== 'ollama' || !r || c.runtime === null) return { hidden: true };
  if (c.runtime === 'down') return { hidden: false, text: { key: 'ollama.down' }, get: true, pull: null };
  const installed = isInstalled(c.models, r.model);
  if (installed && !c.downloading && !c.lastFailed) return { hidden: true };
  const tooSmall = !installed && typeof r.memory_gb === 'number' && r.memory_gb < r.min_memory_gb;
  /** @type {Said} */
  let text;
  if (installed) text = { key: 'ollama.ready', vars: { model: r.model } };
  else if (tooSmall) text = { key: 'ollama.too_small', vars: { model: r.model, min: r.min_memory_gb, have: r.memory_gb } };
  else text = { key: 'ollama.recommended', vars: { model: r.model, size: r.size } };
  const pull = installed || tooSmall ? null : { key: 'ollama.download_model', vars: { model: r.model } };
  return { hidden: false, text, get: false, pull };
}

/**
 * The progress of a running download; the percent is left out while the
 * server has not said how big the current part is.
 * @param {Pull} pull
 * @returns {Progress}
 */
export function runningProgress(pull) {
  const total = Number(pull.total) || 0;
  const pct = total > 0 ? Math.floor((Number(pull.completed) * 100) / total) : null;
  return { kind: 'running', model: pull.model, status: pull.status, pct };
}

/**
 * The progress line's text and kind; null clears the line. Status and error
 * texts may be keyed and are rendered when filled in.
 * @param {Progress | null} p
 * @returns {(Said & {kind: 'info' | 'ok' | 'err'}) | null}
 */
export function progressLine(p) {
  if (!p) return null;
  switch (p.kind) {
    case 'running':
      return p.pct === null
        ? { key: 'ollama.downloading', vars: { model: p.model, status: p.status }, kind: 'info' }
        : { key: 'ollama.downloading_pct', vars: { model: p.model, status: p.status, pct: p.pct }, kind: 'info' };
    case 'done':
      return { key: 'ollama.downloaded', vars: { model: p.model }, kind: 'ok' };
    case 'failed':
      return { key: 'ollama.failed', vars: { error: p.error }, kind: 'err' };
  }
}
