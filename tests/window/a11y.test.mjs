// What assistive technology reads in the real window, read over AT-SPI as a
// screen reader reads it (a11y_tree.py through window-kit.mjs): the session's
// accessibility bus is up and the program starts with the bridge on. The
// lists and their items, the names of the buttons, the summaries that open
// and close, where Tab goes at the ends of the page, and how the language
// menu's focused entry and a marked button look. The engine differs from
// Chromium's here, and the window is the truth. Run by run.sh like
// window.test.mjs; the tests follow one another in this order (the last two
// end the copy the others share).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Program, busOwnerPid, waitFor } from './webdriver.mjs';
import { writeChosenFolder } from './settings.mjs';
import {
  ACCESSIBLE, APP_ID, accessibleTree, catalog, chooseLanguage, clickOn, endApp, endStrayCopy, focusProgram, readList,
  screenshot, settle, startAccessibilityBus, startAppThrough, startDriver, xdo, xwindow,
} from './window-kit.mjs';
import { queueFile } from '../../web/test/fixtures/queue-rows.js';

const BIN = process.env.KORVANEL_BIN;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvanel-window-a11y-'));
const dataDir = path.join(process.env.HOME, '.config', APP_ID);
const en = catalog('en');
// The marks a run leaves on its button.
const MARKS = /[\u2713\u2715]/;

// A history whose Latest lists hold two rows each: in each mode the newest
// row waits for a retry an hour away, and the newest finished one follows;
// that of the distill list failed with a provider's refusal, so it has
// Details.
function history() {
  const rows = JSON.parse(queueFile(12, Date.now(), true, 3_600_000));
  const waiting = rows.at(-1);
  Object.assign(rows.findLast((r) => r.mode === 'captions'), {
    status: 'waiting', title: null, note_path: null, source_words: null, finished_at: null,
    last_error: waiting.last_error, next_attempt_at: waiting.next_attempt_at,
  });
  const refused = rows.find((r) => r.mode === 'distill' && r.status === 'failed');
  Object.assign(rows.findLast((r) => r.mode === 'distill' && r.status === 'done'), {
    status: 'failed', title: null, note_path: null, fetched_by: null, source_words: null, last_error: refused.last_error,
  });
  return JSON.stringify(rows);
}

let bus;
let driver;
let app = null;

before(async () => {
  writeChosenFolder(dataDir, path.join(work, 'notes'));
  fs.writeFileSync(path.join(dataDir, 'queue.json'), history(), { mode: 0o600 });
  bus = await startAccessibilityBus();
  driver = await startDriver({ accessible: true });
  app = await startAppThrough(driver.driver);
});

after(async () => {
  await endApp(app);
  await endStrayCopy();
  await driver?.process.stop();
  await bus?.stop();
  fs.rmSync(work, { recursive: true, force: true });
});

// Every node under `node` (itself included) for which `keep` holds, in order.
function nodesOf(node, keep) {
  return [...(keep(node) ? [node] : []), ...node.children.flatMap((c) => nodesOf(c, keep))];
}

// What a person operates as a button: buttons (the tabs, the globe's menu
// button and the language menu's entries among them) and summaries.
const isButton = (node) => ['button', 'summary'].includes(node.attributes.tag);
// How many of them the page shows.
const BUTTONS_SHOWN = `return [...document.querySelectorAll('button, summary')]
  .filter((b) => b.checkVisibility({ visibilityProperty: true })).length`;

const opener = (panel) => ({ settings: '#settings-toggle', help: '#help-toggle' })[panel] ?? `.tab[data-tab="${panel}"]`;
const PANELS = ['captions', 'distill', 'history', 'fetcher', 'keys', 'settings', 'help'];

async function showPanel(session, panel) {
  if (await session.execute('return document.querySelector(arguments[0]).hidden', [`section.panel[data-panel="${panel}"]`])) {
    await clickOn(session, opener(panel));
  }
}

// The texts of the children of the list `id`, as the page lays them out:
// the first line of each.
const ROW_LINES = `return [...document.getElementById(arguments[0]).children]
  .map((li) => li.innerText.trim().split('\\n')[0].trim())`;

async function search(session, words) {
  await session.execute(`const box = document.getElementById('search-input');
    box.value = arguments[0]; box.dispatchEvent(new Event('input'));`, [words]);
  await clickOn(session, '#search-btn');
}

test('the lists are lists of their rows in order (both Latest lists, the search hits, the API keys); the tab list tells its selected tab', async () => {
  const { session } = app;
  for (const n of [1, 2]) {
    const filed = await session.invoke('file_transcript', { name: `Sourdough ${n}.srt`, text: `1\n00:00:01,000 --> 00:00:02,000\nA warm kitchen for starter ${n}\n` });
    assert.ok(filed.ok !== undefined, JSON.stringify(filed));
  }
  for (const [panel, id] of [['captions', 'captions-queue'], ['distill', 'queue'], ['history', 'search-hits'], ['keys', 'keys']]) {
    await showPanel(session, panel);
    if (id === 'search-hits') {
      await search(session, 'warm kitchen');
      await waitFor('two hits', () => session.execute('return document.querySelectorAll("#search-hits > li").length === 2'));
    }
    const rows = await waitFor(`the rows of #${id}`, async () => {
      const lines = await session.execute(ROW_LINES, [id]);
      return lines.length >= 2 && lines;
    });
    const list = await waitFor(`#${id} in the tree`, async () => {
      const read = await readList(app, id);
      return read?.items.length === rows.length && read;
    });
    assert.equal(list.role, 'list', `#${id}: ${JSON.stringify(list)}`);
    list.items.forEach((item, k) => {
      assert.equal(item.role, 'list item', `#${id} item ${k}: ${JSON.stringify(item)}`);
      assert.ok(item.name.startsWith(rows[k]), `#${id} item ${k} is "${rows[k]}": ${JSON.stringify(item)}`);
    });
  }

  const tabs = ['captions', 'distill', 'history', 'fetcher', 'keys'];
  for (const selected of ['distill', 'captions']) {
    await clickOn(session, `.tab[data-tab="${selected}"]`);
    const list = await waitFor(`${selected} told selected`, async () => {
      const read = await accessibleTree(app.pid, { role: 'page tab list' }, { depth: 1 });
      const chosen = read?.children.filter((t) => t.states.includes('selected')) ?? [];
      return chosen.length === 1 && chosen[0].name === en[`tab.${selected}`] && read;
    });
    assert.deepEqual(list.children.map((t) => [t.role, t.name]), tabs.map((t) => ['page tab', en[`tab.${t}`]]));
  }
});

// Runs `act` until its button carries `mark` while `check` reads the window
// (a mark stays for a moment only): answers what `check` answered then.
async function whileMarked(session, button, mark, act, check) {
  for (let tries = 0; ; tries++) {
    await act();
    await waitFor(`${button} marked ${mark}`, () => session.execute('return document.querySelector(arguments[0])?.classList.contains(arguments[1])', [button, mark]));
    const seen = await check();
    if (await session.execute('return document.querySelector(arguments[0]).classList.contains(arguments[1])', [button, mark])) return seen;
    assert.ok(tries < 3, `${button} kept ${mark} through no reading`);
  }
}

const buttonNames = async () => (await accessibleTree(app.pid, { role: 'push button' }, { all: true, depth: 0 })).map((b) => b.name);
const SAVE = '#keys li[data-provider="anthropic"] button[data-action="save"]';

test('in four languages every button has its name and no mark in it, also while a run marks it with its cross (Save key with an empty box) or its tick (Find)', async () => {
  const { session } = app;
  try {
    for (const code of ['en', 'ar', 'es', 'fr']) {
      const texts = catalog(code);
      await chooseLanguage(session, code);
      const tabs = ['captions', 'distill', 'history', 'fetcher', 'keys'].map((t) => texts[`tab.${t}`]);
      for (const panel of PANELS) {
        await showPanel(session, panel);
        // The language menu's entries are read with the first panel.
        if (panel === 'captions') await clickOn(session, '#globe-toggle');
        const shown = await session.execute(BUTTONS_SHOWN);
        const buttons = await waitFor(`the buttons of ${panel} in ${code}`, async () => {
          const found = nodesOf(await accessibleTree(app.pid), isButton);
          const told = found.filter((b) => b.role === 'page tab').map((b) => b.name);
          return found.length === shown && JSON.stringify(told) === JSON.stringify(tabs) && found;
        });
        if (panel === 'captions') await clickOn(session, '#globe-toggle');
        for (const node of buttons) {
          assert.ok(node.name.trim() !== '' && !MARKS.test(node.name), `${node.role} "${node.name}" in ${panel}, ${code}`);
        }
      }

      await showPanel(session, 'keys');
      if (!(await session.execute('return !!document.querySelector(arguments[0])', [SAVE]))) {
        await clickOn(session, '#keys li[data-provider="anthropic"] button[data-action="edit"]');
      }
      const crossed = await whileMarked(session, SAVE, 'err', () => clickOn(session, SAVE), buttonNames);
      assert.ok(crossed.includes(texts['keys.save']), `"${texts['keys.save']}" among ${JSON.stringify(crossed)}`);
      assert.deepEqual(crossed.filter((n) => MARKS.test(n)), []);
      // The cross's meaning is in the row's message line.
      assert.notEqual(await session.execute('return document.querySelector("#keys .key-msg").textContent'), '');

      await showPanel(session, 'history');
      const ticked = await whileMarked(session, '#search-btn', 'ok', () => search(session, 'kitchen'), buttonNames);
      assert.ok(ticked.includes(texts['search.button']), `"${texts['search.button']}" among ${JSON.stringify(ticked)}`);
      assert.deepEqual(ticked.filter((n) => MARKS.test(n)), []);
    }
  } finally {
    await chooseLanguage(session, '');
  }
  assert.deepEqual(await session.execute('return window.__testTrouble'), []);
});

test('every summary is a button that says whether its section is open: a row\'s Details, the keys\' "where to get a key", Help\'s sections', async () => {
  const { session } = app;
  for (const panel of ['distill', 'keys', 'help']) {
    await showPanel(session, panel);
    const shown = `return [...document.querySelectorAll('summary')].filter((s) => s.checkVisibility())
      .map((s) => ({ name: s.textContent, open: s.parentElement.open }))`;
    const want = await session.execute(shown);
    assert.ok(want.length > 0, panel);
    const read = async () => (await accessibleTree(app.pid, { tag: 'summary' }, { all: true, depth: 0 }))
      .map((s) => ({ name: s.name, role: s.role, expandable: s.states.includes('expandable'), open: s.states.includes('expanded'), actions: s.actions }));
    const told = await waitFor(`the summaries of ${panel}`, async () => {
      const seen = await read();
      return seen.length === want.length && seen;
    });
    assert.deepEqual(told, want.map((s) => ({ ...s, role: 'push button', expandable: true, actions: ['press'] })), panel);

    // Opened and closed again: the state follows.
    const at = want.findIndex((s) => !s.open);
    for (const open of [true, false]) {
      await session.execute('[...document.querySelectorAll("summary")].filter((s) => s.checkVisibility())[arguments[0]].click()', [at]);
      await waitFor(`${panel}'s "${want[at].name}" told ${open ? 'open' : 'closed'}`, async () => (await read())[at]?.open === open);
    }
  }
});

// The language menu as drawn: the entry with the focus, the entries drawn
// highlighted, and the colours that matter.
const MENU_LOOK = `const focused = document.activeElement;
  const style = getComputedStyle(document.documentElement);
  return {
    focused: focused.classList.contains('globe-item') ? focused.dataset.code : null,
    label: focused.textContent,
    lit: [...document.querySelectorAll('.globe-item')].filter((i) => getComputedStyle(i).backgroundColor !== 'rgba(0, 0, 0, 0)').map((i) => i.dataset.code),
    background: getComputedStyle(focused).backgroundColor,
    accent: style.getPropertyValue('--accent').trim(),
    menu: getComputedStyle(document.getElementById('globe-menu')).backgroundColor,
    order: [...document.querySelectorAll('.globe-item')].map((i) => i.dataset.code),
    checked: document.querySelector('.globe-item[aria-checked="true"]').dataset.code };`;

// "rgb(r, g, b)" or "#rrggbb" as [r, g, b].
const rgb = (colour) => (colour.startsWith('#') ? [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16)) : colour.match(/\d+/g).slice(0, 3).map(Number));
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = rgb(c).map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

async function centreOf(session, selector) {
  return session.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]`, [selector]);
}
async function clickWithPointer(session, selector) {
  await xwindow('click', ...(await centreOf(session, selector)).map(String));
  await settle(session);
}
const menuOpen = (session) => session.execute('return !document.getElementById("globe-menu").hidden');

test('the language menu draws the entry with the focus after the pointer opened it, chose a language and opened it again and Down was pressed, in Arabic and back in English; a marked button; both looks, 640 x 480', async () => {
  for (const look of ['light', 'dark']) {
    let darkDriver = null;
    if (look === 'dark') {
      await endApp(app);
      app = null;
      darkDriver = await startDriver({ dark: true, accessible: true });
      app = await startAppThrough(darkDriver.driver);
    }
    const { session } = app;
    try {
      assert.equal(await session.execute('return matchMedia("(prefers-color-scheme: dark)").matches'), look === 'dark');
      await session.call('POST', '/window/rect', { width: 640, height: 480 });
      await waitFor('the page 640 px wide', async () => (await session.execute('return innerWidth')) === 640);
      for (const code of ['ar', 'en']) {
        await clickWithPointer(session, '#globe-toggle');
        await waitFor('the menu', () => menuOpen(session));
        await clickWithPointer(session, `.globe-item[data-code="${code}"]`);
        await waitFor(`the page in ${code}`, async () => (await session.execute('return document.documentElement.lang')) === code);
        await clickWithPointer(session, '#globe-toggle');
        await waitFor('the menu', () => menuOpen(session));
        await xwindow('key', 'Down');
        const before = await session.execute(MENU_LOOK);
        const next = before.order[(before.order.indexOf(before.checked) + 1) % before.order.length];
        const drawn = await waitFor(`the entry after ${code} focused`, async () => {
          const now = await session.execute(MENU_LOOK);
          return now.focused === next && now;
        });
        const where = `${look}, ${code}: ${JSON.stringify(drawn)}`;
        assert.deepEqual(drawn.lit, [next], where);
        assert.deepEqual(rgb(drawn.background), rgb(drawn.accent), where);
        assert.ok(contrast(drawn.background, drawn.menu) >= 3, where);
        // Assistive technology follows the focus there.
        await waitFor('the focused entry in the tree', async () => {
          const entry = await accessibleTree(app.pid, { focused: true }, { depth: 0 });
          return entry?.role === 'radio menu item' && entry.name === drawn.label.replace('\u2713', '').trim();
        });
        if (code === 'ar') await screenshot(session, `window-a11y-menu-ar-${look}-640x480.png`, [640, 480]);
        await xwindow('key', 'Escape');
        await waitFor('the menu to close', async () => !(await menuOpen(session)));
      }

      await chooseLanguage(session, 'ar');
      await showPanel(session, 'keys');
      if (!(await session.execute('return !!document.querySelector(arguments[0])', [SAVE]))) {
        await clickOn(session, '#keys li[data-provider="anthropic"] button[data-action="edit"]');
      }
      await session.execute('document.querySelector(arguments[0]).scrollIntoView({ block: "center" })', [SAVE]);
      await whileMarked(session, SAVE, 'err', () => clickOn(session, SAVE),
        () => screenshot(session, `window-a11y-marked-ar-${look}-640x480.png`, [640, 480]));
      assert.deepEqual(await session.execute('return window.__testTrouble'), []);
    } finally {
      if (await menuOpen(session)) await clickOn(session, '#globe-toggle');
      await session.call('POST', '/window/rect', { width: 900, height: 680 });
      await chooseLanguage(session, '');
      await clickOn(session, '.tab[data-tab="captions"]');
      if (darkDriver) {
        await endApp(app);
        app = null;
        await darkDriver.process.stop();
      }
    }
  }
});

test('Tab after the page\'s last control goes on to its first, and Shift+Tab before the first back to the last: the focus is never nowhere', async () => {
  // Started as a person starts it: under a driver's control the engine keeps
  // Tab inside the page by itself.
  await endApp(app);
  app = null;
  writeChosenFolder(dataDir, path.join(work, 'notes'));  // in the system's language
  const program = new Program(BIN, [], { env: { ...process.env, ...ACCESSIBLE } });
  try {
    const pid = await waitFor('the application on the bus', () => busOwnerPid(APP_ID), 20000);
    await waitFor('the page in the tree', () => accessibleTree(pid, { id: 'globe-toggle' }, { depth: 0 }), 20000);
    focusProgram();
    const focused = async () => {
      const node = await accessibleTree(pid, { focused: true }, { depth: 0 });
      return node && `${node.role}: ${node.name}`;
    };
    let at = null;
    const press = async (key) => {
      xdo('key', key);
      at = await waitFor(`the focus to move on ${key} from ${at}`, async () => {
        const now = await focused();
        return now !== at && now;
      });
      return at;
    };
    const globe = `combo box: ${en['globe.label']}`;
    assert.equal(await press('Tab'), globe);
    const round = [globe];
    while (round.length < 40 && (await press('Tab')) !== globe) round.push(at);
    assert.ok(round.length > 9 && at === globe, `round the page: ${round.join(' | ')}`);
    assert.equal(await press('shift+Tab'), round.at(-1));
    assert.equal(await press('Tab'), globe);
  } finally {
    await program.stop();
  }
});
