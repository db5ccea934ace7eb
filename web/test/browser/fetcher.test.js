// The browser-extension tab against the real bridge. The bridge's waits are
// scaled down (a poll held 0.3 s, the extension gone after 2 s) and the
// page's timers run on its test clock, so an extension comes and goes in
// seconds; a fake extension polls GET /job as the real one does.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { inLook, LOOKS } from './tab-kit.js';
import { launchBrowser, openPage, pickLanguage, shot, startFakes, startHost, until } from './harness.js';

/** @type {import('./harness.js').Fakes} */ let fakes;
/** @type {import('./harness.js').Host} */ let host;
/** @type {import('playwright-core').Browser} */ let browser;

const GONE_AFTER_MS = 2000;

before(async () => {
  fakes = await startFakes();
  host = await startHost(fakes, { env: { KORVANEL_TEST_BRIDGE_TIMING: `300,${GONE_AFTER_MS},3000` } });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  host?.stop();
  fakes?.stop();
});

/**
 * An extension that long-polls the bridge until stopped.
 * @param {{port: number, pairing_code: string}} status
 */
function fakeExtension(status) {
  let running = true;
  let polls = 0;
  const done = (async () => {
    while (running) {
      const res = await fetch(`http://127.0.0.1:${status.port}/job`, { headers: { Authorization: `Bearer ${status.pairing_code}` } });
      assert.equal(res.status, 204);
      await res.arrayBuffer();
      polls++;
    }
  })();
  return {
    polls: () => polls,
    async stop() {
      running = false;
      await done;
    },
  };
}

/** @param {import('playwright-core').Page} page */
const line = async (page) => ({
  text: await page.locator('#bridge-state').innerText(),
  kind: /msg-(ok|err|info)/.exec(String(await page.locator('#bridge-state').getAttribute('class')))?.[1],
});

/** Runs the page's 5-second refresh and waits for the line to read `text`. @param {import('playwright-core').Page} page @param {RegExp} text */
async function nextRefresh(page, text) {
  await page.clock.runFor(5000);
  return /** @type {Promise<{text: string, kind: string | undefined}>} */ (until(async () => {
    const l = await line(page);
    return text.test(l.text) ? l : null;
  }, `the line to match ${text}`));
}

describe('bridge line', () => {
  test('never polled, then an extension polling, then gone with its elapsed time', async () => {
    const status = await host.invoke('bridge_status');
    const p = await openPage(browser, host, { clock: true });
    const { page } = p;
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.click('.tab[data-tab="fetcher"]');
    assert.equal(await page.inputValue('#pairing-code'), status.pairing_code);
    assert.match(status.pairing_code, /^[0-9a-f]{24}$/);
    assert.deepEqual(await line(page), { text: `Listening on port ${status.port}. No extension has checked in yet.`, kind: 'info' });

    const extension = fakeExtension(status);
    await until(() => extension.polls() > 0, 'a first poll');
    assert.deepEqual(await nextRefresh(page, /connected/), { text: `Extension connected on port ${status.port}.`, kind: 'ok' });

    await extension.stop();
    await until(async () => !(await host.invoke('bridge_status')).extension_connected, 'the bridge to count the extension gone');
    const gone = await nextRefresh(page, /stopped/);
    assert.equal(gone.kind, 'err');
    const m = /^Listening on port (\d+)\. An extension was checking in and stopped (\d+)s ago\. Is Chrome still open\?/.exec(gone.text);
    assert.ok(m, gone.text);
    assert.equal(Number(m[1]), status.port);
    assert.ok(Number(m[2]) >= GONE_AFTER_MS / 1000, gone.text);

    // A change of language redraws the line at once, the port isolated.
    await pickLanguage(page, 'ar');
    const ar = await line(page);
    assert.equal(ar.kind, 'err');
    assert.ok(ar.text.includes(`\u2068${status.port}\u2069`), ar.text);
    await host.invoke('set_ui_language', { language: '' });
    assert.deepEqual(await p.violations(), []);
    assert.deepEqual(p.errors, []);
    await p.close();
  });

  test('Copy pairing code fills the clipboard; the next refresh puts the bridge line back', async () => {
    const status = await host.invoke('bridge_status');
    const p = await openPage(browser, host, { clock: true });
    const { page } = p;
    await p.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.origin });
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.click('.tab[data-tab="fetcher"]');
    await page.click('#copy-pairing');
    await until(async () => (await line(page)).kind === 'ok', 'the copied text');
    assert.deepEqual(await line(page), { text: 'Pairing code copied. Paste it into the extension.', kind: 'ok' });
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), status.pairing_code);
    await nextRefresh(page, /^Listening on port/);
    await p.close();
  });

  test('the store links open their listings through the opener; the line clears until the next refresh', async () => {
    const p = await openPage(browser, host, { clock: true });
    const { page } = p;
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.click('.tab[data-tab="fetcher"]');
    for (const [store, storeHost] of [['chrome', 'chromewebstore.google.com'], ['edge', 'microsoftedge.microsoft.com']]) {
      const button = page.locator(`.store-link[data-store="${store}"]`);
      const url = String(await button.getAttribute('data-url'));
      assert.equal(new URL(url).origin, `https://${storeHost}`);
      await button.click();
      await until(async () => (await host.opened()).some((/** @type {any} */ o) => o.action === 'open_url' && o.target === url), `the ${store} listing`);
    }
    assert.equal(await page.locator('#bridge-state').innerText(), '');
    await p.close();
  });
});

/** Binds ten free ports in a row on 127.0.0.1 and answers the first. */
async function busyPorts() {
  for (;;) {
    const first = 20000 + Math.floor(Math.random() * 40000);
    /** @type {net.Server[]} */
    const servers = [];
    try {
      for (let i = 0; i < 10; i++) {
        const s = net.createServer();
        await new Promise((resolve, reject) => {
          s.once('error', reject);
          s.listen(first + i, '127.0.0.1', () => resolve(null));
        });
        servers.push(s);
      }
      return { first, close: () => Promise.all(servers.map((s) => new Promise((r) => s.close(r)))) };
    } catch {
      await Promise.all(servers.map((s) => new Promise((r) => s.close(r))));
    }
  }
}

describe('without a bridge', () => {
  test('every port busy: the line says so, the box stays empty and nothing is copied', async () => {
    const ports = await busyPorts();
    const lonely = await startHost(fakes, { env: { KORVANEL_TEST_BRIDGE_PORT: String(ports.first) } });
    try {
      const p = await openPage(browser, lonely);
      const { page } = p;
      await p.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: lonely.origin });
      await page.evaluate(() => navigator.clipboard.writeText('before'));
      await page.click('.tab[data-tab="fetcher"]');
      assert.equal(await page.inputValue('#pairing-code'), '');
      const l = await line(page);
      assert.equal(l.kind, 'err');
      assert.match(l.text, /^Not listening: every port from 47800 to 47809 was busy\./);
      await page.click('#copy-pairing');
      await until(async () => String(await page.locator('#copy-pairing').getAttribute('class')).includes('err'), 'the err mark');
      assert.equal((await line(page)).kind, 'err');
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'before');
      await p.close();
    } finally {
      lonely.stop();
      await ports.close();
    }
  });
});

describe('How it looks', () => {
  for (const look of LOOKS) {
    test(look.name, async () => {
      const extension = fakeExtension(await host.invoke('bridge_status'));
      try {
        await until(() => extension.polls() > 0, 'a first poll');
        await inLook(browser, host, look, async ({ page }) => {
          await page.click('.tab[data-tab="fetcher"]');
          await until(async () => (await line(page)).kind === 'ok', 'the connected line');
          await shot(page, `fetcher-${look.name}`);
        });
      } finally {
        await extension.stop();
      }
    });
  }
});
