// The page's heaviest work in the application's own window (WebKitGTK), with
// the engine's script compiler off, as the window runs it, and on: History
// with 10,000 rows (the first draw, the countdown's tick while a row waits,
// its tab pressed, scrolling into its parts that hold no rows), 60 search hits
// drawn, and a change of language with full lists.
// Prints the figures beside the page's budgets; asserts nothing.
//
// Driven through WebKitWebDriver as the window tests drive it; run by
// scripts/bench-window-page.sh inside an X server and a private session bus,
// with a HOME of its own. The page's work is timed from the moment an
// answer's text reaches the page's seam to the end of the task that handles
// it and the layout that follows (as web/bench/history.mjs times it in
// Chromium; the engine may lay the page out before the timer that ends the
// task's time runs, so the two are given as one sum). The window's seam
// cannot be wrapped, so the text is caught where the seam takes it, by the
// global `String` it calls. The language change is timed around the click
// that makes it, with its layout forced at once.
//   KORVANEL_BIN=<korvanel> node bench/window_page.mjs   (RUNS=n, default 3)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { writeChosenFolder } from '../tests/window/settings.mjs';
import { Program, Session, WebDriver, busOwnerPid, endProcess, freePort, waitFor } from '../tests/window/webdriver.mjs';
import { HISTORY_SIZE, queueFile } from '../web/test/fixtures/queue-rows.js';
import { PART_ROWS } from '../web/src/queue/part-sizes.js';

const BIN = process.env.KORVANEL_BIN;
const RUNS = Number(process.env.RUNS ?? 3);
const ROWS = 10_000;
const TICKS = 6;
const SEARCHES = 3;
// A tab press is drawn in the second or the third frame after it, about 40
// or 57 ms: with a few presses a start, the median leapt between the two.
const TAB_PRESSES = 16;
const APP_ID = 'studio.brackwend.korvanel';
const PAGE = 'korvanel://app/index.html';
const SOURCE = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const catalog = (lang) => JSON.parse(fs.readFileSync(path.join(SOURCE, 'src/config/i18n', `${lang}.json`), 'utf8'));
// The newest row waits for its retry this long after the queue is written:
// the ticks are timed while it counts down in seconds (under a minute).
const WAIT_MS = 50_000;
// The words of the search, in every passage of the notes filed for it.
const WORDS = 'coral water';

// The wheel's step, a fast turn of it; where the scroll bar jumps to, in per
// cent of the list (of History's parts, a hundred rows each).
const WHEEL_STEP_PX = 100;
const JUMPS = [20, 35, 50, 65, 80];
// Waits for the given number of frames.
const FRAMES = `const [n, done] = arguments;
  let left = n; const next = () => (--left < 0 ? done() : requestAnimationFrame(next)); next();`;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvanel-bench-page-'));
const dataDir = path.join(process.env.HOME, '.config', APP_ID);
const vault = path.join(work, 'notes');

// A user with a notes folder, the tour seen, and a long history.
function prepareHome() {
  writeChosenFolder(dataDir, vault);
  fs.writeFileSync(path.join(dataDir, 'queue.json'), queueFile(ROWS, Date.now(), true, WAIT_MS), { mode: 0o600 });
}

// A caption file whose note holds six passages with the searched words: its
// cues stand minutes apart, so each starts a paragraph of its own.
function captionFile(n) {
  const cues = [];
  for (let i = 0; i < 6; i++) {
    const t = (m) => `00:${String(m).padStart(2, '0')}:00,000`;
    cues.push(`${i + 1}\n${t(i * 5)} --> ${t(i * 5 + 1)}\nPart ${n}.${i}: the ${WORDS} of the reef, said at some length.\n`);
  }
  return cues.join('\n');
}

// Installed in the page before its first queue answer: marks each answer
// that `want` picks (at first the queue's, whole or "same as before"; the
// provider catalogue's begins alike but is short), with the time of the task
// that takes it and of the layout after it.
const HOOK = `
  if (window.__old) return 'old';
  const queue = (v) => v === '{"same":true}' || (v.length >= 100000 && (v.startsWith('{"ok":[{"id":') || v.startsWith('{"tag":"')));
  const bench = window.__bench = { want: queue, marks: [], first: null, fresh: false };
  const S = String;
  const caught = function (value) {
    if (arguments.length === 0) return S();
    if (typeof value === 'string' && bench.want !== null && bench.want(value)) {
      const t0 = performance.now();
      if (bench.first === null) {
        bench.first = t0;
        bench.fresh = !document.querySelector('#captions-queue > li, #queue > li, #history li.item');
      }
      // A timer set now runs before those the page sets while it handles
      // the answer (a long list's later passes).
      setTimeout(() => {
        const t1 = performance.now();
        void document.body.offsetHeight;
        bench.marks.push({ script: t1 - t0, layout: performance.now() - t1 });
      }, 0);
    }
    return S(value);
  };
  Object.setPrototypeOf(caught, S);
  caught.prototype = S.prototype;
  window.String = caught;
  return 'placed';`;

async function newSession(driver) {
  const value = await driver.request('POST', '/session', {
    capabilities: {
      alwaysMatch: {
        pageLoadStrategy: 'none',
        'webkitgtk:browserOptions': { binary: BIN, args: ['--automation'] },
      },
    },
  }, 60000);
  return { session: new Session(driver, value.sessionId), pid: null };
}

// The page loaded again, with the hook in before its first queue answer
// (which finds the lists empty), and drawn: the first draw's figures.
async function drawnAfresh(session) {
  for (let attempt = 0; attempt < 5; attempt++) {
    await session.execute('window.__old = true');
    await session.navigate(PAGE);
    await waitFor('the new page', () => session.execute(HOOK).then((r) => r !== 'old'), 30000, 5);
    await waitFor('the page to start again', () => started(session), 60000);
    await waitFor('the history drawn', async () => (await historySize(session)) === ROWS, 120000, 5);
    await waitFor('the first draw timed', () => session.execute('return window.__bench.marks.length > 0'));
    const drawn = await session.execute(`const b = window.__bench;
      return b.fresh && { first: b.marks[0], complete: performance.now() - b.first };`);
    if (drawn) return drawn;
  }
  throw new Error('the hook came after the page\'s first queue answer five times');
}

const started = (session) => session.execute('return document.querySelectorAll("#globe-menu .globe-item").length > 0');
const historySize = (session) => session.execute(HISTORY_SIZE);

// The environment of the window's web process: whether the engine's script
// compiler runs there.
function webProcessJit(appPid) {
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const exe = fs.readlinkSync(`/proc/${entry}/exe`);
      if (ppid !== appPid || !exe.endsWith('WebKitWebProcess')) continue;
      const env = fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      return env.find((e) => e.startsWith('JSC_useJIT='))?.slice('JSC_useJIT='.length) ?? '(unset)';
    } catch {
      // a process that ended meanwhile, or one of another user
    }
  }
  return '(no web process found)';
}

let notesFiled = false;

// One start of the program, every figure taken once (the ticks and searches
// several times).
async function run(driver) {
  prepareHome();
  const app = await newSession(driver);
  const { session } = app;
  try {
    await session.call('POST', '/timeouts', { script: 300000 });
    app.pid = await waitFor('the application on the bus', () => busOwnerPid(APP_ID), 30000);
    // Under automation the program leaves the loading of its page to the driver.
    await session.navigate(PAGE);
    await waitFor('the page to start', () => started(session), 60000);
    const jit = webProcessJit(app.pid);
    const drawn = await drawnAfresh(session);

    // The countdown's ticks, with History hidden (the page's own work) and
    // shown (the engine then lays the long list out again).
    const ticks = {};
    for (const tab of ['captions', 'history']) {
      await session.execute(`document.querySelector('.tab[data-tab="${tab}"]').click(); window.__bench.marks.length = 0;`);
      ticks[tab] = await waitFor('the ticks', () => session.execute(`const m = window.__bench.marks;
        return m.length >= ${TICKS + 1} && m.slice(1, ${TICKS + 1});`), 60000);
    }
    const countdown = await session.execute(
      'return document.querySelector("#history .item.waiting .status-text")?.textContent ?? ""');

    // The History tab pressed, from the Captions tab: the time until the
    // frame that shows it has been drawn (the frame's work, then a task
    // after it).
    const tabPresses = [];
    for (let i = 0; i < TAB_PRESSES; i++) {
      await session.execute(`document.querySelector('.tab[data-tab="captions"]').click();`);
      await session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => setTimeout(done, 0));');
      tabPresses.push(await session.executeAsync(`const done = arguments[0];
        const t0 = performance.now();
        document.querySelector('.tab[data-tab="history"]').click();
        requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));`));
    }

    // Scrolling into parts of History that hold no rows, as the wheel moves
    // the view (a steady step each frame over two parts' meeting points) and
    // as the scroll bar does (a jump into the middle of a part far away):
    // the longest gap between two frames while it moves.
    await session.execute(`const part = document.querySelectorAll('#history > .rows-part')[5];
      window.scrollTo(0, part.getBoundingClientRect().top + scrollY - 2 * innerHeight);`);
    await session.executeAsync(FRAMES, [30]);
    const wheel = await session.executeAsync(`const [step, done] = arguments;
      const parts = document.querySelectorAll('#history > .rows-part');
      const gaps = [];
      let last = null;
      const frame = (t) => {
        if (last !== null) gaps.push(t - last);
        last = t;
        if (parts[8].getBoundingClientRect().top <= 0) done(Math.max(...gaps));
        else {
          window.scrollBy(0, step);
          requestAnimationFrame(frame);
        }
      };
      requestAnimationFrame(frame);`, [WHEEL_STEP_PX], 300000);
    const jumps = [];
    for (const k of JUMPS) {
      await session.executeAsync(FRAMES, [30]);
      jumps.push(await session.executeAsync(`const [k, done] = arguments;
        const part = document.querySelectorAll('#history > .rows-part')[k];
        const gaps = [];
        let last = null;
        const frame = (t) => {
          if (last === null) {
            const r = part.getBoundingClientRect();
            window.scrollTo(0, r.top + scrollY + r.height / 2);
          } else gaps.push(t - last);
          last = t;
          if (gaps.length < 20) requestAnimationFrame(frame);
          else done(Math.max(...gaps));
        };
        requestAnimationFrame(frame);`, [Math.floor((k / 100) * (ROWS / PART_ROWS))], 300000));
    }
    await session.execute('window.scrollTo(0, 0)');

    // A change of language with full lists, on the captions tab: the task
    // that relabels the page, its layout, and the time until every row in
    // the page shows the new language (the rows are built in passes and put
    // in at once).
    await session.execute(`document.querySelector('.tab[data-tab="captions"]').click(); window.__bench.want = null;`);
    const relabels = [];
    for (const [code, lang] of [['fr', 'fr'], ['', 'en']]) {
      relabels.push(await session.executeAsync(`const [code, dismiss, done] = arguments;
        const t0 = performance.now();
        document.getElementById('globe-toggle').click();
        document.querySelector('.globe-item[data-code="' + code + '"]').click();
        const t1 = performance.now();
        void document.body.offsetHeight;
        const t2 = performance.now();
        const check = () => {
          const last = [...document.querySelectorAll('#history li.item [data-action="dismiss"]')].pop();
          if (last && last.textContent === dismiss) done({ script: t1 - t0, layout: t2 - t1, complete: performance.now() - t0 });
          else setTimeout(check, 5);
        };
        check();`, [code, catalog(lang)['row.dismiss']], 300000));
    }

    // Notes to search, filed once through the program (they stay in the
    // folder), then the search on the history tab, above the long list.
    if (!notesFiled) {
      for (let n = 0; n < 10; n++) {
        const filed = await session.invoke('file_transcript', { name: `reef ${n}.srt`, text: captionFile(n) });
        if (filed.err !== undefined) throw new Error(`filing a note to search failed: ${JSON.stringify(filed.err)}`);
      }
      notesFiled = true;
    }
    await session.execute(`document.querySelector('.tab[data-tab="history"]').click();`);
    const searches = [];
    for (let i = 0; i < SEARCHES; i++) {
      searches.push(await session.executeAsync(`const [words, done] = arguments;
        const b = window.__bench;
        b.marks.length = 0;
        b.want = (v) => v.startsWith('{"ok":[{"note":');
        document.getElementById('search-input').value = words;
        document.getElementById('search-form').requestSubmit();
        const check = () => {
          if (b.marks.length > 0) done({ ...b.marks[0], hits: document.querySelectorAll('#search-hits > li').length });
          else setTimeout(check, 5);
        };
        check();`, [WORDS], 60000));
    }
    return { jit, drawn, ticks, countdown, tabPresses, wheel, jumps, relabels, searches };
  } finally {
    await session.close().catch(() => {});
    await endProcess(app.pid ?? busOwnerPid(APP_ID));
    await waitFor('the application to leave the bus', () => busOwnerPid(APP_ID) === null, 10000).catch(() => {});
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;

async function measure(label, env) {
  const port = await freePort();
  const driverProcess = new Program('WebKitWebDriver', [`--port=${port}`], { env: { ...process.env, ...env } });
  const driver = new WebDriver(port);
  try {
    await waitFor('WebKitWebDriver', () => driver.ready(), 15000);
    const runs = [];
    for (let i = 0; i < RUNS; i++) runs.push(await run(driver));
    return { label, runs };
  } finally {
    await driverProcess.stop();
  }
}

// Each figure as the median over the starts (and over the ticks, searches
// and language changes within them), with the least and the most: a budget
// holds for every time.
function figures({ runs }) {
  const all = (pick) => runs.flatMap(pick);
  const total = (m) => m.script + m.layout;
  const spread = (xs) => `${ms(median(xs))} (${ms(Math.min(...xs))} to ${ms(Math.max(...xs))})`;
  const relabels = all((r) => r.relabels);
  const hits = all((r) => r.searches);
  return {
    jit: [...new Set(runs.map((r) => r.jit))].join(', '),
    first: spread(runs.map((r) => total(r.drawn.first))),
    complete: ms(median(runs.map((r) => r.drawn.complete))),
    tickHidden: spread(all((r) => r.ticks.captions.map(total))),
    tickShown: spread(all((r) => r.ticks.history.map(total))),
    tabPress: spread(all((r) => r.tabPresses)),
    wheel: spread(runs.map((r) => r.wheel)),
    jump: spread(all((r) => r.jumps)),
    hits: `${spread(hits.map(total))} (${[...new Set(hits.map((h) => h.hits))].join(', ')} hits)`,
    relabelScript: spread(relabels.map((r) => r.script)),
    relabelLayout: spread(relabels.map((r) => r.layout)),
    relabelled: ms(median(relabels.map((r) => r.complete))),
    countdown: runs.map((r) => r.countdown).join(' | '),
  };
}

try {
  const results = [
    figures(await measure('compiler off', {})),
    figures(await measure('compiler on', { JSC_useJIT: '1' })),
  ];
  const rows = [
    ['web process JSC_useJIT', 'jit', ''],
    [`History, ${ROWS} rows: first draw`, 'first', 'under 150 ms'],
    ['  History drawn, its rows near the view in', 'complete', ''],
    ['  countdown tick, History hidden', 'tickHidden', 'under 16 ms'],
    ['  countdown tick, History shown', 'tickShown', 'under 16 ms'],
    ['  its tab pressed: drawn (from the press)', 'tabPress', 'under 150 ms'],
    ['  wheel into rowless parts: longest gap', 'wheel', ''],
    ['  scroll bar jump into one: longest gap', 'jump', ''],
    ['60 search hits drawn, above the history', 'hits', 'under 150 ms'],
    ['language change, full lists: script', 'relabelScript', 'under 150 ms'],
    ['  its layout', 'relabelLayout', ''],
    ['  every row in the page in the new language', 'relabelled', ''],
  ];
  console.log(`== window: the page's heaviest work in WebKitGTK, engine's script compiler off and on (median of ${RUNS} starts)`);
  console.log('(the time from an answer reaching the page to the page laid out, unless said otherwise)');
  console.log(`${''.padEnd(42)} ${'off (as shipped)'.padEnd(40)} ${'on'.padEnd(40)} budget`);
  for (const [name, key, budget] of rows) {
    console.log(`${name.padEnd(42)} ${results[0][key].padEnd(40)} ${results[1][key].padEnd(40)} ${budget}`);
  }
  console.log(`  (the waiting row's countdown read: ${results[0].countdown})`);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
