import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage, shot, startFakes, startHost } from './harness.js';

/** @type {any} */ let fakes, host, browser;
before(async () => {
  fakes = await startFakes();
  host = await startHost(fakes);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  host?.stop();
  fakes?.stop();
});

test('the page starts', async () => {
  const p = await openPage(browser, host);
  await shot(p.page, 'smoke');
  assert.deepEqual(await p.violations(), []);
  assert.deepEqual(p.errors, []);
  await p.close();
});
