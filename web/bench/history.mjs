// Benchmark of the History list in Chromium with 10,000 rows from the real
// back end: the first draw, an unchanged poll, and the redraws of one second
// of countdown while one row waits. Prints the figures; asserts nothing.
// Only the rows near the view are in the page; each tells the list's size.
//
// The page's own work is timed from the moment it takes a `queue_snapshot`
// answer's body to the end of the task that handles it (parsing the text when
// it does, the diff and the DOM changes), and then the layout that follows.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser, sleep, startFakes, startHost, until } from '../test/browser/harness.js';
import { queueFile } from '../test/fixtures/queue-rows.js';

const ROWS = 10_000;

/**
 * Records, for every queue answer the page receives, the time of its own work
 * (the task that handles it, then the layout); and for the first one, the
 * time until History is drawn.
 * @param {number} rows
 */
function instrument(rows) {
  const polls = /** @type {{script: number, layout: number}[]} */ ([]);
  /** @type {any} */ (window).__polls = polls;
  /** @type {any} */ (window).__complete = null;
  const check = () => {
    const list = document.getElementById('history');
    if (list?.querySelector('li.item')?.getAttribute('aria-setsize') === String(rows)) /** @type {any} */ (window).__complete = performance.now() - /** @type {any} */ (window).__firstAnswer;
    else setTimeout(check, 5);
  };
  setTimeout(check, 0);
  const fetch0 = window.fetch;
  window.fetch = async (input, init) => {
    const res = await fetch0(input, init);
    if (typeof init?.body !== 'string' || !init.body.includes('"queue_snapshot"')) return res;
    // The body is read before the page asks for it, so that the time counted
    // starts with the answer's text in hand and includes whatever the page
    // does with it, parsing first.
    const body = await res.text();
    const mark = () => {
      const t0 = performance.now();
      if (/** @type {any} */ (window).__firstAnswer === undefined) /** @type {any} */ (window).__firstAnswer = t0;
      setTimeout(() => {
        const t1 = performance.now();
        void document.body.offsetHeight;
        polls.push({ script: t1 - t0, layout: performance.now() - t1 });
      }, 0);
    };
    res.text = async () => {
      mark();
      return body;
    };
    res.json = async () => {
      mark();
      return JSON.parse(body);
    };
    return res;
  };
}

/** @param {number[]} xs */
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
/** @param {number} x */
const ms = (x) => `${x.toFixed(2)} ms`;

/**
 * @param {import('playwright-core').Browser} browser
 * @param {import('../test/browser/harness.js').Fakes} fakes
 * @param {boolean} waiting
 */
async function run(browser, fakes, waiting) {
  const home = mkdtempSync(path.join(tmpdir(), 'korvanel-bench-'));
  writeFileSync(path.join(home, 'queue.json'), queueFile(ROWS, Date.now(), waiting));
  const host = await startHost(fakes, { home });
  try {
    const context = await browser.newContext({ viewport: { width: 900, height: 680 } });
    await context.addInitScript(instrument, ROWS);
    const page = await context.newPage();
    await page.goto(host.origin + '/');
    // Nothing else touches the page while it is timed.
    await until(async () => (await host.calls()).some((c) => c.cmd === 'tour_due'), 'the page to start', 60000);
    await page.click('.tab[data-tab="history"]');
    await until(() => page.evaluate(() => /** @type {any} */ (window).__complete !== null), 'every row to be drawn', 60000);
    const first = await page.evaluate(() => /** @type {any} */ (window).__polls.splice(0)[0]);
    await sleep(6500);
    const polls = /** @type {{script: number, layout: number}[]} */ (await page.evaluate(() => /** @type {any} */ (window).__polls));
    const drawn = await page.evaluate(() => Number(document.querySelector('#history li.item')?.getAttribute('aria-setsize')));
    if (drawn !== ROWS) throw new Error(`History tells ${drawn} rows, not ${ROWS}`);
    const complete = /** @type {number} */ (await page.evaluate(() => /** @type {any} */ (window).__complete));
    await context.close();
    return { first, polls, complete };
  } finally {
    host.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

const fakes = await startFakes();
const browser = await launchBrowser();
try {
  const { first, polls: rest, complete } = await run(browser, fakes, false);
  console.log(`History, ${ROWS} rows, Chromium`);
  console.log(`  first draw (the top of every list): ${ms(first.script)} script + ${ms(first.layout)} layout   (goal: under 150 ms)`);
  console.log(`  History drawn, its rows near the view in: ${ms(complete)}`);
  console.log(`  unchanged poll (median of ${rest.length}): ${ms(median(rest.map((p) => p.script)))}, max ${ms(Math.max(...rest.map((p) => p.script)))}   (goal: under 2 ms)`);
  const counting = (await run(browser, fakes, true)).polls;
  console.log(`  countdown redraw, one row waiting (median of ${counting.length}): ${ms(median(counting.map((p) => p.script)))} script + ${ms(median(counting.map((p) => p.layout)))} layout, max ${ms(Math.max(...counting.map((p) => p.script + p.layout)))}   (goal: under 16 ms)`);
} finally {
  await browser.close();
  fakes.stop();
}
