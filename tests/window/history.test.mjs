// History with a long history in the real window, driven through
// WebKitWebDriver with keys typed from outside (XTEST), as a person moves
// through it: End, Home, Page Up and Page Down with 10,000 rows. Only the
// parts of the list near the view hold their rows, so where a key lands
// depends on the heights of parts that never held them; the engine's own
// moves for these keys differ from Chromium's. Run by run.sh like
// window.test.mjs.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { busOwnerPid, waitFor } from './webdriver.mjs';
import { writeChosenFolder } from './settings.mjs';
import {
  APP_ID, PAGE, endApp, readHistory, screenshot, startAccessibilityBus, startDriver, xwindow,
} from './window-kit.mjs';
import { HISTORY_SIZE, queueFile } from '../../web/test/fixtures/queue-rows.js';
import { PART_ROWS } from '../../web/src/queue/part-sizes.js';

const BIN = process.env.KORVANEL_BIN;
const ROWS = 10_000;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvanel-window-history-'));
const dataDir = path.join(process.env.HOME, '.config', APP_ID);

let driver;
let driverProcess;

before(async () => {
  writeChosenFolder(dataDir, path.join(work, 'notes'));
  ({ driver, process: driverProcess } = await startDriver());
});

after(async () => {
  await driverProcess?.stop();
  fs.rmSync(work, { recursive: true, force: true });
});

// A copy of the program with a history of `rows` finished rows, on its page
// with History drawn: {session, pid}.
async function startWithHistory(through = driver, rows = ROWS) {
  fs.writeFileSync(path.join(dataDir, 'queue.json'), queueFile(rows, Date.now(), false), { mode: 0o600 });
  const session = await through.newSession(BIN, ['--automation']);
  const app = { session, pid: null };
  try {
    app.pid = await waitFor('the application on the bus', () => busOwnerPid(APP_ID));
    await session.navigate(PAGE);
    await waitFor('the page to start', () => session.execute(
      'return document.querySelectorAll("#globe-menu .globe-item").length > 0'), 30000);
    await waitFor('the history drawn', async () => (await session.execute(HISTORY_SIZE)) === rows, 60000);
    return app;
  } catch (e) {
    await endApp(app);
    throw e;
  }
}

const frames = (session, n = 2) => session.executeAsync(`const [n, done] = arguments;
  let left = n; const next = () => (--left < 0 ? done() : requestAnimationFrame(next)); next();`, [n]);

// What the view shows: the rows at its top and bottom edges (their places in
// History, newest first, as each row tells it), the scroll position and the
// page's height.
const VIEW = `const view = innerHeight;
  let first = null, last = null;
  for (const row of document.querySelectorAll('#history li.item')) {
    const r = row.getBoundingClientRect();
    if (r.bottom > 0 && r.top < view) {
      const at = Number(row.getAttribute('aria-posinset')) - 1;
      first ??= { at, top: r.top, bottom: r.bottom };
      last = { at, top: r.top, bottom: r.bottom };
    }
  }
  return { first, last, y: scrollY, view, height: document.documentElement.scrollHeight };`;

// Types a key into the window and waits until the rows in view stand still
// (the scroll position and the page's height may go on changing while parts
// above the view are measured: the rows in view stay where they are).
async function press(session, key) {
  await xwindow('key', key);
  let before = null;
  return waitFor(`the view to settle after ${key}`, async () => {
    await frames(session, 3);
    const now = await session.execute(VIEW);
    const rows = JSON.stringify([now.first?.at, now.last?.at]);
    const still = rows === before;
    before = rows;
    return still && now;
  }, 20000, 50);
}

// The scroll bar moved into the middle of a part that holds no rows: what
// the view shows in the frame after, the places of the rows in the page
// then, and the view once the part holds all its rows.
const JUMP = `const [k, done] = arguments;
  const view = () => { ${VIEW} };
  const part = document.querySelectorAll('#history > .rows-part')[k];
  const empty = part.querySelector('li.item') === null;
  const r = part.getBoundingClientRect();
  window.scrollTo(0, scrollY + r.top + r.height / 2);
  requestAnimationFrame(() => {
    const first = view();
    const places = [...document.querySelectorAll('#history li.item')].map((li) => Number(li.getAttribute('aria-posinset')));
    const wait = () => (part.querySelectorAll('li.item').length < ${PART_ROWS} ? requestAnimationFrame(wait) : done({ empty, first, places, whole: view() }));
    wait();
  });`;

// The page's height as it stands, and once every part of History has held
// its rows: each part brought into view in turn, until it holds all of its
// rows (it gains them over a few frames), the list's end last.
const HEIGHTS = `const done = arguments[0];
  const before = document.documentElement.scrollHeight;
  const parts = [...document.querySelectorAll('#history > .rows-part')];
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  (async () => {
    for (const part of parts) {
      part.scrollIntoView({ block: 'start', behavior: 'instant' });
      do await frame(); while (part.querySelectorAll('li.item').length < ${PART_ROWS});
    }
    done({ before, after: document.documentElement.scrollHeight, filled: parts.filter((p) => p.querySelector('li.item')).length });
  })();`;

test('with 10,000 rows, End, Home, Page Up and Page Down reach the row they name in one press; the scroll bar is the list\'s', async () => {
  let app = null;
  try {
    app = await startWithHistory();
    const { session } = app;
    // History not shown stays laid out but skipped: it takes no room and
    // none of its rows' buttons can take the focus.
    const hidden = await session.execute(`const button = document.querySelector('#history li.item button');
      button.focus();
      return { room: document.getElementById('tab-history').getBoundingClientRect().height, focused: document.activeElement === button };`);
    assert.deepEqual(hidden, { room: 0, focused: false });
    // Keys at once, as a person would press them: nothing waits for the
    // list to be measured, and the first comes before the engine has
    // reported the list's new width.
    await session.execute(`document.querySelector('.tab[data-tab="history"]').click(); document.activeElement.blur();
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', bubbles: true, cancelable: true }));`);
    let view = await press(session, 'End');
    assert.equal(view.last.at, ROWS - 1, `End shows the oldest row: ${JSON.stringify(view)}`);
    assert.ok(view.last.top >= 0 && view.last.bottom <= view.view, `the oldest row wholly in view: ${JSON.stringify(view)}`);
    await screenshot(session, 'window-history-end.png', [900, 680]);

    // Page Up: the row at the top edge goes to the bottom part of the view.
    const top = view.first.at;
    view = await press(session, 'Page_Up');
    assert.ok(view.first.at < top && view.last.at >= top && view.last.at <= top + 2, `Page Up from row ${top}: ${JSON.stringify(view)}`);

    view = await press(session, 'Home');
    assert.equal(view.first.at, 0, JSON.stringify(view));
    assert.equal(view.y, 0);

    // Page Down: the row at the bottom edge goes to the top part of the view.
    for (let i = 0; i < 3; i++) {
      const bottom = view.last.at;
      view = await press(session, 'Page_Down');
      assert.ok(view.first.at >= bottom - 2 && view.first.at <= bottom && view.last.at > bottom, `Page Down from row ${bottom}: ${JSON.stringify(view)}`);
    }

    // From the middle of the list, where the parts around the view were
    // never laid out before.
    await session.execute('window.scrollTo(0, document.documentElement.scrollHeight / 2)');
    view = await press(session, 'Page_Down');
    const middle = view.last.at;
    view = await press(session, 'Page_Down');
    assert.ok(view.first.at >= middle - 2 && view.first.at <= middle, `Page Down in the middle from row ${middle}: ${JSON.stringify(view)}`);
    view = await press(session, 'End');
    assert.equal(view.last.at, ROWS - 1, JSON.stringify(view));

    // A part that scrolling reaches gains its rows over a few frames: those
    // in view at once, in their places, and the rest without moving them.
    const jump = await session.executeAsync(JUMP, [25], 30000);
    const { first, whole } = jump;
    assert.ok(jump.empty && first.first && first.first.top <= 20 && first.last.bottom >= first.view - 20, `the view full of rows: ${JSON.stringify(first)}`);
    assert.ok(jump.places.every((at, k) => k === 0 || at > jump.places[k - 1]), `rows in order: ${jump.places}`);
    assert.equal(whole.first.at, first.first.at, JSON.stringify(jump));
    assert.ok(Math.abs(whole.first.top - first.first.top) < 1, `the rows in view stay: ${JSON.stringify(jump)}`);

    // The scroll bar's length is the list's: the parts that never held
    // their rows stand at about their rows' height before they do, and at
    // exactly it after.
    await press(session, 'Home');
    // Each of the hundred parts is built as it comes into view, which takes
    // longer than a request is given by default.
    await session.call('POST', '/timeouts', { script: 300000 });
    const heights = await session.executeAsync(HEIGHTS, [], 300000);
    assert.ok(heights.after > ROWS * 50 && Math.abs(heights.before - heights.after) < heights.after * 0.005, JSON.stringify(heights));
    assert.ok(heights.filled < 10, `only the parts near the view hold their rows: ${JSON.stringify(heights)}`);
    view = await press(session, 'Home');
    assert.equal(view.height, heights.after, 'every part stands at the height it took');
  } finally {
    await endApp(app);
  }
});

test('the end of a long History in Arabic, dark, in a 640 x 480 window: its picture', async () => {
  const darkDriver = await startDriver({ dark: true });
  let app = null;
  try {
    app = await startWithHistory(darkDriver.driver);
    const { session } = app;
    await session.call('POST', '/window/rect', { width: 640, height: 480 });
    await waitFor('the page 640 px wide', async () => (await session.execute('return innerWidth')) === 640);
    await session.execute(`document.getElementById('globe-toggle').click();
      document.querySelector('.globe-item[data-code="ar"]').click();
      document.querySelector('.tab[data-tab="history"]').click(); document.activeElement.blur();`);
    await waitFor('the rows in Arabic', () => session.execute(`const rows = document.querySelectorAll('#history li.item');
      return rows.length > 0 && rows[rows.length - 1].querySelector('[data-action="dismiss"]').textContent !== 'Dismiss'`), 60000);
    const view = await press(session, 'End');
    assert.equal(view.last.at, ROWS - 1, JSON.stringify(view));
    await screenshot(session, 'window-history-end-ar-dark-640x480.png', [640, 480]);
    // The language is stored: the next start is in the system's again.
    await session.invoke('set_ui_language', { language: '' });
  } finally {
    await endApp(app);
    await darkDriver.process.stop();
  }
});

// History as a screen reader meets it: one list whose items are the rows in
// the page, in order, each telling its place in the whole list and the
// list's size, though only the parts near the view hold rows.
test('to assistive technology, with 1,000 and 10,000 rows: one list of its rows in order, each telling its place, at the top and after End', async () => {
  const bus = await startAccessibilityBus();
  const accessible = await startDriver({ accessible: true });
  try {
    for (const rows of [1_000, ROWS]) {
      const app = await startWithHistory(accessible.driver, rows);
      try {
        const { session } = app;
        await session.execute(`document.querySelector('.tab[data-tab="history"]').click(); document.activeElement.blur();`);
        // The rows the page holds, by their places, and History as read.
        const inPage = () => session.execute(`return [...document.querySelectorAll('#history li.item')]
          .map((row) => Number(row.getAttribute('aria-posinset')))`);
        const read = async (what, last) => waitFor(what, async () => {
          const list = await readHistory(app);
          const places = await inPage();
          const read = list?.items.map((item) => item.posinset);
          return list && places.at(-1) === last && JSON.stringify(read) === JSON.stringify(places) && list;
        }, 60000, 250);
        const check = (list, from, where) => {
          assert.equal(list.role, 'list', where);
          assert.ok(list.items.length > 0, where);
          assert.deepEqual([...new Set(list.items.map((item) => item.role))], ['list item'], where);
          assert.deepEqual(list.items.map((item) => item.posinset), list.items.map((_, k) => from + k), `${where}: places in order`);
          assert.deepEqual([...new Set(list.items.map((item) => item.setsize))], [rows], `${where}: the list's size`);
        };
        // At the top: the newest rows, from the first place on, once the
        // parts near the view hold all they will.
        await press(session, 'Home');
        const near = await inPage();
        const top = await read(`History at its top, ${rows} rows`, near.at(-1));
        check(top, 1, `the top of ${rows} rows`);
        // After End: the oldest rows, the last at the list's last place.
        await press(session, 'End');
        const end = await read(`History at its end, ${rows} rows`, rows);
        check(end, end.items[0].posinset, `the end of ${rows} rows`);
        assert.equal(end.items.at(-1).posinset, rows);
      } finally {
        await endApp(app);
      }
    }
  } finally {
    await accessible.process.stop();
    await bus.stop();
  }
});
