// What the tab tests share: waiting on a busy button (spinner while it runs,
// then a tick or a cross for a moment), and the looks their screenshots are
// taken in.
import assert from 'node:assert/strict';
import { openPage, until } from './harness.js';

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

/** @typedef {{name: string, lang: string, scheme: 'light' | 'dark', width: number, height: number}} Look */

/** English and Arabic, light and dark, the usual window and a small one. @type {Look[]} */
export const LOOKS = [
  { name: 'en-light-900', lang: 'en', scheme: 'light', width: 900, height: 680 },
  { name: 'ar-light-900', lang: 'ar', scheme: 'light', width: 900, height: 680 },
  { name: 'en-dark-640', lang: 'en', scheme: 'dark', width: 640, height: 480 },
  { name: 'ar-dark-640', lang: 'ar', scheme: 'dark', width: 640, height: 480 },
];

/**
 * Runs `fn` on a fresh page in a look's interface language, palette and
 * size; the page must end with no policy violation and no script error.
 * The stored language follows the system again afterwards.
 * @param {import('playwright-core').Browser} browser
 * @param {import('./harness.js').Host} host
 * @param {Look} look
 * @param {(p: Awaited<ReturnType<typeof openPage>>) => Promise<void>} fn
 */
export async function inLook(browser, host, look, fn) {
  await host.invoke('set_ui_language', { language: look.lang });
  try {
    const p = await openPage(browser, host, { width: look.width, height: look.height, colorScheme: look.scheme });
    await fn(p);
    assert.deepEqual(await p.violations(), []);
    assert.deepEqual(p.errors, []);
    await p.close();
  } finally {
    await host.invoke('set_ui_language', { language: '' });
  }
}
