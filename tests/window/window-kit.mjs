// What the window test files share: the program started through a WebDriver
// session and ended by pid, its page loaded and watched, the window's
// pictures, and the catalogs. Set up by run.sh (a private X server, session
// bus and HOME).
import assert from 'node:assert/strict';
import { execFile, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

import {
  Program, WebDriver, busOwner, busOwnerPid, endProcess, freePort, gdbus, waitFor,
} from './webdriver.mjs';

const BIN = process.env.KORVANEL_BIN;
const XWINDOW = process.env.KORVANEL_XWINDOW;
const OUT = process.env.KORVANEL_WINDOW_OUT;
const SOURCE = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
export const APP_ID = 'studio.brackwend.korvanel';
export const PAGE = 'korvanel://app/index.html';

// GLib's and GTK's warnings and criticals, one a line, as the libraries write them.
export const LIBRARY_TROUBLE = /^.*\b(CRITICAL|WARNING) \*\*.*$/gm;

const HERE = path.dirname(new URL(import.meta.url).pathname);

export const catalog = (lang) => JSON.parse(fs.readFileSync(path.join(SOURCE, 'src/config/i18n', `${lang}.json`), 'utf8'));

export function xwindow(action, ...more) {
  const p = new Program(XWINDOW, [action, 'Korvanel', ...more]);
  return p.exit(5000).then(() => p.output.trim());
}
export const windowState = () => xwindow('state');

// What the tests watch in the page from the moment it is up: the events it
// hears (beside the page's own listeners), and every policy violation, script
// error, unhandled rejection and console error.
const WATCH = `const done = arguments[0];
  window.__testHeard = [];
  window.__testTrouble = [];
  const trouble = (what) => window.__testTrouble.push(what);
  document.addEventListener('securitypolicyviolation',
    (e) => trouble('policy: ' + e.violatedDirective + ' blocked ' + (e.blockedURI || 'inline') + ' at ' + e.sourceFile + ':' + e.lineNumber));
  window.addEventListener('error', (e) => trouble('error: ' + (e.message || 'loading ' + (e.target.src || e.target.href))), true);
  window.addEventListener('unhandledrejection', (e) => trouble('rejection: ' + e.reason));
  const consoleError = console.error;
  console.error = (...args) => { trouble('console: ' + args.join(' ')); consoleError.apply(console, args); };
  window.__KORVANEL__.receive((event) => window.__testHeard.push(event));
  Promise.all(['files-opened', 'link-sent'].map((event) =>
    window.__KORVANEL__.post({ cmd: 'plugin:event|listen', args: { event } }))).then(() => done(true));`;

// The page loaded afresh, watched, and started.
export async function openPageIn(session) {
  await session.navigate(PAGE);
  await waitFor('the page interface', () => session.execute('return !!window.__KORVANEL__ && document.readyState === "complete"'));
  await session.executeAsync(WATCH);
  // The page's start-up has asked for the languages when its language menu is filled.
  await waitFor('the page to start', () => session.execute('return document.querySelectorAll("#globe-menu .globe-item").length > 0'));
}

// A copy of the program started by a session of the driver `through`:
// {session, pid}.
export async function startAppThrough(through, args = []) {
  await endStrayCopy();
  const session = await through.newSession(BIN, ['--automation', ...args]);
  const app = { session, pid: null };
  try {
    app.pid = await waitFor('the application on the bus', () => busOwnerPid(APP_ID));
    await openPageIn(session);
    return app;
  } catch (e) {
    await endApp(app);
    throw e;
  }
}

// Ends a copy: its session first (state on disk), then the process by pid.
export async function endApp(app) {
  if (!app) return;
  if (app.session) await app.session.close().catch(() => {});
  await endProcess(app.pid);
  await waitFor('the application to leave the bus', () => busOwner(APP_ID) === null, 10000);
}

// A copy that an earlier, failed test left behind.
export async function endStrayCopy() {
  const pid = busOwnerPid(APP_ID);
  if (pid) await endApp({ pid });
}

// After the page's last change: its transitions ended (a pressed button
// takes 60 ms to stand back up; endless ones such as a spinner are not
// waited for), then two frames.
export const settle = (session) => session.executeAsync(`const done = arguments[0];
  const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
  Promise.all(ending.map((a) => a.finished.catch(() => {})))
    .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));`);

// The window's picture as the screen shows it, after the page's last change.
export async function screenshot(session, name, [width, height]) {
  await session.executeAsync('const done = arguments[0]; document.fonts.ready.then(() => done());');
  await settle(session);
  fs.mkdirSync(OUT, { recursive: true });
  const file = path.join(OUT, name);
  // The last frame has reached the screen when two pictures in a row agree.
  let last = null;
  const png = await waitFor(`a still picture for ${name}`, async () => {
    fs.rmSync(file, { force: true });
    await xwindow('shot', file);
    const now = fs.readFileSync(file);
    const still = last !== null && now.equals(last);
    last = now;
    return still && now;
  }, 10000, 50);
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [width, height]);
}

export async function clickOn(session, selector) {
  const found = await session.call('POST', '/element', { using: 'css selector', value: selector });
  await session.call('POST', `/element/${Object.values(found)[0]}/click`, {});
  await settle(session);
}

export async function chooseLanguage(session, code) {
  await clickOn(session, '#globe-toggle');
  await clickOn(session, `.globe-item[data-code="${code}"]`);
  await waitFor(`the page in ${code || 'the system\'s language'}`,
    async () => (await session.execute('return document.documentElement.lang')) === (code || 'en'));
}

// A WebKitWebDriver of its own, whose programs start with the system's dark
// look (GTK takes the preference from the theme; the web view tells the page)
// or with the accessibility bridge on: {driver, process}. The caller stops
// the process.
export async function startDriver({ dark = false, accessible = false } = {}) {
  const env = { ...process.env };
  if (dark) env.GTK_THEME = 'Adwaita:dark';
  if (accessible) Object.assign(env, ACCESSIBLE);
  const port = await freePort();
  const driverProcess = new Program('WebKitWebDriver', [`--port=${port}`], { env });
  const driver = new WebDriver(port);
  try {
    await waitFor('WebKitWebDriver', () => driver.ready(), 15000);
  } catch (e) {
    await driverProcess.stop();
    throw e;
  }
  return { driver, process: driverProcess };
}

// What assistive technology reads. A program started with this in its
// environment shows its window's tree on the accessibility bus, which
// startAccessibilityBus() brings up on the session bus (before the program).
export const ACCESSIBLE = { NO_AT_BRIDGE: '0', GTK_MODULES: 'gail:atk-bridge' };

const A11Y_BUS = 'org.a11y.Bus';

// The accessibility bus of the session, as a desktop starts it: {stop()}.
// Its registry, started by the bus, ends with the session's bus. A program
// of the toolkit that started earlier in the session may have had the
// session bus start one already: that one serves, and stays.
export async function startAccessibilityBus() {
  const address = () => /unix:/.test(gdbus(['call', '--session', '--dest', A11Y_BUS, '--object-path', '/org/a11y/bus',
    '--method', 'org.a11y.Bus.GetAddress']));
  if (busOwnerPid(A11Y_BUS) && address()) return { stop: async () => {} };
  // Not our output: the bus it starts would hold it open after it ended.
  const launcher = spawn('/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], { stdio: 'ignore' });
  const stop = () => endProcess(launcher.pid);
  try {
    await waitFor('the accessibility bus', () => busOwnerPid(A11Y_BUS) === launcher.pid && address(), 15000);
  } catch (e) {
    await stop();
    throw e;
  }
  return { stop };
}

// Debian's interpreter, which has the bindings (the one on PATH may not).
const PYTHON = '/usr/bin/python3';
const run = promisify(execFile);

// The window's accessibility tree as a screen reader reads it, through
// a11y_tree.py: the nodes of the document of the program `pid` that match
// `query` ({id}, {tag}, {role} or {focused: true}; the whole document without
// one), each {role, name, states, attributes, actions, text, children} with
// children read `depth` levels down (all without). The first match, or null;
// with `all`, every match in document order.
export async function accessibleTree(pid, query = {}, { depth = -1, all = false } = {}) {
  const args = [path.join(HERE, 'a11y_tree.py'), String(pid), '--depth', String(depth)];
  if (query.id !== undefined) args.push('--attr', `id=${query.id}`);
  if (query.tag !== undefined) args.push('--attr', `tag=${query.tag}`);
  if (query.role !== undefined) args.push('--role', query.role);
  if (query.focused) args.push('--focused');
  if (all) args.push('--all');
  const { stdout } = await run(PYTHON, args, { timeout: 60000, maxBuffer: 256 << 20 });
  return JSON.parse(stdout);
}

// A list as assistive technology reads it: the role of the element with
// this id, and its children in order, each {role, name, text, posinset,
// setsize} (the places as numbers, null where not told); null while the
// element is not in the tree (its panel hidden).
export async function readList(app, id) {
  const list = await accessibleTree(app.pid, { id }, { depth: 1 });
  if (!list) return null;
  const place = (item, key) => (item.attributes[key] === undefined ? null : Number(item.attributes[key]));
  return {
    role: list.role,
    items: list.children.map((item) => ({
      role: item.role, name: item.name, text: item.text, posinset: place(item, 'posinset'), setsize: place(item, 'setsize'),
    })),
  };
}

// History as assistive technology reads it (its tab shown): {role, items}
// as readList gives them, the rows near the view in order.
export const readHistory = (app) => readList(app, 'history');

// xdotool, bounded; answers what it printed.
export function xdo(...args) {
  const r = spawnSync('xdotool', args.map(String), { encoding: 'utf8', timeout: 10000 });
  if (r.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${r.stderr || r.error}`);
  return r.stdout.trim();
}

// The first viewable window of that title, as xdotool names it.
export const windowNamed = (title) => xdo('search', '--onlyvisible', '--name', `^${title}$`).split('\n')[0];

// The program's window has the keyboard, as after a click on it.
export function focusProgram() {
  xdo('windowfocus', '--sync', windowNamed('Korvanel'));
}
