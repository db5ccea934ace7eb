// The real window under Xvfb, driven through WebKitWebDriver, with a private
// session bus and a fresh HOME (set up by run.sh). The tests reach the page
// only through the shell's injected interface, so they hold for whichever
// page the program carries.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { Program, WebDriver, busOwner, freePort, gdbus, sleep, waitFor } from './webdriver.mjs';

const BIN = process.env.KORVANEL_BIN;
const XWINDOW = process.env.KORVANEL_XWINDOW;
const FAKE_FILE_MANAGER = process.env.KORVANEL_FAKE_FILE_MANAGER;
const OUT = process.env.KORVANEL_WINDOW_OUT;
const SOURCE = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const APP_ID = 'studio.brackwend.korvanel';
const TRAY = '/org/ayatana/NotificationItem/korvanel';
const PAGE = 'korvanel://app/index.html';
const CSP = "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
  + "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

const catalog = (lang) => JSON.parse(fs.readFileSync(path.join(SOURCE, 'src/config/i18n', `${lang}.json`), 'utf8'));

function xwindow(action, ...more) {
  const p = new Program(XWINDOW, [action, 'Korvanel', ...more]);
  return p.exit(5000).then(() => p.output.trim());
}

async function launch(args, cwd) {
  const p = new Program(BIN, args, { cwd });
  const done = await p.exit(15000);
  if (!done) await p.stop();
  return { ...done, output: p.output };
}

// The tray's menu as the panel reads it over D-Bus: [{id, label}] in order.
function trayMenu(owner) {
  const layout = gdbus(['call', '--session', '--dest', owner, '--object-path', `${TRAY}/Menu`,
    '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]']);
  return [...layout.matchAll(/<\((\d+), \{([^}]*)\}/g)]
    .map(([, id, props]) => ({ id: Number(id), label: (props.match(/'label': <(['"])(.*?)\1>/) || [])[2] }))
    .filter((item) => item.label !== undefined);
}

function trayProperty(owner, name) {
  const v = gdbus(['call', '--session', '--dest', owner, '--object-path', TRAY, '--method',
    'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', name]);
  return v.match(/<(['"])(.*)\1>/)[2];
}

function clickTrayItem(owner, id) {
  gdbus(['call', '--session', '--dest', owner, '--object-path', `${TRAY}/Menu`,
    '--method', 'com.canonical.dbusmenu.Event', '--', String(id), 'clicked', '<0>', '0']);
}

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
let session;

async function startSession(args = []) {
  const s = await driver.newSession(BIN, ['--automation', ...args]);
  await s.navigate(PAGE);
  await waitFor('the page interface', () => s.execute('return !!window.__KORVANEL__ && document.readyState === "complete"'));
  // The tests' own listeners, beside whatever the page listens to.
  await s.executeAsync(`const done = arguments[0];
    window.__testHeard = [];
    Promise.all(['files-opened', 'link-sent'].map((e) =>
      window.__KORVANEL__.listen(e, (ev) => window.__testHeard.push(ev.event)))).then(() => done(true));`);
  return s;
}

async function ended(owner) {
  await waitFor('the program to end', () => busOwner(APP_ID) !== owner, 15000);
}

before(async () => {
  installDefaultApplications();
  const port = await freePort();
  driverProcess = new Program('WebKitWebDriver', [`--port=${port}`]);
  driver = new WebDriver(port);
  await waitFor('WebKitWebDriver', () => driver.ready(), 15000);
  session = await startSession();
});

after(async () => {
  if (session) await session.close().catch(() => {});
  await driverProcess?.stop();
  fs.rmSync(work, { recursive: true, force: true });
});

test('the page loads from the app scheme and commands round-trip through the seam', async () => {
  assert.equal(await session.url(), PAGE);
  // Every answer of the scheme carries the policy, and the page's style sheets apply.
  const served = await session.executeAsync(`const done = arguments[0];
    fetch(location.href).then((r) => done({ status: r.status, type: r.headers.get('content-type'),
      policy: r.headers.get('content-security-policy') }), (e) => done(String(e)));`);
  assert.deepEqual(served, { status: 200, type: 'text/html; charset=utf-8', policy: CSP });
  assert.equal(await session.execute('return [...document.styleSheets].every((s) => s.cssRules.length > 0)'), true);
  assert.deepEqual(await session.invoke('app_version'), { ok: '0.5.17' });
  // The page hears the back end's preferred language (WebKit shows a page only
  // the first of the list).
  const languages = (await session.invoke('system_languages')).ok;
  assert.deepEqual(languages, ['de-AT', 'pt']);
  assert.equal((await session.execute('return navigator.language')).toLowerCase(), 'de-at');
  // A rejection arrives as the command's own plain text.
  assert.deepEqual(await session.invoke('no_such_command'), { err: 'Command no_such_command not found' });
  assert.deepEqual(await session.invoke('enqueue_link', {}),
    { err: 'invalid args `url` for command `enqueue_link`: command enqueue_link missing required key url' });
  // Shell services outside the grant, and the opener outside its scope.
  assert.deepEqual(await session.invoke('plugin:window|close'), { err: 'plugin:window|close is not allowed for this window' });
  assert.deepEqual(await session.invoke('plugin:process|exit'), { err: 'plugin:process|exit is not allowed for this window' });
  assert.deepEqual(await session.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }),
    { err: 'opening file:///etc/passwd is not allowed for this window' });
  // The self-updater is there (a number never held needs no network to refuse).
  assert.deepEqual(await session.invoke('plugin:updater|download_and_install', { rid: 99, onEvent: '__CHANNEL__:1' }),
    { err: 'no update is held under number 99; check for updates again' });
});

test('a second launch with files raises one files-opened in the first copy', async () => {
  fs.writeFileSync(path.join(work, 'notes.SRT'), '1\n00:00:01,000 --> 00:00:02,000\nHello\n');
  fs.writeFileSync(path.join(work, 'b.vtt'), 'WEBVTT\n\n00:01.000 --> 00:02.000\nBye\n');
  fs.writeFileSync(path.join(work, 'report.pdf'), '%PDF-1.4\n');
  const second = await launch(['notes.SRT', 'report.pdf', 'b.vtt'], work);
  assert.equal(second.code, 0, second.output);
  await waitFor('files-opened', () => session.execute('return window.__testHeard.length > 0'));
  await sleep(500);
  assert.deepEqual(await session.execute('return window.__testHeard'), ['files-opened']);
  const taken = await session.invoke('take_opened_files');
  assert.deepEqual(taken.ok, [
    { name: 'notes.SRT', text: '1\n00:00:01,000 --> 00:00:02,000\nHello\n', readable: true },
    { name: 'b.vtt', text: 'WEBVTT\n\n00:01.000 --> 00:02.000\nBye\n', readable: true },
  ]);
});

test('the opener: web and mail addresses with the default application, reveal through the file manager', async () => {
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

test('the folder panel opens over the window and answers false when closed', async () => {
  const title = catalog('en')['vault.panel_title'];
  const chosen = session.invoke('choose_vault_folder');
  await waitFor('the folder panel', async () => {
    const p = new Program(XWINDOW, ['state', title]);
    await p.exit(5000);
    return p.output.trim() === 'viewable';
  });
  const close = new Program(XWINDOW, ['close', title]);
  await close.exit(5000);
  assert.deepEqual(await chosen, { ok: false });
});

test('navigation to another origin and new windows are refused; the page stays', async () => {
  await session.execute('window.__stay = "still here"');
  // The refused load never finishes: the driver gives up after its page-load time.
  await session.call('POST', '/timeouts', { pageLoad: 2000 });
  await session.navigate('https://example.org/', 10000).catch(() => {});
  await session.call('POST', '/timeouts', { pageLoad: 300000 });
  assert.equal(await session.url(), PAGE);
  await session.execute('location.href = "http://127.0.0.1:9/elsewhere"');
  await sleep(500);
  assert.equal(await session.url(), PAGE);
  assert.equal(await session.execute('return window.open("https://example.org/") === null'), true);
  assert.equal((await session.handles()).length, 1);
  // A web link the user clicks opens in the browser; the window stays.
  const before = openedSoFar().length;
  await session.execute(`const a = document.createElement('a');
    a.id = 'outside'; a.href = 'https://example.org/clicked'; a.textContent = 'outside';
    document.body.prepend(a);`);
  const link = await session.call('POST', '/element', { using: 'css selector', value: '#outside' });
  await session.call('POST', `/element/${Object.values(link)[0]}/click`, {});
  await waitFor('the browser', () => openedSoFar().length > before);
  assert.equal(openedSoFar().at(-1), 'https://example.org/clicked');
  await session.execute('document.getElementById("outside").remove()');
  assert.equal(await session.url(), PAGE);
  assert.equal(await session.execute('return window.__stay'), 'still here');
});

test('the window opens at 900 x 680 and cannot be made smaller than 640 x 480', async () => {
  const rect = await session.call('GET', '/window/rect');
  assert.deepEqual([rect.width, rect.height], [900, 680]);
  const small = await session.call('POST', '/window/rect', { width: 400, height: 300 });
  assert.ok(small.width >= 640 && small.height >= 480, JSON.stringify(small));
  const restored = await session.call('POST', '/window/rect', { width: 900, height: 680 });
  assert.deepEqual([restored.width, restored.height], [900, 680]);
});

test('the tray icon: menu, tooltip, and a new language relabels both', async () => {
  const owner = busOwner(APP_ID);
  assert.ok(owner, 'the application owns its name on the session bus');
  const en = catalog('en');
  const fr = catalog('fr');
  assert.equal(trayProperty(owner, 'Id'), 'korvanel');
  assert.equal(trayProperty(owner, 'Title'), en['tray.tooltip']);
  assert.deepEqual(trayMenu(owner).map((i) => i.label), [en['tray.open'], en['tray.quit']]);

  assert.ok((await session.invoke('set_ui_language', { language: 'fr' })).ok !== undefined);
  assert.deepEqual(trayMenu(owner).map((i) => i.label), [fr['tray.open'], fr['tray.quit']]);
  assert.equal(trayProperty(owner, 'Title'), fr['tray.tooltip']);
  assert.ok((await session.invoke('set_ui_language', { language: 'en' })).ok !== undefined);
  assert.deepEqual(trayMenu(owner).map((i) => i.label), [en['tray.open'], en['tray.quit']]);
});

test('closing hides the window; the program and the bridge go on; a second launch shows it', async () => {
  assert.equal(await xwindow('state'), 'viewable');
  await xwindow('close');
  await waitFor('the window to hide', async () => (await xwindow('state')) === 'hidden');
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
  const owner = busOwner(APP_ID);
  const open = trayMenu(owner).find((i) => i.label === catalog('en')['tray.open']);
  clickTrayItem(owner, open.id);
  await waitFor('the window to come back', async () => (await xwindow('state')) === 'viewable');
  await xwindow('close');
  await waitFor('the window to hide', async () => (await xwindow('state')) === 'hidden');
  gdbus(['call', '--session', '--dest', owner, '--object-path', TRAY,
    '--method', 'org.kde.StatusNotifierItem.SecondaryActivate', '--', '0', '0']);
  await waitFor('the window to come back', async () => (await xwindow('state')) === 'viewable');
  await xwindow('close');
  await waitFor('the window to hide', async () => (await xwindow('state')) === 'hidden');

  const again = await launch([], work);
  assert.equal(again.code, 0, again.output);
  await waitFor('the window to come back', async () => (await xwindow('state')) === 'viewable');
  await waitFor('the page to be visible', () => session.execute('return document.visibilityState === "visible"'));
});

test('a screenshot of the window', async () => {
  await session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  await sleep(200);  // the frame reaches the screen
  fs.mkdirSync(OUT, { recursive: true });
  const file = path.join(OUT, 'window.png');
  fs.rmSync(file, { force: true });
  await xwindow('shot', file);
  const png = fs.readFileSync(file);
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [900, 680]);
});

test('local storage survives a restart; files on the command line wait for the page; Ctrl+Q quits', async () => {
  const token = `kept ${Date.now()}`;
  await session.execute('localStorage.setItem("korvanel.window-test", arguments[0])', [token]);
  await sleep(300);
  const owner = busOwner(APP_ID);
  await session.close();  // ends the program
  session = null;
  await ended(owner);

  // Started as a file manager starts it: a file URL, a path, a file of another kind.
  session = await startSession([`file://${work}/notes.SRT`, path.join(work, 'b.vtt'), path.join(work, 'report.pdf')]);
  assert.equal(await session.execute('return localStorage.getItem("korvanel.window-test")'), token);
  const taken = await session.invoke('take_opened_files');
  assert.deepEqual(taken.ok.map((f) => [f.name, f.readable]), [['notes.SRT', true], ['b.vtt', true]]);

  const second = busOwner(APP_ID);
  await xwindow('ctrl-q');
  await ended(second);
  await session.close().catch(() => {});
  session = null;
});

test('the tray quit item ends the program with code 0 while a job runs', async () => {
  const app = new Program(BIN, []);
  try {
    await waitFor('the application on the bus', () => busOwner(APP_ID), 20000);
    await waitFor('the tray icon', () => app.output.includes('korvanel: tray icon installed'), 20000);
    const owner = busOwner(APP_ID);
    // Act as the browser extension: poll, then send a link; the job waits on
    // the extension for its captions, so it is running when we quit.
    const configFile = path.join(process.env.HOME, '.config', APP_ID, 'config.json');
    const code = JSON.parse(fs.readFileSync(configFile, 'utf8')).pairing_code;
    let port;
    for (let p = 47800; p < 47810 && !port; p++) {
      const r = await bridgeRequest(p, 'GET', '/status', code).catch(() => null);
      if (r && r.status === 200) port = p;
    }
    assert.ok(port, 'the bridge answers with the stored pairing code');
    const poll = bridgeRequest(port, 'GET', '/job', code);
    await sleep(300);
    const sent = await bridgeRequest(port, 'POST', '/link', code,
      { url: 'https://www.youtube.com/watch?v=dQw4w9WgXcQ', mode: 'captions' });
    assert.equal(sent.status, 202, sent.body);
    const job = await poll;
    assert.equal(job.status, 200, 'the job was handed to the extension');

    const quit = trayMenu(owner).find((i) => i.label === catalog('en')['tray.quit']);
    clickTrayItem(owner, quit.id);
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
  const exit = await p.exit(10000);
  assert.deepEqual(exit, { code: 1, signal: null });
  assert.match(p.output, /^korvanel: [^\n]*display[^\n]*\n$/);
});
