// What the application costs while nobody uses it: the processor time of the
// application and of its web process over an idle minute, with a history of
// 100, 1,000 and 10,000 finished rows, the window shown on the Captions tab,
// shown on the History tab, and hidden (closed to the tray). The page polls
// the queue every second all along; nothing in the queue changes. Prints the
// figures; asserts nothing.
//
// Driven through WebKitWebDriver as the window tests drive it; run by
// scripts/bench-window-idle.sh inside an X server and a private session bus
// with a stand-in tray watcher (so that a close hides the window), with a
// HOME of its own. Each case is a fresh start: the page is left to draw
// History and settle, then the processes' times are read from /proc at the
// start and the end of the minute.
//   KORVANEL_BIN=<korvanel> KORVANEL_XWINDOW=<korvanel-xwindow> node bench/window_idle.mjs
//   (IDLE_SECONDS=n, default 60; HISTORIES=100,1000,10000)
import fs from 'node:fs';
import path from 'node:path';

import { writeChosenFolder } from '../tests/window/settings.mjs';
import {
  Program, Session, WebDriver, busOwnerPid, endProcess, freePort, sleep, waitFor,
} from '../tests/window/webdriver.mjs';
import { HISTORY_SIZE, queueFile } from '../web/test/fixtures/queue-rows.js';

const BIN = process.env.KORVANEL_BIN;
const XWINDOW = process.env.KORVANEL_XWINDOW;
const IDLE_S = Number(process.env.IDLE_SECONDS ?? 60);
const HISTORIES = (process.env.HISTORIES ?? '100,1000,10000').split(',').map(Number);
// Time for the start's own work to end (the page's later passes over a long
// history, the engine's caches) before the minute starts.
const SETTLE_MS = 10_000;
const APP_ID = 'studio.brackwend.korvanel';
const PAGE = 'korvanel://app/index.html';
const TICKS = 100; // clock ticks per second, as the kernel reports them in /proc

const dataDir = path.join(process.env.HOME, '.config', APP_ID);

function xwindow(action) {
  const p = new Program(XWINDOW, [action, 'Korvanel']);
  return p.exit(5000).then(() => p.output.trim());
}

// user + system time of a process, in clock ticks, and its parent.
function stat(pid) {
  const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) };
}

// The application and every process it started, by kind.
function processes(appPid) {
  const out = [{ pid: appPid, kind: 'application' }];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (stat(entry).ppid !== appPid) continue;
      const exe = path.basename(fs.readlinkSync(`/proc/${entry}/exe`));
      out.push({ pid: Number(entry), kind: exe === 'WebKitWebProcess' ? 'web process' : exe });
    } catch {
      // a process that ended meanwhile
    }
  }
  return out;
}

const historySize = (session) => session.execute(HISTORY_SIZE);

// One start of the program in one state; the processor time of each of its
// processes over the idle time, in per cent of one core.
async function idleCost(driver, rows, state) {
  writeChosenFolder(dataDir, path.join(process.env.HOME, 'notes'));
  // Finished rows only: a row waiting for its retry redraws its countdown
  // every second, which is work, not idling.
  fs.writeFileSync(path.join(dataDir, 'queue.json'), queueFile(rows, Date.now(), false), { mode: 0o600 });
  const value = await driver.request('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: BIN, args: ['--automation'] } } },
  }, 60000);
  const session = new Session(driver, value.sessionId);
  let pid = null;
  try {
    pid = await waitFor('the application on the bus', () => busOwnerPid(APP_ID), 30000);
    await session.navigate(PAGE);
    await waitFor('the page to start', () => session.execute(
      'return document.querySelectorAll("#globe-menu .globe-item").length > 0'), 60000);
    await waitFor('the history drawn', async () => (await historySize(session)) === rows, 120000);
    if (state === 'History shown') await session.execute('document.querySelector(\'.tab[data-tab="history"]\').click()');
    if (state === 'hidden') {
      await xwindow('close');
      await waitFor('the window hidden', async () => (await xwindow('state')) === 'hidden');
    }
    // The idle minute starts when the page's height has stood still for 3 s.
    let height = -1;
    let still = 0;
    await waitFor('the page\'s height to stand still', async () => {
      const now = await session.execute('return document.documentElement.scrollHeight');
      still = now === height ? still + 1 : 0;
      height = now;
      return still >= 6;
    }, 180000, 500);
    await sleep(SETTLE_MS);
    const procs = processes(pid);
    const before = procs.map((p) => stat(p.pid).ticks);
    const t0 = process.hrtime.bigint();
    await sleep(IDLE_S * 1000);
    const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
    const cost = {};
    procs.forEach((p, i) => {
      let spent = 0;
      try {
        spent = stat(p.pid).ticks - before[i];
      } catch {
        // ended during the minute: its time is lost with it
      }
      cost[p.kind] = (cost[p.kind] ?? 0) + (100 * spent) / TICKS / seconds;
    });
    return cost;
  } finally {
    await session.close().catch(() => {});
    await endProcess(pid ?? busOwnerPid(APP_ID));
    await waitFor('the application to leave the bus', () => busOwnerPid(APP_ID) === null, 10000).catch(() => {});
  }
}

const port = await freePort();
const driverProcess = new Program('WebKitWebDriver', [`--port=${port}`]);
const driver = new WebDriver(port);
try {
  await waitFor('WebKitWebDriver', () => driver.ready(), 15000);
  console.log(`== window: processor time while idle for ${IDLE_S} s, in per cent of one core`);
  const kinds = ['application', 'web process'];
  console.log(`${'history rows'.padEnd(14)}${'window'.padEnd(16)}${kinds.map((k) => k.padStart(13)).join('')}${'together'.padStart(10)}${'others'.padStart(9)}`);
  for (const rows of HISTORIES) {
    for (const state of ['shown', 'History shown', 'hidden']) {
      const cost = await idleCost(driver, rows, state);
      const main = kinds.map((k) => cost[k] ?? 0);
      const others = Object.entries(cost).filter(([k]) => !kinds.includes(k)).reduce((s, [, v]) => s + v, 0);
      const pct = (x) => `${x.toFixed(2)}%`;
      console.log(`${String(rows).padEnd(14)}${state.padEnd(16)}${main.map((x) => pct(x).padStart(13)).join('')}`
        + `${pct(main[0] + main[1]).padStart(10)}${pct(others).padStart(9)}`);
    }
  }
} finally {
  await driverProcess.stop();
}
