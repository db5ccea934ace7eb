// The browser-extension tab's line about the bridge, from its status record.
// No DOM here: the unit tests check it without a browser.

/** @typedef {import('../i18n/text.js').Texts} Texts */
/** @typedef {import('../api.js').BridgeStatus} BridgeStatus */

/**
 * An elapsed time: seconds under 90 s, else minutes rounded to the nearest,
 * halves upward (90 s is 2 min, 149 s is 2 min, 150 s is 3 min).
 * @param {Texts} t
 * @param {number} seconds whole seconds
 */
export function agoText(t, seconds) {
  if (seconds < 90) return t.translate('time.sec', { n: seconds });
  return t.translate('time.min', { n: Math.floor((seconds + 30) / 60) });
}

/**
 * What the line says and how: first rule that fits.
 * @param {Texts} t
 * @param {BridgeStatus} status
 * @returns {{text: string, kind: 'info' | 'ok' | 'err'}}
 */
export function bridgeLine(t, status) {
  const port = String(status.port);
  if (!status.listening) return { text: t.translate('bridge.not_listening'), kind: 'err' };
  if (status.extension_connected) return { text: t.translate('bridge.connected', { port }), kind: 'ok' };
  if (status.seconds_since_poll === null || status.seconds_since_poll === undefined) {
    return { text: t.translate('bridge.none_yet', { port }), kind: 'info' };
  }
  return { text: t.translate('bridge.gone', { port, ago: agoText(t, status.seconds_since_poll) }), kind: 'err' };
}
