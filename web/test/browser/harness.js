// What the browser tests run against: the fake remote services and the
// headless host as processes on 127.0.0.1, and Debian's Chromium driven by
// playwright-core. Every process started here is ended by its own handle.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
/** The build folder: the tools, and where screenshots are written. */
export const BUILD = path.resolve(process.env.KORVANEL_BUILD_DIR ?? path.join(here, '../../../build'));
export const SHOTS = path.join(BUILD, 'page-screenshots');

/** A setting of the build, as its cache holds it. @param {string} name @returns {string | undefined} */
function buildSetting(name) {
  const line = new RegExp(`^${name}:[A-Z]+=(.*)$`, 'm');
  return line.exec(readFileSync(path.join(BUILD, 'CMakeCache.txt'), 'utf8'))?.[1];
}
/** The program's version: the build's one version, which the page shows. */
export const VERSION = buildSetting('CMAKE_PROJECT_VERSION');
/** The host the update texts name: the updater's build setting. */
export const UPDATE_HOST = buildSetting('KORVANEL_UPDATE_HOST');
const CHROMIUM = process.env.KORVANEL_CHROMIUM ?? '/usr/bin/chromium';

/** @param {number} ms */
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * How long any one wait may take: the time a condition has to come (`until`),
 * Chromium to start, a page to load and an element to be ready for a click.
 * It holds for several test files running side by side on a loaded machine,
 * and is spent only when what is awaited never comes.
 */
const BUDGET = 60000;

/**
 * Waits until `probe` answers something truthy, and answers it.
 * @template T
 * @param {() => Promise<T> | T} probe
 * @param {string} what
 * @param {number} [timeout]
 * @returns {Promise<T>}
 */
export async function until(probe, what, timeout = BUDGET) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${String(last)})`);
    await sleep(50);
  }
}

/**
 * @param {string} url
 * @param {unknown} [body]
 */
async function http(url, body) {
  const res = await fetch(url, body === undefined ? {} : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  const text = await res.text();
  if (!res.ok) throw new Error(`${url} answered ${res.status}: ${text}`);
  return text === '' ? null : JSON.parse(text);
}

/**
 * The fakes' origins, and the update site's certificate (PEM) and signing key
 * (in the form of the updater's build setting).
 * @typedef {{video: string, providers: string, ollama: string, feedback: string, update: string,
 *   update_certificate: string, update_pubkey: string, control: string}} Origins
 */

/** The fake video site, providers, local model server, feedback service and update site. */
export async function startFakes() {
  const bin = path.join(BUILD, 'tools/fake_services/korvanel-fake-services');
  const child = spawn(bin, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const origins = /** @type {Origins} */ (await new Promise((resolve, reject) => {
    let out = '';
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`fake services ended (${code})`)));
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) resolve(JSON.parse(out.slice(0, nl)));
    });
  }));
  child.removeAllListeners('exit');
  return {
    origins,
    /** @param {string} p @param {unknown} [body] */
    control: (p, body) => http(origins.control + p, body ?? {}),
    /** @param {string} p */
    read: (p) => http(origins.control + p),
    stop() {
      child.stdin.end();
      child.kill('SIGKILL');
    },
  };
}

/** @typedef {Awaited<ReturnType<typeof startFakes>>} Fakes */

/**
 * The back end as the application runs it, served on 127.0.0.1. The tour is
 * recorded as seen, so that its bubble stands over no other test's page,
 * unless `tourDue` asks for a first run.
 * @param {Fakes} fakes
 * @param {{env?: Record<string, string>, home?: string, tourDue?: boolean}} [opts]
 */
export async function startHost(fakes, opts = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'korvanel-page-'));
  const home = opts.home ?? path.join(dir, 'home');
  mkdirSync(home, { recursive: true });
  const portFile = path.join(dir, 'port');
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    HOME: dir,
    LANGUAGE: 'en_US',
    LANG: 'C.UTF-8',
    KORVANEL_HOME: home,
    KORVANEL_TEST_KEYSTORE: 'memory',
    KORVANEL_TEST_BRIDGE_PORT: '0',
    KORVANEL_TEST_VIDEO_ORIGIN: fakes.origins.video,
    KORVANEL_TEST_PROVIDER_ORIGIN: fakes.origins.providers,
    KORVANEL_TEST_OLLAMA_ORIGIN: fakes.origins.ollama,
    KORVANEL_TEST_FEEDBACK_ORIGIN: fakes.origins.feedback,
    ...opts.env,
  };
  const bin = path.join(BUILD, 'tools/headless/korvanel-headless');
  const child = spawn(bin, ['--port', '0', '--port-file', portFile], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  const port = await until(() => existsSync(portFile) && readFileSync(portFile, 'utf8').trim(), 'the headless host to listen')
    .catch((e) => {
      throw new Error(`${e.message}: ${stderr}`);
    });
  const origin = `http://127.0.0.1:${port}`;
  const host = {
    origin,
    dir,
    home,
    get stderr() {
      return stderr;
    },
    /** {ok: value} or {err: value}, as the page gets it. @param {string} cmd @param {Record<string, unknown>} [args] */
    call: (cmd, args = {}) => http(`${origin}/invoke`, { cmd, args }),
    /** The answer of a command that must succeed. @param {string} cmd @param {Record<string, unknown>} [args] */
    async invoke(cmd, args = {}) {
      const a = await http(`${origin}/invoke`, { cmd, args });
      if ('err' in a) throw new Error(`${cmd}: ${JSON.stringify(a.err)}`);
      return a.ok;
    },
    /** @param {string} p @param {unknown} body */
    post: (p, body) => http(origin + p, body),
    /**
     * The commands called so far, in order. The host keeps only the latest
     * 1,000 (a test's host makes a few hundred): the calls it dropped are
     * holes at the start, so that the length still counts every call and a
     * test's earlier length is still a position.
     * @returns {Promise<{cmd: string, args: any}[]>}
     */
    async calls() {
      const { dropped, calls } = await http(`${origin}/test/calls`);
      const all = new Array(dropped);
      all.push(...calls);
      return all;
    },
    opened: () => http(`${origin}/test/opened`),
    /** A notes folder chosen through the folder panel. */
    async chooseFolder() {
      const notes = path.join(dir, 'notes');
      mkdirSync(notes, { recursive: true });
      await http(`${origin}/test/folder-panel`, { answer: notes });
      await host.invoke('choose_vault_folder');
      return notes;
    },
    /** Waits until a row is in one of `statuses`. @param {string} id @param {string[]} statuses */
    async waitRow(id, statuses, timeout = BUDGET) {
      return until(async () => {
        const rows = await host.invoke('queue_snapshot');
        const row = rows.find((/** @type {any} */ r) => r.id === id);
        return row && statuses.includes(row.status) ? row : null;
      }, `row ${id} to be ${statuses.join(' or ')}`, timeout);
    },
    stop() {
      child.kill('SIGKILL');
      rmSync(dir, { recursive: true, force: true });
    },
  };
  if (!opts.tourDue) await host.invoke('tour_seen');
  return host;
}

/** @typedef {Awaited<ReturnType<typeof startHost>>} Host */

export function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    timeout: BUDGET,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      // Every window would keep the address bar's suggestion list, a page of
      // the browser's own, loaded and drawing: more than half of the CPU a
      // test file used, for a bar a headless window never shows.
      '--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup',
    ],
  });
}

/**
 * A fresh page (own storage) on the host's page, with content-security
 * violations and script errors collected.
 * @param {import('playwright-core').Browser} browser
 * @param {Host} host
 * @param {{width?: number, height?: number, colorScheme?: 'light' | 'dark', locale?: string, clock?: boolean, wait?: boolean}} [opts]
 */
export async function openPage(browser, host, opts = {}) {
  const context = await browser.newContext({
    viewport: { width: opts.width ?? 900, height: opts.height ?? 680 },
    colorScheme: opts.colorScheme ?? 'light',
    locale: opts.locale ?? 'en-US',
  });
  await context.addInitScript(() => {
    /** @type {any} */ (window).__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      /** @type {any} */ (window).__violations.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  await context.addInitScript(recordCalls);
  context.setDefaultTimeout(BUDGET);
  const page = await context.newPage();
  if (opts.clock) await page.clock.install();
  /** @type {string[]} */
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  const starts = await startCount(host);
  await page.goto(host.origin + '/');
  if (opts.wait !== false) await started(page, host, starts);
  return {
    page,
    context,
    errors,
    /** @returns {Promise<string[]>} */
    violations: () => page.evaluate(() => /** @type {any} */ (window).__violations),
    /** Closes the page once the back end has answered all it asked: what it wrote has landed. */
    async close() {
      await settled(page);
      await context.close();
    },
  };
}

/**
 * Runs in the page before its own scripts: records every command the page
 * sends to the back end, in order, and marks each done once the page has read
 * its answer and the code awaiting that answer has run (a task later; message
 * ports are left alone by the virtual clock). The waits below stand on these
 * marks instead of on the clock.
 */
function recordCalls() {
  /** @type {{cmd: string, done: boolean}[]} */
  const calls = [];
  /** @type {any} */ (window).__calls = {
    sent: () => calls.length,
    /** The commands sent so far, in the order the page sent them. */
    order: () => calls.map((c) => c.cmd),
    /** Every call (of `cmd`) answered. @param {string | undefined} cmd */
    settled: (cmd) => calls.every((c) => c.done || (cmd !== undefined && c.cmd !== cmd)),
    /** A call of `cmd` among those sent from the `from`th on answered. @param {string} cmd @param {number} from */
    answered: (cmd, from) => calls.slice(from).some((c) => c.cmd === cmd && c.done),
  };
  /** @param {() => void} fn */
  const nextTask = (fn) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      fn();
    };
    channel.port2.postMessage(null);
  };
  const send = window.fetch;
  window.fetch = function (input, init) {
    const answer = send.call(this, input, init);
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    if (!url.endsWith('/invoke') || typeof init?.body !== 'string') return answer;
    const call = { cmd: String(JSON.parse(init.body).cmd), done: false };
    calls.push(call);
    const done = () => nextTask(() => {
      call.done = true;
    });
    return answer.then((res) => {
      if (!res.ok) {
        done();
        return res;
      }
      for (const read of /** @type {const} */ (['json', 'text'])) {
        const own = res[read].bind(res);
        Object.defineProperty(res, read, {
          value: () => {
            const body = own();
            body.then(done, done);
            return body;
          },
        });
      }
      return res;
    }, (e) => {
      done();
      throw e;
    });
  };
}

/**
 * Waits until every call the page has sent (of `cmd`, if given) has been
 * answered and acted on.
 * @param {import('playwright-core').Page} page
 * @param {string} [cmd]
 */
export async function settled(page, cmd) {
  await until(() => page.evaluate((c) => /** @type {any} */ (window).__calls.settled(c), cmd), `the page's ${cmd ?? ''} calls to be answered`);
}

/** How many calls the page has sent so far. @param {import('playwright-core').Page} page @returns {Promise<number>} */
const sentCount = (page) => page.evaluate(() => /** @type {any} */ (window).__calls.sent());

/**
 * Waits until a call of `cmd` sent after the first `from` calls has been answered and acted on.
 * @param {import('playwright-core').Page} page
 * @param {string} cmd
 * @param {number} from
 */
async function answered(page, cmd, from) {
  await until(() => page.evaluate(([c, n]) => /** @type {any} */ (window).__calls.answered(c, n), /** @type {const} */ ([cmd, from])),
    `an answer to ${cmd}`);
}

/**
 * Waits until a queue poll sent from this moment on has been answered and
 * drawn. A call the page set off before the moment has been sent by then, so
 * one that is not in the host's call log is not coming.
 * @param {import('playwright-core').Page} page
 * @param {number} [from] the count of calls sent before the moment, when taken earlier
 */
export async function nextPoll(page, from) {
  await answered(page, 'queue_snapshot', from ?? await sentCount(page));
}

/**
 * Moves a paused virtual clock on by whole seconds, one at a time, each time
 * waiting for the queue poll that second sets off: what the page does on the
 * clock has then run.
 * @param {import('playwright-core').Page} page
 * @param {number} [seconds]
 */
export async function tick(page, seconds = 1) {
  for (let i = 0; i < seconds; i++) {
    const n = await sentCount(page);
    await page.clock.runFor(1000);
    await nextPoll(page, n);
  }
}

/** How many start-ups have run their last step so far (each asks `tour_due`). @param {Host} host */
export async function startCount(host) {
  return (await host.calls()).filter((c) => c.cmd === 'tour_due').length;
}

/**
 * Waits until one more start-up than `before` has run its last step (the
 * page has acted on the answer to `tour_due` and set its timers going), and
 * the page has been drawn.
 * @param {import('playwright-core').Page} page
 * @param {Host} host
 * @param {number} before
 */
export async function started(page, host, before) {
  await until(async () => (await startCount(host)) > before, 'the page to start');
  await answered(page, 'tour_due', 0);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

/**
 * A screenshot in the build folder, for review.
 * @param {import('playwright-core').Page} page
 * @param {string} name
 */
export async function shot(page, name) {
  mkdirSync(SHOTS, { recursive: true });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.screenshot({ path: path.join(SHOTS, `${name}.png`), fullPage: false });
}

/** Writes a file for a test. @param {string} dir @param {string} name @param {string | Buffer} content */
export function writeFile(dir, name, content) {
  const p = path.join(dir, name);
  writeFileSync(p, content);
  return p;
}

/**
 * Chooses an interface language in the globe menu ("" follows the system),
 * and waits until the page has saved it: the page relabels first and saves
 * after, and a save still on its way would land in whatever comes next.
 * @param {import('playwright-core').Page} page
 * @param {string} code
 */
export async function pickLanguage(page, code) {
  await page.click('#globe-toggle');
  await page.click(`.globe-item[data-code="${code}"]`);
  await settled(page, 'set_ui_language');
}

/** An origin on 127.0.0.1 where nothing listens (a service that cannot be reached). */
export async function closedOrigin() {
  const server = createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', () => r(null)));
  const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
  await new Promise((r) => server.close(r));
  return `http://127.0.0.1:${port}`;
}

/** A YouTube-style watch link with an 11-character id. @param {string} id */
export const watch = (id) => `https://www.youtube.com/watch?v=${id}`;
