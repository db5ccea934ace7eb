// Provider refusals inside keyed errors, and the friendly texts shown for them.
import { parseKeyed } from './i18n/text.js';

/** @typedef {import('./i18n/text.js').Texts} Texts */
/** @typedef {{code: number, provider: string, detail: string}} Refusal */
/** Key-change times by provider id (milliseconds). @typedef {Record<string, number>} KeyTimes */

const MAX_DEPTH = 4;
const CREDIT = /credit balance|insufficient_quota|exceeded your current quota|insufficient (credits?|balance|funds)|payment required|requires more credits/i;

/**
 * The provider refusal a keyed error holds, looked for down to four levels of
 * nested keyed variables.
 * @param {Texts} t
 * @param {unknown} text
 * @param {number} [depth]
 * @returns {Refusal | null}
 */
export function findRefusal(t, text, depth = 0) {
  if (depth > MAX_DEPTH) return null;
  const msg = parseKeyed(text);
  if (!msg) return null;
  if (msg.k === 'err.status' || msg.k === 'err.models.refused') {
    const code = parseInt(String(msg.v.status ?? ''), 10);
    let provider = '';
    if (msg.k === 'err.models.refused') {
      provider = t.renderText(msg.v.provider);
    } else {
      const context = parseKeyed(msg.v.context);
      if (context && context.k === 'err.distill.api') provider = t.renderText(context.v.provider);
    }
    if (!Number.isNaN(code) && code !== 0 && provider !== '') {
      return { code, provider, detail: t.renderText(msg.v.detail) };
    }
    return null;
  }
  for (const value of Object.values(msg.v)) {
    if (typeof value !== 'string') continue;
    const found = findRefusal(t, value, depth + 1);
    if (found) return found;
  }
  return null;
}

/**
 * The friendly text of a refusal and whether to offer the link to the keys tab.
 * @param {Texts} t
 * @param {Refusal} refusal
 * @param {{automatic?: boolean, row?: {provider?: string | null, finished_at?: number | null, created_at?: number | null}, keyTimes?: KeyTimes}} [opts]
 * @returns {{text: string, keysLink: boolean}}
 */
export function friendlyRefusal(t, refusal, opts = {}) {
  const vars = { provider: refusal.provider, code: refusal.code };
  const { row, keyTimes = {} } = opts;
  if (refusal.code === 401) {
    if (row && row.provider && Object.prototype.hasOwnProperty.call(keyTimes, row.provider)) {
      const rowTime = row.finished_at ?? row.created_at ?? 0;
      if (keyTimes[row.provider] > rowTime) return { text: t.translate('err.friendly.key_replaced', vars), keysLink: false };
    }
    return { text: t.translate('err.friendly.key', vars), keysLink: true };
  }
  if (refusal.code === 402 || CREDIT.test(refusal.detail)) {
    return { text: t.translate('err.friendly.credit', vars), keysLink: false };
  }
  if (refusal.code === 429) {
    return { text: t.translate(opts.automatic ? 'err.friendly.rate_auto' : 'err.friendly.rate', vars), keysLink: false };
  }
  return { text: t.translate('err.friendly.general', vars), keysLink: false };
}
