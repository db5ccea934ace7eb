// What the desktop does to the real window, done from outside the program as
// a person does it: keys typed and the pointer moved with xdotool, things
// dragged in from another application's window (korvanel-drag-source), the X
// clipboard filled and read with xclip, and the system's folder panel. The
// browser suite cannot show these: its engine and its desktop differ.
//
// One copy runs through the file, started as a new user's copy: no notes
// folder yet, the tour not seen. The tests follow one another in that order:
// the first-run tour, the choice of the notes folder, then what needs it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { writeFirstRun } from './settings.mjs';
import { Program, waitFor } from './webdriver.mjs';
import {
  APP_ID, LIBRARY_TROUBLE, catalog, chooseLanguage, clickOn, endApp, endStrayCopy, focusProgram, screenshot,
  startAppThrough, startDriver, windowNamed, xdo,
} from './window-kit.mjs';

const DRAG_SOURCE = process.env.KORVANEL_DRAG_SOURCE;
const en = catalog('en');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvanel-desktop-'));
const dataDir = path.join(process.env.HOME, '.config', APP_ID);
const vault = path.join(work, 'notes folder');
const LINK = 'https://www.youtube.com/watch?v=AbCdEfGhI_1';

// Where on the screen a point of the program's window lies.
function onScreen([x, y]) {
  const at = Object.fromEntries(xdo('getwindowgeometry', '--shell', windowNamed('Korvanel')).split('\n')
    .map((line) => line.split('=')));
  return [Number(at.X) + x, Number(at.Y) + y];
}

// The X clipboard's text, or null while nothing holds it.
function clipboard() {
  const r = spawnSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 5000 });
  return r.status === 0 ? r.stdout : null;
}

// The drag source's window lies right of the program's, clear of it.
const SOURCE_AT = [1050, 100];

// Drags what the source offers onto the point `to` of the program's window
// and lets go there, as a hand does: press on the source, move until the
// toolkit has started the drag, move over the window until its page shows the
// drop outline (it has the drag's data then), release.
async function dragIn(session, offer, to = [450, 420]) {
  const source = new Program(DRAG_SOURCE, [...SOURCE_AT.map(String), ...offer]);
  try {
    await waitFor('the drag source', () => source.output.includes('ready'));
    const [x, y] = [SOURCE_AT[0] + 80, SOURCE_AT[1] + 60];
    xdo('mousemove', x, y);
    xdo('mousedown', 1);
    let step = 0;
    await waitFor('the drag to begin', () => {
      xdo('mousemove', x - 4 * ++step, y);
      return source.output.includes('begin');
    }, 5000, 20);
    const [tx, ty] = onScreen(to);
    await waitFor('the drop outline', async () => {
      xdo('mousemove', tx + (++step % 2), ty);
      return session.execute('return document.body.classList.contains("dropping")');
    }, 10000, 50);
    xdo('mouseup', 1);
    await waitFor('the drag to end', () => source.output.includes('end'));
  } finally {
    spawnSync('xdotool', ['mouseup', '1'], { timeout: 5000 });
    await source.stop();
  }
}

const lineText = (session, id = 'captions-msg') => session.execute('return document.getElementById(arguments[0]).innerText', [id]);
const notes = () => (fs.existsSync(vault) ? fs.readdirSync(vault).filter((n) => n.endsWith('.md')) : []);

let driver;
let driverProcess;
let app = null;
const logSince = (from) => driverProcess.output.slice(from).match(LIBRARY_TROUBLE) ?? [];

before(async () => {
  writeFirstRun(dataDir);
  fs.mkdirSync(vault);
  ({ driver, process: driverProcess } = await startDriver());
  app = await startAppThrough(driver);
});

after(async () => {
  await endApp(app);
  await endStrayCopy();
  await driverProcess?.stop();
  fs.rmSync(work, { recursive: true, force: true });
});

test('the first-run tour ends by keys alone and the keyboard goes on: in the link box, or on Help\'s button that started it', async () => {
  const session = app.session;
  const bubble = () => session.execute(`return { shown: !document.getElementById('tour').hidden,
    step: document.getElementById('tour-step').textContent, focus: document.activeElement?.id }`);
  await waitFor('the tour', async () => (await bubble()).shown);
  focusProgram();
  xdo('key', 'Return');
  await waitFor('step 2', async () => (await bubble()).step === '2 of 8');
  xdo('key', 'Escape');
  await waitFor('the tour to end', async () => !(await bubble()).shown);
  assert.equal((await bubble()).focus, 'captions-input');
  xdo('type', LINK);
  await waitFor('the link in the box', async () => (await session.execute('return document.getElementById("captions-input").value')) === LINK);
  await screenshot(session, 'window-tour-ended.png', [900, 680]);

  try {
    await session.call('POST', '/window/rect', { width: 640, height: 480 });
    await chooseLanguage(session, 'ar');
    await clickOn(session, '#help-toggle');
    await clickOn(session, '#tour-again');
    focusProgram();
    xdo('key', 'Escape');
    await waitFor('the tour to end', async () => !(await bubble()).shown);
    assert.equal((await bubble()).focus, 'tour-again');
    await screenshot(session, 'window-tour-ended-ar-640x480.png', [640, 480]);
    // The focused button takes the next key.
    xdo('key', 'Return');
    await waitFor('the tour again', async () => (await bubble()).shown);
    xdo('key', 'Escape');
    await waitFor('the tour to end', async () => !(await bubble()).shown);
  } finally {
    await session.call('POST', '/window/rect', { width: 900, height: 680 });
    await chooseLanguage(session, '');
    await clickOn(session, '.tab[data-tab="captions"]');
    await session.execute(`const box = document.getElementById('captions-input');
      box.value = ''; box.dispatchEvent(new Event('input'));`);
  }
  assert.deepEqual(await session.execute('return window.__testTrouble'), []);
});

test('at 640 px in Spanish the warnings of a new user\'s distill tab give their texts a line of their own', async () => {
  const session = app.session;
  try {
    await session.call('POST', '/window/rect', { width: 640, height: 480 });
    await chooseLanguage(session, 'es');
    await clickOn(session, '.tab[data-tab="distill"]');
    await waitFor('the key warning', () => session.execute('return !document.getElementById("key-missing").hidden'));
    // Each warning's text is beside none of its buttons, or on one line.
    const rows = await session.execute(`return [...document.querySelectorAll('#tab-distill .warn')].map((row) => {
      const [text, ...buttons] = [...row.children].map((c) => c.getBoundingClientRect());
      const lineHeight = parseFloat(getComputedStyle(row).lineHeight) || 20;
      return { text: row.firstElementChild.textContent, oneLine: text.height < 1.5 * lineHeight,
        beside: buttons.some((b) => b.top < text.bottom - 1 && b.bottom > text.top + 1) };
    })`);
    assert.equal(rows.length, 2);
    for (const r of rows) assert.ok(r.oneLine || !r.beside, JSON.stringify(r));
    await session.execute('document.getElementById("key-missing").scrollIntoView({ block: "center" })');
    await screenshot(session, 'window-distill-warnings-es-640x480.png', [640, 480]);
  } finally {
    await session.call('POST', '/window/rect', { width: 900, height: 680 });
    await chooseLanguage(session, '');
    await clickOn(session, '.tab[data-tab="captions"]');
  }
});

test('with no notes folder yet, a folder typed in the folder panel (Ctrl+L, its path, Return) is taken, and the log stays clean', async () => {
  const session = app.session;
  const from = driverProcess.output.length;
  const title = en['vault.panel_title'];
  await clickOn(session, '#tab-captions .go-choose');
  try {
    await waitFor('the folder panel', () => windowNamed(title), 15000);
    xdo('windowfocus', '--sync', windowNamed(title));
    xdo('key', 'ctrl+l');
    xdo('type', vault);
    xdo('key', 'Return');
    await waitFor('the folder stored', () => JSON.parse(fs.readFileSync(path.join(dataDir, 'config.json'), 'utf8')).vault_dir === vault);
  } finally {
    if (spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).status === 0) xdo('key', 'Escape');
  }
  await waitFor('the notice to go', () => session.execute('return document.querySelector("#tab-captions .vault-missing").hidden'));
  assert.deepEqual(logSince(from), []);
});

test('dragged in from another application: two caption files give two notes, a picture the unsupported message, a text link is queued', async () => {
  const session = app.session;
  const from = driverProcess.output.length;
  const files = {
    'lecture.SRT': '1\n00:00:01,000 --> 00:00:02,000\nDragged from the file manager\n',
    'slides.vtt': 'WEBVTT\n\n00:01.000 --> 00:02.000\nThe second dragged file\n',
    'picture.png': '\x89PNG\r\n',
  };
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(work, name), text);
  const before = notes();
  await clickOn(session, '.tab[data-tab="history"]');

  await dragIn(session, ['--files', path.join(work, 'lecture.SRT'), path.join(work, 'slides.vtt')]);
  await waitFor('two notes', () => notes().length === before.length + 2, 15000);
  const added = notes().filter((n) => !before.includes(n)).map((n) => fs.readFileSync(path.join(vault, n), 'utf8'));
  assert.ok(added.some((t) => t.includes('Dragged from the file manager') && t.includes('lecture.SRT')), added.join('\n---\n'));
  assert.ok(added.some((t) => t.includes('The second dragged file') && t.includes('slides.vtt')), added.join('\n---\n'));
  await waitFor('the report of the second', async () => /^Filed .*slides.*\. It is in your notes folder\.$/.test(await lineText(session)));
  assert.equal(await session.execute('return document.querySelector(".tab.active").dataset.tab'), 'captions');
  assert.equal(await session.execute('return document.body.classList.contains("dropping")'), false);
  await screenshot(session, 'window-drop-filed.png', [900, 680]);

  await dragIn(session, ['--files', path.join(work, 'picture.png')]);
  const unsupported = en['drop.unsupported'].replace('{name}', 'picture.png');
  await waitFor('the unsupported message', async () => (await lineText(session)) === unsupported);
  try {
    await session.call('POST', '/window/rect', { width: 640, height: 480 });
    await chooseLanguage(session, 'ar');
    await dragIn(session, ['--files', path.join(work, 'picture.png')], [320, 300]);
    const arabic = catalog('ar')['drop.unsupported'].replace('{name}', '\u2068picture.png\u2069');
    await waitFor('the unsupported message in Arabic', async () => (await lineText(session)) === arabic);
    await screenshot(session, 'window-drop-unsupported-ar-640x480.png', [640, 480]);
  } finally {
    await session.call('POST', '/window/rect', { width: 900, height: 680 });
    await chooseLanguage(session, '');
  }

  // The positive control: the web view hands a dragged text to the page.
  await dragIn(session, ['--text', `watch this: ${LINK}`]);
  await waitFor('the link queued', async () => (await session.invoke('queue_snapshot')).ok.some((r) => r.url === LINK));
  await waitFor('the queued line', async () => (await lineText(session)) === en['drop.link_queued']);
  assert.equal(notes().length, before.length + 2);
  assert.deepEqual(logSince(from), []);
  assert.deepEqual(await session.execute('return window.__testTrouble'), []);
});

test('the pairing code copied goes to the X clipboard; a link on the X clipboard is pasted into the link box with Ctrl+V', async () => {
  const session = app.session;
  await clickOn(session, '.tab[data-tab="fetcher"]');
  const code = (await session.invoke('bridge_status')).ok.pairing_code;
  assert.match(code, /\S/);
  await clickOn(session, '#copy-pairing');
  await waitFor('the code on the clipboard', () => clipboard() === code);

  // Another application holds the clipboard until it is taken from it.
  const link = 'https://youtu.be/AbCdEfGhI_2';
  const holder = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
  try {
    holder.stdin.end(link);
    await waitFor('the link on the clipboard', () => clipboard() === link);
    await clickOn(session, '.tab[data-tab="captions"]');
    await clickOn(session, '#captions-input');
    focusProgram();
    xdo('key', 'ctrl+v');
    await waitFor('the link pasted', async () => (await session.execute('return document.getElementById("captions-input").value')) === link);
  } finally {
    holder.kill();
    await session.execute(`const box = document.getElementById('captions-input');
      box.value = ''; box.dispatchEvent(new Event('input'));`);
  }
  assert.deepEqual(await session.execute('return window.__testTrouble'), []);
});

test('in the system\'s dark look: the focus after the tour and the report of a drop', async () => {
  await endApp(app);
  app = null;
  const darkDriver = await startDriver({ dark: true });
  let dark = null;
  try {
    dark = await startAppThrough(darkDriver.driver).catch((e) => {
      throw new Error(`${e.message}; the program said:\n${darkDriver.process.output.slice(-4000)}`);
    });
    const session = dark.session;
    assert.equal(await session.execute('return matchMedia("(prefers-color-scheme: dark)").matches'), true);
    await clickOn(session, '#help-toggle');
    await clickOn(session, '#tour-again');
    focusProgram();
    xdo('key', 'Escape');
    await waitFor('the focus on Help\'s button', async () => (await session.execute('return document.activeElement?.id')) === 'tour-again');
    await screenshot(session, 'window-dark-tour-ended.png', [900, 680]);
    await dragIn(session, ['--files', path.join(work, 'picture.png')]);
    await waitFor('the unsupported message', async () => (await lineText(session)).includes('picture.png'));
    await screenshot(session, 'window-dark-drop-unsupported.png', [900, 680]);
    assert.deepEqual(await session.execute('return window.__testTrouble'), []);
  } finally {
    await endApp(dark);
    await darkDriver.process.stop();
  }
});
