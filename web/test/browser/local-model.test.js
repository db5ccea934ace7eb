// The local-model card of the distill tab against the real back end and the
// fake Ollama: the runtime down, the recommended model offered, installed or
// too big for the computer, and downloads that run, end well or are refused.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { closedOrigin, launchBrowser, nextPoll, openPage, shot, startFakes, startHost, until } from './harness.js';
import { inLook, LOOKS, markGone } from './tab-kit.js';

/** @type {import('./harness.js').Fakes} */ let fakes;
/** @type {import('playwright-core').Browser} */ let browser;
/** A computer with 32 GiB of memory. @type {import('./harness.js').Host} */ let host;

const GIB = 2 ** 30;
const RECOMMENDED = 'gemma4:e4b';

/** A host whose settings choose Ollama, on a computer with `gib` GiB of memory. @param {number} gib @param {Record<string, string>} [env] */
async function ollamaHost(gib, env = {}) {
  const h = await startHost(fakes, { env: { KORVANEL_TEST_MEMORY_BYTES: String(gib * GIB), ...env } });
  await h.invoke('set_selection', { provider: 'ollama', model: '' });
  return h;
}

before(async () => {
  fakes = await startFakes();
  host = await ollamaHost(32);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  host?.stop();
  fakes?.stop();
});

/** The card as the user sees it. @param {import('playwright-core').Page} page */
const card = (page) => page.evaluate(() => {
  const shown = (/** @type {string} */ id) => {
    const n = /** @type {HTMLElement} */ (document.getElementById(id));
    return !n.hidden && !n.closest('[hidden]');
  };
  const bar = /** @type {HTMLProgressElement} */ (document.getElementById('ollama-progress'));
  return {
    shown: shown('ollama-card'),
    text: document.getElementById('ollama-text')?.textContent,
    get: shown('ollama-get'),
    pull: shown('ollama-pull') ? document.getElementById('ollama-pull')?.textContent : null,
    check: shown('ollama-check'),
    bar: shown('ollama-progress') ? [bar.value, bar.max] : null,
    line: document.getElementById('ollama-progress-text')?.textContent,
  };
});

/** Opens the distill tab once its model list has been drawn. @param {import('./harness.js').Host} h */
async function openDistill(h) {
  await h.invoke('set_selection', { provider: 'ollama', model: '' });
  const p = await openPage(browser, h);
  await p.page.click('.tab[data-tab="distill"]');
  await until(async () => (await h.calls()).some((c) => c.cmd === 'list_models' && c.args.provider === 'ollama'), 'the Ollama model list');
  await drawn(p.page);
  return p;
}

/** Waits until the model list asked for last has been drawn, and the card with it. @param {import('playwright-core').Page} page */
async function drawn(page) {
  await until(async () => !(await page.isDisabled('#model')), 'the model list to be drawn');
}

const offer = 'The recommended model is gemma4:e4b, a 9.5 GB download. It runs on this computer.';

describe('the card', () => {
  test('Ollama not running: only Get Ollama and Check again; Get Ollama opens the download page', async () => {
    const down = await ollamaHost(32, { KORVANEL_TEST_OLLAMA_ORIGIN: await closedOrigin() });
    const p = await openDistill(down);
    const { page } = p;
    const got = await card(page);
    assert.deepEqual(got, {
      shown: true,
      text: 'Ollama runs AI models on this computer, free and offline. It is not running. Install it, or open the Ollama app if you already have it, then press Check again.',
      get: true, pull: null, check: true, bar: null, line: '',
    });
    await shot(page, 'local-model-down-en-light');
    await page.click('#ollama-get');
    const { url } = await down.invoke('ollama_recommended').then((r) => ({ url: r.download_url }));
    await until(async () => (await down.calls()).some((c) => c.cmd === 'plugin:opener|open_url' && c.args.url === url), 'the download page to be asked for');
    await p.close();
    down.stop();
  });

  test('other models only: the recommended model offered; installed under a suffix: hidden; another provider: hidden', async () => {
    await fakes.control('/ollama/models', { ids: ['llama3.2:3b'] });
    const p = await openDistill(host);
    const { page } = p;
    assert.deepEqual(await card(page), { shown: true, text: offer, get: false, pull: 'Download gemma4:e4b', check: true, bar: null, line: '' });
    await fakes.control('/ollama/models', { ids: ['llama3.2:3b', `${RECOMMENDED}-q4`] });
    await page.click('#ollama-check');
    await until(async () => !(await card(page)).shown, 'the card to hide');
    await fakes.control('/ollama/models', { ids: ['llama3.2:3b'] });
    await page.click('.tab[data-tab="distill"]');
    await page.selectOption('#provider', 'openai');
    await drawn(page);
    assert.equal((await card(page)).shown, false);
    await page.selectOption('#provider', 'ollama');
    await until(async () => (await card(page)).shown, 'the card to come back');
    await p.close();
  });

  test('a computer with less memory than the model needs: the too-small text and no Download', async () => {
    await fakes.control('/ollama/models', { ids: ['llama3.2:3b'] });
    const small = await ollamaHost(8);
    const p = await openDistill(small);
    const got = await card(p.page);
    assert.equal(got.text, 'The recommended model, gemma4:e4b, needs a computer with 16 GB of memory; this one has 8 GB, so Ollama cannot run it here. Distill on an online provider with your own key from the API keys tab.');
    assert.equal(got.pull, null);
    assert.equal(got.get, false);
    await shot(p.page, 'local-model-too-small-en-light');
    await p.close();
    small.stop();
  });
});

describe('downloads', () => {
  test('a total of 0, then progress, then success: the new model is listed, chosen and saved', async () => {
    await fakes.control('/ollama/models', { ids: ['llama3.2:3b'] });
    await fakes.control('/ollama/pull', {
      chunks: ['{"status":"pulling manifest"}\n', '{"status":"pulling 6a0746a1ec1a","total":4000,"completed":1000}\n', '{"status":"success"}\n'],
      pauses: [0, 1],
    });
    const p = await openDistill(host);
    const { page } = p;
    await page.click('#ollama-pull');
    await until(async () => (await card(page)).line === 'Downloading gemma4:e4b: pulling manifest', 'the first status');
    let got = await card(page);
    assert.equal(got.bar, null);
    assert.equal(await page.isDisabled('#ollama-pull'), true);

    await fakes.control('/ollama/release-pull');
    await until(async () => (await card(page)).line === 'Downloading gemma4:e4b: pulling 6a0746a1ec1a 25%', 'the percent');
    got = await card(page);
    assert.deepEqual(got.bar, [1000, 4000]);
    // A page started while the download runs picks it up.
    for (const look of LOOKS) {
      await inLook(browser, host, look, async ({ page: other }) => {
        await other.click('.tab[data-tab="distill"]');
        await until(async () => (await card(other)).bar !== null, 'the running download');
        assert.match(String((await card(other)).line), /gemma4:e4b.*pulling 6a0746a1ec1a.*25/);
        await other.locator('#ollama-card').scrollIntoViewIfNeeded();
        await shot(other, `local-model-downloading-${look.name}`);
      });
    }

    await fakes.control('/ollama/models', { ids: ['llama3.2:3b', RECOMMENDED] });
    await fakes.control('/ollama/release-pull');
    await until(async () => (await host.invoke('get_config')).model === RECOMMENDED, 'the new model to be saved');
    assert.equal(await page.inputValue('#model'), RECOMMENDED);
    got = await card(page);
    assert.equal(got.shown, false);
    assert.equal(got.line, 'gemma4:e4b downloaded.');
    // The page stops asking once it has seen the end: by the second queue
    // poll from here, the download poll (as often as the queue's) has had
    // its turn.
    const polls = (await host.calls()).filter((c) => c.cmd === 'ollama_pull_status').length;
    await nextPoll(page);
    await nextPoll(page);
    assert.equal((await host.calls()).filter((c) => c.cmd === 'ollama_pull_status').length, polls);
    await p.close();
  });

  test('a refused download: the failure stays on the card with the offer to try again', async () => {
    await fakes.control('/ollama/models', { ids: ['llama3.2:3b'] });
    await fakes.control('/ollama/pull', { status: 500, refusal: 'no space left on device' });
    const p = await openDistill(host);
    const { page } = p;
    await page.click('#ollama-pull');
    // The line may say the download is starting before the failure comes.
    await until(async () => (await card(page)).line?.startsWith('Download failed'), 'the failure');
    const got = await card(page);
    assert.equal(got.line, 'Download failed: Ollama refused the download (500 Internal Server Error): no space left on device');
    assert.equal(got.shown, true);
    assert.equal(got.pull, 'Download gemma4:e4b');
    assert.match(String(await page.getAttribute('#ollama-progress-text', 'class')), /msg-err/);
    await until(async () => !(await page.isDisabled('#ollama-pull')), 'Download to be offered again');
    await markGone(page, '#ollama-pull');
    await shot(page, 'local-model-refused-en-light');
    // Found installed later, the card still shows how the download ended.
    await fakes.control('/ollama/models', { ids: [RECOMMENDED] });
    await page.click('#ollama-check');
    await until(async () => (await card(page)).text === 'gemma4:e4b is ready.', 'the ready text');
    await until(async () => !(await page.getAttribute('#ollama-check', 'class'))?.includes('busy'), 'Check again to finish');
    assert.equal((await card(page)).shown, true);
    assert.equal((await card(page)).line, got.line);
    await p.close();
  });
});
