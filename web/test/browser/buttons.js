// Waiting on a busy button (spinner while it runs, then a tick or a cross
// for a moment), shared by the tab tests.
import { until } from './harness.js';

/** @typedef {import('playwright-core').Page} Page */

const MARKED = /\b(ok|err)\b/;

/** Waits until the run behind a button has ended. @param {Page} page @param {string} sel */
export async function ranBusy(page, sel) {
  await until(async () => MARKED.test((await page.getAttribute(sel, 'class')) ?? ''), `the run of ${sel} to end`);
}

/** Waits until a button's tick or cross has gone, for a screenshot. @param {Page} page @param {string} sel */
export async function markGone(page, sel) {
  await until(async () => !MARKED.test((await page.getAttribute(sel, 'class')) ?? ''), `the mark of ${sel} to go`);
}
