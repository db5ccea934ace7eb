// Where the filing of a caption file reports. Files dropped or handed over
// together report to one line in turn; a failure stays on that line until
// the batch has ended, so a later file's progress or success never hides it.
import { showMessage, upperFirst } from '../frame/ui.js';

/** Shows a text of a given kind; the empty text clears. @typedef {(text: string, kind?: 'info' | 'ok' | 'err') => void} Report */

/** A line that shows each text as it comes. @param {HTMLElement} line @returns {Report} */
export function lineReport(line) {
  return (text, kind = 'info') => showMessage(line, text, kind);
}

/**
 * A line for several files: until the first failure it shows each text as it
 * comes; from then on it shows every failure so far, one a line, and nothing
 * else. A failure told twice (the same text) shows once.
 * @param {HTMLElement} line
 * @returns {Report}
 */
export function batchReport(line) {
  /** @type {string[]} */
  const failures = [];
  return (text, kind = 'info') => {
    if (kind === 'err' && text !== '') {
      const shown = upperFirst(text);
      if (!failures.includes(shown)) failures.push(shown);
    }
    if (failures.length === 0) showMessage(line, text, kind);
    else showMessage(line, failures.join('\n'), 'err');
  };
}
