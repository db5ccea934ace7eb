// The real application under Xvfb, driven through WebKitWebDriver, with a
// private session bus and a fresh HOME (set up by run.sh). The program starts
// as a user's copy would: a notes folder already chosen, the tour already seen.
//
// Most tests share one running copy; each asks for it through shared(), which
// starts a fresh copy when an earlier test left the copy gone, hidden or
// stuck. Tests that end or replace the copy end what they started by pid, in
// `finally`, so that a failure never leaves a copy owning the application's
// bus name (a later launch would only hand over to it and exit).
//
// A stand-in panel's watcher with a host runs on the bus, so the tray icon is
// shown, unless a test takes it away; such a test brings it back.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import {
  Program, busOwner, busOwnerPid, endProcess, gdbus, running, waitFor,
} from './webdriver.mjs';
import { writeChosenFolder } from './settings.mjs';
import {
  APP_ID, LIBRARY_TROUBLE, PAGE, catalog, chooseLanguage, clickOn, endApp, endStrayCopy, openPageIn, screenshot,
  settle, startAppThrough, startDriver, windowState, xwindow,
} from './window-kit.mjs';

const BIN = process.env.KORVANEL_BIN;
const XWINDOW = process.env.KORVANEL_XWINDOW;
const FAKE_FILE_MANAGER = process.env.KORVANEL_FAKE_FILE_MANAGER;
const FAKE_TRAY_WATCHER = process.env.KORVANEL_FAKE_TRAY_WATCHER;
const VERSION = process.env.KORVANEL_VERSION;
const WATCHER = 'org.kde.StatusNotifierWatcher';
const CSP = "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
  + "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

async function launch(args, cwd) {
  const p = new Program(BIN, args, { cwd });
  const done = await p.exit(15000);
  if (!done) await p.stop();
  return { ...done, output: p.output };
}

// The panel's watcher, standing for its host too: a SIGUSR1 makes the host
// leave or come back.
let watcher = null;
let watcherHost = false;
async function startWatcher() {
  if (watcher) return;
  watcher = new Program(FAKE_TRAY_WATCHER, []);
  watcherHost = true;
  await waitFor('the tray watcher on the bus', () => busOwnerPid(WATCHER) === watcher.pid);
}
async function stopWatcher() {
  const w = watcher;
  watcher = null;
  await w?.stop();
  await waitFor('the tray watcher to leave the bus', () => busOwner(WATCHER) === null);
}
function toggleTrayHost() {
  watcher.child.kill('SIGUSR1');
  watcherHost = !watcherHost;
}

const dbusGet = (dest, objectPath, iface, name) => gdbus(['call', '--session', '--dest', dest, '--object-path',
  objectPath, '--method', 'org.freedesktop.DBus.Properties.Get', iface, name]);

// The application's tray icon as a panel finds it: the item the watcher holds
// for the application's connection ("<bus name><object path>").
async function trayItem() {
  const owner = busOwner(APP_ID);
  assert.ok(owner, 'the application owns its name on the session bus');
  const entry = await waitFor('the tray icon at the watcher', () => [...dbusGet(WATCHER, '/StatusNotifierWatcher',
    WATCHER, 'RegisteredStatusNotifierItems').matchAll(/'([^']+)'/g)].map((m) => m[1])
    .find((e) => e.startsWith(`${owner}/`)));
  return itemAt(owner, entry.slice(owner.length));
}

// Without a watcher, the item is where the library always puts it.
const ITEM_PATH = '/org/ayatana/NotificationItem/korvanel';
function itemAt(owner, objectPath) {
  const menu = dbusGet(owner, objectPath, 'org.kde.StatusNotifierItem', 'Menu').match(/objectpath '([^']+)'/)[1];
  return { owner, path: objectPath, menu };
}

// The tray's menu as the panel reads it over D-Bus: [{id, label}] in order.
function trayMenu(item) {
  const layout = gdbus(['call', '--session', '--dest', item.owner, '--object-path', item.menu,
    '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]']);
  return [...layout.matchAll(/<\((\d+), \{([^}]*)\}/g)]
    .map(([, id, props]) => ({ id: Number(id), label: (props.match(/'label': <(['"])(.*?)\1>/) || [])[2] }))
    .filter((entry) => entry.label !== undefined);
}

function trayProperty(item, name) {
  return dbusGet(item.owner, item.path, 'org.kde.StatusNotifierItem', name).match(/<(['"])(.*)\1>/)[2];
}

function clickTrayItem(item, label) {
  const entry = trayMenu(item).find((e) => e.label === label);
  assert.ok(entry, `a menu item "${label}"`);
  gdbus(['call', '--session', '--dest', item.owner, '--object-path', item.menu,
    '--method', 'com.canonical.dbusmenu.Event', '--', String(entry.id), 'clicked', '<0>', '0']);
}

// The port the application's bridge took, from its diagnostic line.
function bridgePort(output) {
  const port = output.match(/^korvanel: extension bridge listening on 127\.0\.0\.1:(\d+)$/m);
  assert.ok(port, `the bridge's line in ${output}`);
  return Number(port[1]);
}
const storedPairingCode = () => JSON.parse(fs.readFileSync(path.join(dataDir, 'config.json'), 'utf8')).pairing_code;

async function bridgeRequest(port, method, route, code, body) {
  const res = await fetch(`http://127.0.0.1:${port}${route}`, {
    method,
    headers: { Authorization: `Bearer ${code}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(30000),
  });
  return { status: res.status, body: await res.text() };
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvanel-window-'));
const dataDir = path.join(process.env.HOME, '.config', APP_ID);
const vault = path.join(work, 'notes folder');

// Whether the web view's storage files hold `text` (as UTF-8 or UTF-16).
function storedOnDisk(text) {
  const forms = [Buffer.from(text), Buffer.from(text, 'utf16le')];
  const files = fs.readdirSync(path.join(process.env.XDG_DATA_HOME, APP_ID), { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile()).map((e) => path.join(e.parentPath, e.name));
  return files.some((f) => {
    const bytes = fs.readFileSync(f);
    return forms.some((form) => bytes.includes(form));
  });
}

// The notes filed so far: {name: text}.
function notesFiled() {
  return Object.fromEntries(fs.readdirSync(vault).filter((n) => n.endsWith('.md'))
    .map((n) => [n, fs.readFileSync(path.join(vault, n), 'utf8')]));
}

// The user's default applications, as GIO finds them: one recorder stands in
// for the browser, the mail program and the file manager.
const recorded = path.join(work, 'opened.txt');
function installDefaultApplications() {
  const home = process.env.HOME;
  const recorder = path.join(work, 'open-recorder.sh');
  fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${recorded}'\n`, { mode: 0o755 });
  const apps = path.join(process.env.XDG_DATA_HOME, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  const types = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto', 'inode/directory'];
  fs.writeFileSync(path.join(apps, 'korvanel-test-recorder.desktop'), [
    '[Desktop Entry]', 'Type=Application', 'Name=Recorder', `Exec=${recorder} %u`, `MimeType=${types.join(';')};`, '',
  ].join('\n'));
  fs.mkdirSync(path.join(home, '.config'), { recursive: true });
  fs.writeFileSync(path.join(home, '.config/mimeapps.list'),
    ['[Default Applications]', ...types.map((t) => `${t}=korvanel-test-recorder.desktop`), ''].join('\n'));
}
const openedSoFar = () => (fs.existsSync(recorded) ? fs.readFileSync(recorded, 'utf8').trim().split('\n') : []);

// A file manager the session bus can start (FileManager1), recording its calls.
const fileManagerCalls = path.join(work, 'file-manager.txt');
function installFileManager() {
  const services = path.join(process.env.XDG_DATA_HOME, 'dbus-1/services');
  fs.mkdirSync(services, { recursive: true });
  fs.writeFileSync(path.join(services, 'org.freedesktop.FileManager1.service'),
    `[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=${FAKE_FILE_MANAGER} ${fileManagerCalls}\n`);
  gdbus(['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
    '--method', 'org.freedesktop.DBus.ReloadConfig']);
}

let driver;
let driverProcess;
let sharedApp = null;

// A copy of the program started by a WebDriver session: {session, pid}.
const startApp = (args = [], through = driver) => startAppThrough(through, args);

async function healthy(app) {
  if (!app || !running(app.pid) || busOwnerPid(APP_ID) !== app.pid) return false;
  try {
    const url = await app.session.execute('return location.href', [], 5000);
    return url === PAGE && (await windowState()) === 'viewable';
  } catch {
    return false;
  }
}

// The copy most tests share, shown and on its page.
async function shared() {
  if (!(await healthy(sharedApp))) {
    await endShared();
    sharedApp = await startApp();
  }
  return sharedApp.session;
}

async function endShared() {
  const app = sharedApp;
  sharedApp = null;
  await endApp(app);
}

before(async () => {
  installDefaultApplications();
  writeChosenFolder(dataDir, vault);
  await startWatcher();
  ({ driver, process: driverProcess } = await startDriver());
});

after(async () => {
  await endShared();
  await endStrayCopy();
  await driverProcess?.stop();
  await stopWatcher();
  fs.rmSync(work, { recursive: true, force: true });
});

test('the page loads from the app scheme and commands round-trip through the seam', async () => {
  const session = await shared();
  assert.equal(await session.url(), PAGE);
  // Every answer of the scheme carries the policy, and the page's style sheets apply.
  const served = await session.executeAsync(`const done = arguments[0];
    fetch(location.href).then((r) => done({ status: r.status, type: r.headers.get('content-type'),
      policy: r.headers.get('content-security-policy') }), (e) => done(String(e)));`);
  assert.deepEqual(served, { status: 200, type: 'text/html; charset=utf-8', policy: CSP });
  assert.equal(await session.execute('return [...document.styleSheets].every((s) => s.cssRules.length > 0)'), true);
  assert.deepEqual(await session.invoke('app_version'), { ok: VERSION });
  // The page hears the back end's preferred language (WebKit shows a page only
  // the first of the list).
  const languages = (await session.invoke('system_languages')).ok;
  assert.deepEqual(languages, ['de-AT', 'pt']);
  assert.equal((await session.execute('return navigator.language')).toLowerCase(), 'de-at');
  // A rejection arrives as the command's own plain text.
  assert.deepEqual(await session.invoke('no_such_command'), { err: 'Command no_such_command not found' });
  assert.deepEqual(await session.invoke('enqueue_link', {}),
    { err: 'invalid args `url` for command `enqueue_link`: command enqueue_link missing required key url' });
  // The answer's text is the compact {"ok": value} or {"err": value}, so the
  // page takes a value's own JSON text without parsing it.
  const asText = (cmd, args = {}) => session.executeAsync(`const [cmd, args, done] = arguments;
    window.__KORVANEL__.post({ cmd, args }).then(done, (err) => done('the channel failed: ' + err));`, [cmd, args]);
  assert.equal(await asText('app_version'), `{"ok":"${VERSION}"}`);
  assert.equal(await asText('system_languages'), `{"ok":${JSON.stringify(languages)}}`);
  assert.equal(await asText('no_such_command'), '{"err":"Command no_such_command not found"}');
  // Plugin commands outside the grant, and the opener outside its scope.
  assert.deepEqual(await session.invoke('plugin:window|close'), { err: 'plugin:window|close is not allowed for this window' });
  assert.deepEqual(await session.invoke('plugin:process|exit'), { err: 'plugin:process|exit is not allowed for this window' });
  assert.deepEqual(await session.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }),
    { err: 'opening file:///etc/passwd is not allowed for this window' });
  // The self-updater is there (a number never held needs no network to refuse).
  assert.deepEqual(await session.invoke('plugin:updater|download_and_install', { rid: 99, onEvent: 'update-progress-1' }),
    { err: 'no update is held under number 99; check for updates again' });
});

// The caption files of these tests, and the words that must reach their notes.
const CAPTION_FILES = {
  'notes.SRT': ['1\n00:00:01,000 --> 00:00:02,000\nHello from the first file\n', 'Hello from the first file'],
  'b.vtt': ['WEBVTT\n\n00:01.000 --> 00:02.000\nBye from the second file\n', 'Bye from the second file'],
  'opening.srt': ['1\n00:00:01,000 --> 00:00:02,000\nOpened with the program\n', 'Opened with the program'],
  'closing.vtt': ['WEBVTT\n\n00:01.000 --> 00:02.000\nNamed at start\n', 'Named at start'],
};
for (const [name, [text]] of Object.entries(CAPTION_FILES)) fs.writeFileSync(path.join(work, name), text);
fs.writeFileSync(path.join(work, 'report.pdf'), '%PDF-1.4\n');

// The page has filed exactly these caption files: one note each, holding the
// file's name and its captions, and one finished row each in the queue.
// Answers the note's file name for each.
async function assertFiled(session, names, notesBefore) {
  const added = () => Object.entries(notesFiled()).filter(([n]) => !(n in notesBefore));
  // Nothing more comes once these files' rows have settled: a note is filed
  // before its row is done.
  await waitFor(`rows of ${names.join(', ')} done`, async () => {
    const fileRows = (await session.invoke('queue_snapshot')).ok.filter((r) => r.url.startsWith('file:'));
    return fileRows.every((r) => r.status === 'done' || r.status === 'failed')
      && names.every((n) => fileRows.some((r) => r.url === `file:${n}` && r.status === 'done'));
  }, 15000);
  const notes = added();
  assert.equal(notes.length, names.length, notes.map(([n]) => n).join(', '));
  const noteOf = {};
  for (const name of names) {
    const words = CAPTION_FILES[name][1];
    const found = notes.filter(([, text]) => text.includes(words) && text.includes(name));
    assert.equal(found.length, 1, `one note with the captions of ${name}`);
    noteOf[name] = found[0][0];
  }
  const rows = (await session.invoke('queue_snapshot')).ok;
  for (const name of names) {
    const row = rows.find((r) => r.url === `file:${name}`);
    assert.ok(row, `a row for ${name} in ${JSON.stringify(rows.map((r) => r.url))}`);
    assert.equal(row.status, 'done');
    assert.equal(row.note_path, path.join(vault, noteOf[name]));
  }
  assert.equal(rows.filter((r) => r.url.includes('report.pdf')).length, 0);
  // The page took them all: nothing is left waiting.
  assert.deepEqual((await session.invoke('take_opened_files')).ok, []);
  return noteOf;
}

test('caption files handed to a second launch are filed by the first copy\'s page; other files are not', async () => {
  const session = await shared();
  await session.execute('window.__testHeard.length = 0');
  const notesBefore = notesFiled();
  const second = await launch(['notes.SRT', 'report.pdf', 'b.vtt'], work);
  assert.equal(second.code, 0, second.output);
  const noteOf = await assertFiled(session, ['notes.SRT', 'b.vtt'], notesBefore);
  assert.deepEqual(await session.execute('return window.__testHeard'), ['files-opened']);
  // The page says where the last one went, on the captions tab.
  const shown = await session.execute(`return {
    tab: document.querySelector('.tab.active').dataset.tab,
    line: document.getElementById('captions-msg').textContent }`);
  assert.equal(shown.tab, 'captions');
  assert.ok(shown.line.includes(noteOf['b.vtt']), shown.line);
});

test('the opener: web and mail addresses with the default application, reveal through the file manager', async () => {
  const session = await shared();
  assert.deepEqual(await session.invoke('plugin:opener|open_url', { url: 'https://example.org/docs' }), { ok: null });
  assert.deepEqual(await session.invoke('plugin:opener|open_url', { url: 'mailto:help@example.org' }), { ok: null });
  await waitFor('the browser and the mail program', () => openedSoFar().length >= 2);
  assert.deepEqual(openedSoFar().sort(), ['https://example.org/docs', 'mailto:help@example.org']);

  // No file manager on the bus: the folder is opened instead.
  const note = path.join(work, 'notes.SRT');
  assert.deepEqual(await session.invoke('plugin:opener|reveal_item_in_dir', { path: note }), { ok: null });
  // (GIO hands a local folder to the program as a path.)
  await waitFor('the folder', () => openedSoFar().some((o) => o === work || o === `file://${work}`));
  // A file manager the bus can start: it is asked to show the item itself.
  installFileManager();
  assert.deepEqual(await session.invoke('plugin:opener|reveal_item_in_dir', { path: note }), { ok: null });
  await waitFor('the file manager', () => fs.existsSync(fileManagerCalls));
  assert.equal(fs.readFileSync(fileManagerCalls, 'utf8'), `ShowItems file://${work}/notes.SRT\n`);
});

// Opens the folder panel, closes it as a user closes a window (or with a key,
// as `korvanel-xwindow key` types it), and answers what the command answered.
async function closedFolderPanel(session, key = null) {
  const title = catalog('en')['vault.panel_title'];
  const panelState = async () => {
    const p = new Program(XWINDOW, ['state', title]);
    await p.exit(5000);
    return p.output.trim();
  };
  const chosen = session.invoke('choose_vault_folder');
  try {
    await waitFor('the folder panel', async () => (await panelState()) === 'viewable');
    await new Program(XWINDOW, key ? ['key', title, key] : ['close', title]).exit(5000);
    return await chosen;
  } finally {
    if ((await panelState()) === 'viewable') await new Program(XWINDOW, ['close', title]).exit(5000);
    await chosen.catch(() => {});
  }
}

test('the folder panel opens over the window and answers false when closed', async () => {
  const session = await shared();
  assert.deepEqual(await closedFolderPanel(session), { ok: false });
  // The chosen folder stays.
  assert.equal(JSON.parse(fs.readFileSync(path.join(dataDir, 'config.json'), 'utf8')).vault_dir, vault);
});

test('navigation to another origin and new windows are refused; the page stays', async () => {
  const session = await shared();
  await session.execute('window.__stay = "still here"');
  // The refused load never finishes: the driver gives up after its page-load time.
  await session.call('POST', '/timeouts', { pageLoad: 2000 });
  await session.navigate('https://example.org/', 10000).catch(() => {});
  await session.call('POST', '/timeouts', { pageLoad: 300000 });
  assert.equal(await session.url(), PAGE);
  await session.execute('location.href = "http://127.0.0.1:9/elsewhere"');
  assert.equal(await session.execute('return window.open("https://example.org/") === null'), true);
  assert.equal((await session.handles()).length, 1);
  // A web link the user clicks opens in the browser; the window stays. Its
  // navigation is decided after the script's above: once the browser has it,
  // the page's staying shows that one refused too.
  const before = openedSoFar().length;
  await session.execute(`const a = document.createElement('a');
    a.id = 'outside'; a.href = 'https://example.org/clicked'; a.textContent = 'outside';
    document.body.prepend(a);`);
  try {
    const link = await session.call('POST', '/element', { using: 'css selector', value: '#outside' });
    await session.call('POST', `/element/${Object.values(link)[0]}/click`, {});
    await waitFor('the browser', () => openedSoFar().length > before);
    assert.equal(openedSoFar().at(-1), 'https://example.org/clicked');
  } finally {
    await session.execute('document.getElementById("outside")?.remove()').catch(() => {});
  }
  assert.equal(await session.url(), PAGE);
  assert.equal(await session.execute('return window.__stay'), 'still here');
});

test('the window opens at 900 x 680 and cannot be made smaller than 640 x 480', async () => {
  const session = await shared();
  const rect = await session.call('GET', '/window/rect');
  assert.deepEqual([rect.width, rect.height], [900, 680]);
  try {
    const small = await session.call('POST', '/window/rect', { width: 400, height: 300 });
    assert.deepEqual([small.width, small.height], [640, 480]);
  } finally {
    const restored = await session.call('POST', '/window/rect', { width: 900, height: 680 });
    assert.deepEqual([restored.width, restored.height], [900, 680]);
  }
});

test('the tray icon as the panel finds it: menu, tooltip, and a new language relabels both', async () => {
  const session = await shared();
  const item = await trayItem();
  const en = catalog('en');
  const fr = catalog('fr');
  assert.equal(trayProperty(item, 'Id'), 'korvanel');
  assert.equal(trayProperty(item, 'Title'), en['tray.tooltip']);
  assert.deepEqual(trayMenu(item).map((i) => i.label), [en['tray.open'], en['tray.quit']]);

  try {
    assert.ok((await session.invoke('set_ui_language', { language: 'fr' })).ok !== undefined);
    assert.deepEqual(trayMenu(item).map((i) => i.label), [fr['tray.open'], fr['tray.quit']]);
    assert.equal(trayProperty(item, 'Title'), fr['tray.tooltip']);
  } finally {
    assert.ok((await session.invoke('set_ui_language', { language: 'en' })).ok !== undefined);
  }
  assert.deepEqual(trayMenu(item).map((i) => i.label), [en['tray.open'], en['tray.quit']]);
});

test('the real page runs in the window without policy violations or script errors; its pictures', async () => {
  const session = await shared();
  const click = async (selector) => {
    const found = await session.call('POST', '/element', { using: 'css selector', value: selector });
    await session.call('POST', `/element/${Object.values(found)[0]}/click`, {});
    await settle(session);
  };
  // Through every tab, the settings, the help and the language menu, as a user would.
  for (const tab of ['distill', 'history', 'fetcher', 'keys', 'captions']) {
    await click(`.tab[data-tab="${tab}"]`);
    assert.equal(await session.execute(`return !document.getElementById('tab-${tab}').hidden`), true, tab);
  }
  for (const toggle of ['#settings-toggle', '#help-toggle', '#globe-toggle', '#globe-toggle']) await click(toggle);
  await click('.tab[data-tab="captions"]');
  // Start-up went through: texts, the language menu, the mark, the queue's rows.
  const page = await session.execute(`return {
    pills: [...document.querySelectorAll('.tab')].map((t) => t.innerText.trim()),
    languages: document.querySelectorAll('#globe-menu .globe-item').length,
    mark: document.querySelector('.mark').naturalWidth,
    rows: document.querySelectorAll('#captions-queue > li').length,
    empty: !document.getElementById('captions-empty').hidden }`);
  const en = catalog('en');
  assert.deepEqual(page.pills, ['tab.captions', 'tab.distill', 'tab.history', 'tab.fetcher', 'tab.keys'].map((k) => en[k]));
  assert.equal(page.languages, 5, 'the system\'s language and the four catalogs');
  assert.equal(page.mark, 128);
  const captionRows = (await session.invoke('queue_snapshot')).ok.filter((r) => r.mode === 'captions').length;
  assert.equal(page.rows > 0, captionRows > 0);
  assert.equal(page.empty, captionRows === 0);
  assert.deepEqual(await session.execute('return window.__testTrouble'), []);

  await screenshot(session, 'window.png', [900, 680]);
  try {
    await session.call('POST', '/window/rect', { width: 640, height: 480 });
    await screenshot(session, 'window-640x480.png', [640, 480]);
  } finally {
    await session.call('POST', '/window/rect', { width: 900, height: 680 });
  }
  assert.deepEqual(await session.execute('return window.__testTrouble'), []);
});

// What a user sees in WebKit in each language: the tabs on one row, an
// English title in an Arabic row cut at its end only, the saved note's folder
// and file in reading order, and the language menu inside a small window.
const LONG_TITLE = 'Why your sourdough starter needs a warm kitchen and a patient baker before the first loaf';

// Each tab's box, the pill's, and whether anything scrolls sideways.
const TAB_BOXES = `const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; };
  const pill = document.querySelector('.tabs');
  const root = document.documentElement;
  return { tabs: [...pill.querySelectorAll('.tab')].map(box), pill: box(pill), width: root.clientWidth,
    scrolls: pill.scrollWidth > pill.clientWidth || root.scrollWidth > root.clientWidth };`;

test('in four languages every tab is in view at 900 and 640 px, none moves when another is selected; in Arabic a title is cut at its end only, the saved paths read in order, the menu stays inside a small window; its pictures', async () => {
  const session = await shared();
  const filed = await session.invoke('file_transcript', { name: `${LONG_TITLE}.srt`, text: '1\n00:00:01,000 --> 00:00:02,000\nA warm kitchen\n' });
  assert.ok(filed.ok !== undefined, JSON.stringify(filed));
  try {
    for (const [width, height] of [[900, 680], [640, 480]]) {
      await session.call('POST', '/window/rect', { width, height });
      await waitFor(`the page ${width} px wide`, async () => (await session.execute('return innerWidth')) === width);
      for (const code of ['en', 'ar', 'es', 'fr']) {
        await chooseLanguage(session, code);
        const where = `${code} at ${width} px`;
        const first = await session.execute(TAB_BOXES);
        assert.equal(first.scrolls, false, `nothing scrolls sideways, ${where}`);
        for (const t of first.tabs) {
          assert.ok(t.left >= Math.max(0, first.pill.left) && t.right <= Math.min(first.width, first.pill.right) && t.bottom <= first.pill.bottom,
            `every tab in view, ${where}: ${JSON.stringify(first)}`);
        }
        for (const tab of ['keys', 'fetcher', 'history', 'distill', 'captions']) {
          await clickOn(session, `.tab[data-tab="${tab}"]`);
          assert.deepEqual((await session.execute(TAB_BOXES)).tabs, first.tabs, `${tab} selected, ${where}`);
        }
        if (width === 640 && code !== 'en') await screenshot(session, `window-tabs-${code}-640x480.png`, [640, 480]);
      }
    }
    await session.call('POST', '/window/rect', { width: 900, height: 680 });
    await chooseLanguage(session, 'ar');
    await clickOn(session, '.tab[data-tab="history"]');
    const row = `#history .item.done:has(.item-title[title="${LONG_TITLE}"])`;
    await waitFor('the caption file\'s row', () => session.execute(`return !!document.querySelector('${row}')`));
    const seen = await session.execute(`const row = document.querySelector('${row}');
      const paths = [...row.querySelectorAll('.status-text > bdi')];
      const title = row.querySelector('.item-title');
      const range = document.createRange();
      range.setStart(title.firstChild, 0);
      range.setEnd(title.firstChild, 1);
      return {
        paths: paths.length,
        folderRight: paths[0]?.getBoundingClientRect().right,
        fileRight: paths[1]?.getClientRects()[0].right,
        direction: getComputedStyle(title).direction,
        cut: title.scrollWidth > title.clientWidth,
        firstLetter: range.getBoundingClientRect().left - title.getBoundingClientRect().left };`);
    assert.equal(seen.paths, 2, JSON.stringify(seen));
    assert.ok(seen.folderRight > seen.fileRight, JSON.stringify(seen));
    assert.equal(seen.direction, 'ltr');
    assert.equal(seen.cut, true);
    assert.ok(Math.abs(seen.firstLetter) < 1, `the title's first letter shows where it starts: ${JSON.stringify(seen)}`);
    await session.execute(`document.querySelector('${row}').scrollIntoView({ block: 'center' })`);
    await screenshot(session, 'window-ar.png', [900, 680]);
    try {
      await session.call('POST', '/window/rect', { width: 640, height: 480 });
      await session.execute('window.scrollTo(0, 0)');
      await clickOn(session, '#globe-toggle');
      const menu = await session.execute(`const r = document.getElementById('globe-menu').getBoundingClientRect();
        return { left: r.left, right: r.right, width: document.documentElement.clientWidth }`);
      assert.ok(menu.left >= 0 && menu.right <= menu.width, `the menu inside the window: ${JSON.stringify(menu)}`);
      await screenshot(session, 'window-ar-640x480.png', [640, 480]);
      await clickOn(session, '#globe-toggle');
    } finally {
      await session.call('POST', '/window/rect', { width: 900, height: 680 });
    }
  } finally {
    await session.call('POST', '/window/rect', { width: 900, height: 680 });
    await chooseLanguage(session, '');
  }
  assert.deepEqual(await session.execute('return window.__testTrouble'), []);
});

test('the log stays clean: language changes with and without a tray host, the folder panel, the window closed and shown again', async () => {
  const session = await shared();
  const output = () => driverProcess.output;
  const from = output().length;
  const open = catalog('en')['tray.open'];
  try {
    for (const code of ['fr', 'ar', '']) await chooseLanguage(session, code);
    assert.deepEqual(await closedFolderPanel(session, 'Escape'), { ok: false });
    await xwindow('close');
    await waitFor('the window to hide', async () => (await windowState()) === 'hidden');
    clickTrayItem(await trayItem(), open);
    await waitFor('the window to come back', async () => (await windowState()) === 'viewable');

    await stopWatcher();
    await toldSince(output, from, 'NO TRAY HOST - closing the window minimises it');
    for (const code of ['es', '']) await chooseLanguage(session, code);
    await xwindow('close');
    await waitFor('the window to minimise', async () => (await windowState()) === 'iconic');
    const again = await launch([], work);
    assert.equal(again.code, 0, again.output);
    await waitFor('the window to come back', async () => (await windowState()) === 'viewable');
  } finally {
    await startWatcher();
  }
  assert.deepEqual(output().slice(from).match(LIBRARY_TROUBLE) ?? [], []);
});

test('nothing is wider than a 640 px window: every tab and panel in four languages, with a remembered model its provider does not list', async () => {
  const session = await shared();
  const model = 'claude-opus-5-1-retired-preview';
  assert.ok((await session.invoke('set_selection', { provider: 'anthropic', model })).ok !== undefined);
  const panels = [['captions', '.tab[data-tab="captions"]'], ['distill', '.tab[data-tab="distill"]'], ['history', '.tab[data-tab="history"]'],
    ['fetcher', '.tab[data-tab="fetcher"]'], ['keys', '.tab[data-tab="keys"]'], ['settings', '#settings-toggle'], ['help', '#help-toggle']];
  try {
    // The distill tab reads the remembered model when the page starts.
    await openPageIn(session);
    await session.call('POST', '/window/rect', { width: 640, height: 480 });
    await waitFor('the page 640 px wide', async () => (await session.execute('return innerWidth')) === 640);
    for (const code of ['en', 'ar', 'es', 'fr']) {
      await chooseLanguage(session, code);
      for (const [name, opener] of panels) {
        if (await session.execute('return document.querySelector(arguments[0]).hidden', [`section.panel[data-panel="${name}"]`])) await clickOn(session, opener);
        await session.execute('document.querySelectorAll("details").forEach((d) => { d.open = true; })');
        await settle(session);
        const seen = await session.execute(`const root = document.documentElement;
          const wide = [...document.querySelectorAll('main *')]
            .filter((e) => e.getClientRects().length > 0 && e.getBoundingClientRect().right > root.clientWidth + 0.5)
            .map((e) => e.tagName.toLowerCase() + '#' + e.id + '.' + e.className);
          return { scroll: root.scrollWidth, client: root.clientWidth, wide, model: document.getElementById('model').value };`);
        assert.ok(seen.scroll <= seen.client && seen.wide.length === 0, `${name} in ${code}: ${JSON.stringify(seen)}`);
        assert.equal(seen.model, model);
        if (name === 'distill' && code !== 'es') await screenshot(session, `window-distill-unlisted-${code}-640x480.png`, [640, 480]);
      }
    }
  } finally {
    await session.call('POST', '/window/rect', { width: 900, height: 680 });
    await chooseLanguage(session, '');
    await clickOn(session, '.tab[data-tab="captions"]');
  }
  assert.deepEqual(await session.execute('return window.__testTrouble'), []);
});

// The tooltips on screen, in the window's coordinates, and the pointer moved
// there as a hand moves it.
async function tooltipsShown() {
  return (await xwindow('tooltips')).split('\n').filter(Boolean).map((line) => {
    const [x, y, width, height] = line.split(' ').map(Number);
    return { x, y, width, height };
  });
}
async function centreOf(session, selector) {
  return session.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]`, [selector]);
}
const pointAt = ([x, y]) => xwindow('pointer', String(x), String(y));
const clickAt = ([x, y]) => xwindow('click', String(x), String(y));

test('a tooltip goes with its element: a queue row taken from under a still pointer leaves no tooltip behind', async () => {
  const session = await shared();
  // A distill job that fails at once: a provider allowed but without a key.
  assert.ok((await session.invoke('grant_ai_consent', { provider: 'anthropic' })).ok !== undefined);
  const row = (await session.invoke('enqueue_link', { url: 'https://www.youtube.com/watch?v=AbCdEfGhI_7', provider: 'anthropic', model: 'claude-haiku-5-5' })).ok;
  const retry = `#queue .item.failed button[data-action="retry"]`;
  try {
    await clickOn(session, '.tab[data-tab="distill"]');
    await waitFor('the failed row', () => session.execute('return !!document.querySelector(arguments[0])', [retry]), 15000);
    const at = await centreOf(session, retry);
    await pointAt([at[0] - 1, at[1]]);
    await pointAt(at);
    await waitFor('Retry\'s tooltip', async () => (await tooltipsShown()).length > 0);
    // The row goes while the pointer rests where its button was.
    assert.ok((await session.invoke('remove_queue_item', { id: row.id })).ok !== undefined);
    await waitFor('the row to go', () => session.execute('return !document.querySelector(arguments[0])', [retry]));
    await waitFor('its tooltip to go', async () => (await tooltipsShown()).length === 0);
  } finally {
    await pointAt([1, 1]);
    await session.invoke('remove_queue_item', { id: row.id });
    await session.invoke('reset_ai_consent');
    await clickOn(session, '.tab[data-tab="captions"]');
  }
});

test('the language menu opened with the pointer: the globe\'s tooltip stays off it', async () => {
  const session = await shared();
  const globe = await centreOf(session, '#globe-toggle');
  try {
    await pointAt(globe);
    await waitFor('the globe\'s tooltip', async () => (await tooltipsShown()).length > 0);
    await clickAt(globe);
    await waitFor('the menu open', () => session.execute('return !document.getElementById("globe-menu").hidden'));
    // The hand moves a little on the button: nothing to show over the menu.
    await pointAt([globe[0] + 1, globe[1]]);
    await settle(session);
    assert.equal(await session.execute('return document.getElementById("globe-toggle").getAttribute("title")'), null);
    const menu = await session.execute(`const r = document.getElementById('globe-menu').getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }`);
    const over = (await tooltipsShown()).filter((t) => t.x < menu.right && t.x + t.width > menu.left && t.y < menu.bottom && t.y + t.height > menu.top);
    assert.deepEqual(over, [], `a tooltip over the menu ${JSON.stringify(menu)}`);
    await screenshot(session, 'window-globe-menu.png', [900, 680]);
  } finally {
    await pointAt([1, 1]);
    if (await session.execute('return !document.getElementById("globe-menu").hidden')) await clickOn(session, '#globe-toggle');
  }
});

test('with a tray host, closing hides the window; the program and the bridge go on; a second launch shows it', async () => {
  const session = await shared();
  const item = await trayItem();
  assert.equal(await windowState(), 'viewable');
  await xwindow('close');
  await waitFor('the window to hide', async () => (await windowState()) === 'hidden');
  assert.equal(await session.execute('return document.visibilityState'), 'hidden');

  const status = (await session.invoke('bridge_status')).ok;
  assert.equal(status.listening, true);
  const hello = await bridgeRequest(status.port, 'GET', '/hello', status.pairing_code);
  assert.equal(hello.status, 200);
  // A link from the extension reaches the queue, and the page hears of it.
  const sent = await bridgeRequest(status.port, 'POST', '/link', status.pairing_code,
    { url: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ', mode: 'captions' });
  assert.equal(sent.status, 202, sent.body);
  await waitFor('link-sent', () => session.execute('return window.__testHeard.includes("link-sent")'));

  // Back through the tray: its menu item, its middle click, and a second launch.
  clickTrayItem(item, catalog('en')['tray.open']);
  await waitFor('the window to come back', async () => (await windowState()) === 'viewable');
  await xwindow('close');
  await waitFor('the window to hide', async () => (await windowState()) === 'hidden');
  gdbus(['call', '--session', '--dest', item.owner, '--object-path', item.path,
    '--method', 'org.kde.StatusNotifierItem.SecondaryActivate', '--', '0', '0']);
  await waitFor('the window to come back', async () => (await windowState()) === 'viewable');
  await xwindow('close');
  await waitFor('the window to hide', async () => (await windowState()) === 'hidden');

  const again = await launch([], work);
  assert.equal(again.code, 0, again.output);
  await waitFor('the window to come back', async () => (await windowState()) === 'viewable');
  await waitFor('the page to be visible', () => session.execute('return document.visibilityState === "visible"'));
});

// The lines the application wrote since `from` (a length of the output it
// came in); a copy started by the driver writes into the driver's output.
function toldSince(output, from, line) {
  return waitFor(`"${line}" from the application`, () => output().slice(from).includes(`korvanel: ${line}\n`), 15000);
}

test('without a tray host: the program says so, closing minimises, the program and the bridge live on, a second launch shows the window', async () => {
  await endShared();
  await endStrayCopy();
  await stopWatcher();
  const app = new Program(BIN, []);
  try {
    await toldSince(() => app.output, 0, 'NO TRAY HOST - closing the window minimises it');
    assert.doesNotMatch(app.output, /tray icon installed/);
    await waitFor('the window', async () => (await windowState()) === 'viewable');
    await xwindow('close');
    await waitFor('the window to minimise', async () => (await windowState()) === 'iconic');
    assert.ok(running(app.pid));
    const hello = await bridgeRequest(bridgePort(app.output), 'GET', '/hello', storedPairingCode());
    assert.equal(hello.status, 200, hello.body);

    const again = await launch([], work);
    assert.equal(again.code, 0, again.output);
    await waitFor('the window to come back', async () => (await windowState()) === 'viewable');
    // Minimised again, the tray's menu (still on the bus) brings it back too.
    await xwindow('close');
    await waitFor('the window to minimise', async () => (await windowState()) === 'iconic');
    clickTrayItem(itemAt(busOwner(APP_ID), ITEM_PATH), catalog('en')['tray.open']);
    await waitFor('the window to come back', async () => (await windowState()) === 'viewable');
    // Ctrl+Q still quits.
    await xwindow('ctrl-q');
    assert.deepEqual(await app.exit(15000), { code: 0, signal: null }, app.output);
    assert.doesNotMatch(app.output, /tray icon installed/);
  } finally {
    await app.stop();
    await startWatcher();
  }
});

test('a close follows the tray host: it hides while a host shows the icon and minimises while none does', async () => {
  const session = await shared();
  const output = () => driverProcess.output;
  let from = output().length;
  const told = async (line) => {
    await toldSince(output, from, line);
    from = output().length;
  };
  const closeAndSee = async (state) => {
    await xwindow('close');
    await waitFor(`the window ${state}`, async () => (await windowState()) === state);
  };
  const showAgain = async () => {
    const again = await launch([], work);
    assert.equal(again.code, 0, again.output);
    await waitFor('the window to come back', async () => (await windowState()) === 'viewable');
  };
  // The captions tab's note says what a close does.
  const en = catalog('en');
  const noteSays = (key) => waitFor(`the tray note to say ${key}`,
    async () => (await session.execute('return document.getElementById("tray-note").textContent')) === en[key]);
  try {
    await noteSays('tray.note');
    // The panel's watcher goes, and its host with it.
    await stopWatcher();
    await told('NO TRAY HOST - closing the window minimises it');
    await noteSays('tray.note_no_tray');
    await closeAndSee('iconic');
    await showAgain();
    // A panel comes: a close hides again, and the tray brings the window back.
    await startWatcher();
    await told('tray icon installed');
    await noteSays('tray.note');
    await closeAndSee('hidden');
    clickTrayItem(await trayItem(), catalog('en')['tray.open']);
    await waitFor('the window to come back', async () => (await windowState()) === 'viewable');
    // The host leaves while the window is hidden: the window comes back
    // minimised rather than stay out of reach.
    await closeAndSee('hidden');
    toggleTrayHost();
    await told('NO TRAY HOST - closing the window minimises it');
    await waitFor('the window minimised', async () => (await windowState()) === 'iconic');
    await showAgain();
    await noteSays('tray.note_no_tray');
    // The watcher stays and a host registers with it again.
    toggleTrayHost();
    await told('tray icon installed');
    await noteSays('tray.note');
    await closeAndSee('hidden');
    await showAgain();
    assert.equal(await session.execute('return document.visibilityState'), 'visible');
  } finally {
    if (!watcherHost) await stopWatcher();
    await startWatcher();
  }
});

test('an XEmbed tray that takes the fallback icon is a tray host too', async () => {
  await endShared();
  await endStrayCopy();
  await stopWatcher();
  const tray = new Program(XWINDOW, ['tray']);
  let app = null;
  try {
    await waitFor('the XEmbed tray', () => tray.output.includes('ready'));
    app = new Program(BIN, []);
    await toldSince(() => app.output, 0, 'tray icon installed');
    assert.doesNotMatch(app.output, /NO TRAY HOST/);
    await waitFor('the window', async () => (await windowState()) === 'viewable');
    await xwindow('close');
    await waitFor('the window to hide', async () => (await windowState()) === 'hidden');
    // The tray ends with the window hidden: the window comes back minimised.
    await tray.stop();
    await toldSince(() => app.output, 0, 'NO TRAY HOST - closing the window minimises it');
    await waitFor('the window minimised', async () => (await windowState()) === 'iconic');
    const again = await launch([], work);
    assert.equal(again.code, 0, again.output);
    await waitFor('the window to come back', async () => (await windowState()) === 'viewable');
  } finally {
    await app?.stop();
    await tray.stop();
    await startWatcher();
  }
});

test('local storage survives a restart; caption files named at start are filed once the page is up; Ctrl+Q quits', async () => {
  const session = await shared();
  const token = `kept ${Date.now()}`;
  await session.execute('localStorage.setItem("korvanel.window-test", arguments[0])', [token]);
  await waitFor('the stored value on disk', () => storedOnDisk(token));
  await endShared();  // the session's end ends the program

  // Started as a file manager starts it: a file URL, a path, a file of another kind.
  const notesBefore = notesFiled();
  const app = await startApp([`file://${work}/opening.srt`, path.join(work, 'closing.vtt'), path.join(work, 'report.pdf')]);
  try {
    assert.equal(await app.session.execute('return localStorage.getItem("korvanel.window-test")'), token);
    await assertFiled(app.session, ['opening.srt', 'closing.vtt'], notesBefore);

    await xwindow('ctrl-q');
    await waitFor('the program to end', () => !running(app.pid), 15000);
  } finally {
    await endApp(app);
  }
});

test('with the system\'s dark preference the page is dark', async () => {
  const darkDriver = await startDriver({ dark: true });
  let app = null;
  try {
    await endShared();
    app = await startApp([], darkDriver.driver);
    const look = await app.session.execute(`return {
      dark: matchMedia('(prefers-color-scheme: dark)').matches,
      background: getComputedStyle(document.body).backgroundColor }`);
    assert.equal(look.dark, true);
    const [r, g, b] = look.background.match(/\d+/g).map(Number);
    assert.ok(r + g + b < 3 * 80, `a dark background, not ${look.background}`);
    await screenshot(app.session, 'window-dark.png', [900, 680]);
    // The language menu with an entry highlighted from the keyboard.
    await clickOn(app.session, '#globe-toggle');
    const down = '\uE015';
    await app.session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keys', actions: [{ type: 'keyDown', value: down }, { type: 'keyUp', value: down }] }] });
    await waitFor('the next entry highlighted', () => app.session.execute('return document.activeElement?.dataset.code === "en"'));
    await screenshot(app.session, 'window-dark-menu.png', [900, 680]);
    assert.deepEqual(await app.session.execute('return window.__testTrouble'), []);
  } finally {
    await endApp(app);
    await darkDriver.process.stop();
  }
});

test('the tray quit item ends the program with code 0 while a job runs', async () => {
  await endShared();
  await endStrayCopy();
  const app = new Program(BIN, []);
  try {
    await waitFor('the application on the bus', () => busOwnerPid(APP_ID) === app.pid, 20000);
    await waitFor('the tray icon', () => app.output.includes('korvanel: tray icon installed'), 20000);
    const item = await trayItem();
    // Act as the browser extension: poll, then send a link; the job waits on
    // the extension for its captions, so it is running when we quit.
    const code = storedPairingCode();
    const port = bridgePort(app.output);
    const poll = bridgeRequest(port, 'GET', '/job', code);
    await waitFor('the extension to count as connected', async () =>
      JSON.parse((await bridgeRequest(port, 'GET', '/status', code)).body).extension_connected);
    const sent = await bridgeRequest(port, 'POST', '/link', code,
      { url: 'https://www.youtube.com/watch?v=jNQXAC9IVRw', mode: 'captions' });
    assert.equal(sent.status, 202, sent.body);
    const job = await poll;
    assert.equal(job.status, 200, 'the job was handed to the extension');

    clickTrayItem(item, catalog('en')['tray.quit']);
    const exit = await app.exit(15000);
    assert.deepEqual(exit, { code: 0, signal: null }, app.output);
  } finally {
    await app.stop();
  }
});

test('without a display the program says so in one line and exits 1', async () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const p = new Program(BIN, [], { env });
  try {
    const exit = await p.exit(10000);
    assert.deepEqual(exit, { code: 1, signal: null });
    assert.match(p.output, /^korvanel: [^\n]*display[^\n]*\n$/);
  } finally {
    await p.stop();
  }
});
