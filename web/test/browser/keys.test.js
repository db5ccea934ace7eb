// The API keys tab against the real back end (keys in the host's in-memory
// credential store): rows from the catalogue, the one open key box, Save and
// its refusal, Forget's two clicks on the page's test clock, and a failed
// 401 row reworded once its provider's key is replaced.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { inLook, LOOKS, markGone, ranBusy } from './tab-kit.js';
import { launchBrowser, nextPoll, openPage, pickLanguage, shot, startFakes, startHost, until, watch } from './harness.js';

/** @type {import('./harness.js').Fakes} */ let fakes;
/** @type {import('./harness.js').Host} */ let host;
/** @type {import('playwright-core').Browser} */ let browser;

const CHAT = '/v1/chat/completions';

before(async () => {
  fakes = await startFakes();
  host = await startHost(fakes);
  browser = await launchBrowser();
  await host.chooseFolder();
});
after(async () => {
  await browser?.close();
  host?.stop();
  fakes?.stop();
});

/** @param {import('playwright-core').Page} page @param {string} provider */
const row = (page, provider) => page.locator(`#keys li.key-row[data-provider="${provider}"]`);
/** @param {import('playwright-core').Page} page @param {string} provider */
const keyState = async (page, provider) => ({
  text: await row(page, provider).locator('.key-state').innerText(),
  classes: await row(page, provider).locator('.key-state').getAttribute('class'),
});
/** @param {import('playwright-core').Page} page @param {string} provider */
const actions = (page, provider) => row(page, provider).locator('.item-actions button').allInnerTexts();
/** @param {import('playwright-core').Page} page */
const openBoxes = (page) => page.locator('#keys .key-edit').evaluateAll((forms) => forms.map((f) => /** @type {HTMLElement} */ (f.closest('li')).dataset.provider));

/** @param {Record<string, string | null>} keys provider to key; null forgets */
async function setKeys(keys) {
  for (const [provider, key] of Object.entries(keys)) {
    await host.invoke(key === null ? 'forget_key' : 'set_key', key === null ? { provider } : { provider, key });
  }
}

/** A page on the keys tab, its clock paused when `clock`. @param {{clock?: boolean, colorScheme?: 'light' | 'dark', width?: number, height?: number}} [opts] */
async function keysTab(opts = {}) {
  const p = await openPage(browser, host, opts);
  if (opts.clock) await p.page.clock.pauseAt(await p.page.evaluate(() => Date.now() + 1000));
  await p.page.click('.tab[data-tab="keys"]');
  await until(() => row(p.page, 'openai').count(), 'the rows');
  return p;
}

describe('rows', () => {
  test('one row per provider: its key state and actions; local providers need no key', async () => {
    await setKeys({ openai: 'sk-openai', groq: null });
    const p = await keysTab();
    const { page } = p;
    const catalogue = await host.invoke('provider_catalogue');
    assert.deepEqual(await page.locator('#keys li.key-row').evaluateAll((rows) => rows.map((r) => /** @type {HTMLElement} */ (r).dataset.provider)),
      catalogue.map((/** @type {any} */ c) => c.id));
    assert.deepEqual(await keyState(page, 'openai'), { text: 'Key stored', classes: 'key-state stored' });
    assert.deepEqual(await actions(page, 'openai'), ['Change key', 'Forget']);
    assert.equal(await row(page, 'openai').locator('[data-action="forget"]').getAttribute('title'),
      'Removes the key from the credential store. Korvanel cannot get it back.');
    assert.deepEqual(await keyState(page, 'groq'), { text: 'No key', classes: 'key-state none' });
    assert.deepEqual(await actions(page, 'groq'), ['Add key']);
    assert.equal(await row(page, 'groq').locator('.key-help summary').innerText(), 'Where to get a key');

    const ollama = catalogue.find((/** @type {any} */ c) => c.id === 'ollama');
    assert.deepEqual(await keyState(page, 'ollama'), { text: 'No key needed', classes: 'key-state muted' });
    assert.deepEqual(await actions(page, 'ollama'), []);
    const help = row(page, 'ollama').locator('.key-help');
    assert.equal(await help.getAttribute('open'), null);
    await help.locator('summary').click();
    assert.equal(await help.locator('summary').innerText(), 'How to set it up');
    assert.equal(await help.locator('ol li').count(), ollama.key_steps.length);
    assert.equal(await help.locator('.key-url').innerText(), `Download: ${ollama.key_url}`);
    assert.equal(await help.locator('a').count(), 0);
    assert.deepEqual(p.errors, []);
    await p.close();
  });

  test('Add key opens one box at a time and closes it again', async () => {
    await setKeys({ groq: null, mistral: null });
    const p = await keysTab();
    const { page } = p;
    await row(page, 'groq').getByRole('button', { name: 'Add key' }).click();
    assert.deepEqual(await openBoxes(page), ['groq']);
    const box = row(page, 'groq').locator('.key-edit input');
    assert.equal(await box.getAttribute('type'), 'password');
    assert.equal(await box.getAttribute('autocomplete'), 'off');
    assert.equal(await box.getAttribute('placeholder'), 'Paste your Groq key');
    assert.equal(await box.evaluate((b) => b === document.activeElement), true);
    await row(page, 'mistral').getByRole('button', { name: 'Add key' }).click();
    assert.deepEqual(await openBoxes(page), ['mistral']);
    await row(page, 'mistral').getByRole('button', { name: 'Add key' }).click();
    assert.deepEqual(await openBoxes(page), []);
    await p.close();
  });
});

describe('Save', () => {
  test('a blank key is refused under the box, which keeps the text; a key is saved as typed', async () => {
    await setKeys({ groq: null });
    const p = await keysTab();
    const { page } = p;
    await row(page, 'groq').getByRole('button', { name: 'Add key' }).click();
    const box = row(page, 'groq').locator('.key-edit input');
    await box.fill('   ');
    await row(page, 'groq').getByRole('button', { name: 'Save key' }).click();
    const msg = row(page, 'groq').locator('.key-msg');
    await until(async () => (await msg.innerText()) !== '', 'the refusal');
    assert.equal(await msg.innerText(), 'Paste a key first');
    assert.match(String(await msg.getAttribute('class')), /msg-err/);
    assert.equal(await box.inputValue(), '   ');
    assert.deepEqual((await host.invoke('key_presence')).find((/** @type {any} */ k) => k.provider === 'groq'), { provider: 'groq', set: false });

    // Enter in the box saves what was typed, spaces and all; the back end trims it.
    await box.fill(' gsk-new ');
    await box.press('Enter');
    await until(async () => (await keyState(page, 'groq')).text === 'Key stored', 'the stored state');
    assert.deepEqual((await host.calls()).filter((c) => c.cmd === 'set_key').at(-1)?.args, { provider: 'groq', key: ' gsk-new ' });
    assert.deepEqual(await openBoxes(page), []);
    assert.deepEqual(await actions(page, 'groq'), ['Change key', 'Forget']);
    await p.close();
  });

  test('a key saved while a 401 row is shown rewords the row and drops its keys link', async () => {
    await setKeys({ openai: 'sk-old' });
    await host.invoke('grant_ai_consent', { provider: 'openai' });
    await fakes.control('/providers/answer', { path: CHAT, status: 401, body: JSON.stringify({ error: { message: 'Incorrect API key provided' } }) });
    const id = (await host.invoke('enqueue_link', { url: watch('KeYsTaB_401'), provider: 'openai', model: 'gpt-test' })).id;
    await host.waitRow(id, ['failed']);

    const p = await openPage(browser, host);
    const { page } = p;
    await page.click('.tab[data-tab="history"]');
    const failed = page.locator('#history li.item.failed').filter({ hasText: 'KeYsTaB_401' });
    assert.equal(await failed.locator('.status-text').innerText(),
      'failed after 1 try: OpenAI did not accept your API key. Check it, or replace it, on the API keys tab.');
    await failed.locator('.fail-fix').click();
    assert.equal(await page.locator('#tab-keys').isVisible(), true);
    await row(page, 'openai').getByRole('button', { name: 'Change key' }).click();
    assert.equal(await row(page, 'openai').locator('.key-edit input').inputValue(), '');
    await row(page, 'openai').locator('.key-edit input').fill('sk-new');
    await row(page, 'openai').getByRole('button', { name: 'Save key' }).click();
    await until(async () => (await openBoxes(page)).length === 0, 'the box to close');

    await page.click('.tab[data-tab="history"]');
    const reworded = 'failed after 1 try: You have changed your OpenAI key since this failed. Press Retry to run it again.';
    await until(async () => (await failed.locator('.status-text').innerText()) === reworded, 'the row to be reworded');
    assert.equal(await failed.locator('.fail-fix').count(), 0);
    await p.close();
  });
});

describe('Forget', () => {
  test('armed for 10 s, then a second click deletes the key', async () => {
    await setKeys({ openai: 'sk-1' });
    const p = await keysTab({ clock: true });
    const { page } = p;
    const forget = () => row(page, 'openai').locator('[data-action="forget"]');
    await forget().click();
    assert.equal(await forget().innerText(), 'Delete it for good');
    assert.match(String(await forget().getAttribute('class')), /\bdanger\b/);
    await page.clock.runFor(9900);
    assert.equal(await forget().innerText(), 'Delete it for good');
    await page.clock.runFor(200);
    assert.equal(await forget().innerText(), 'Forget');
    assert.doesNotMatch(String(await forget().getAttribute('class')), /danger/);
    assert.equal((await host.calls()).some((c) => c.cmd === 'forget_key' && c.args.provider === 'openai'), false);

    await forget().click();
    await page.clock.runFor(5000);
    await forget().click();
    await until(async () => (await keyState(page, 'openai')).text === 'No key', 'the key to go');
    assert.deepEqual(await actions(page, 'openai'), ['Add key']);
    assert.deepEqual((await host.invoke('key_presence')).find((/** @type {any} */ k) => k.provider === 'openai'), { provider: 'openai', set: false });
    await p.close();
  });

  test('arming another provider disarms the first and waits a fresh 10 s', async () => {
    await setKeys({ openai: 'sk-1', groq: 'gsk-1' });
    const p = await keysTab({ clock: true });
    const { page } = p;
    const forget = (/** @type {string} */ provider) => row(page, provider).locator('[data-action="forget"]');
    await forget('openai').click();
    await page.clock.runFor(6000);
    await forget('groq').click();
    assert.equal(await forget('openai').innerText(), 'Forget');
    assert.equal(await forget('groq').innerText(), 'Delete it for good');
    await page.clock.runFor(6000);
    assert.equal(await forget('groq').innerText(), 'Delete it for good');
    await page.clock.runFor(4100);
    assert.equal(await forget('groq').innerText(), 'Forget');
    await p.close();
  });
});

describe('a half-typed key', () => {
  test('stays across a language change and the end of a Forget wait; arming Forget elsewhere empties it', async () => {
    await setKeys({ openai: 'sk-1', mistral: null });
    const p = await keysTab({ clock: true });
    const { page } = p;
    await row(page, 'mistral').getByRole('button', { name: 'Add key' }).click();
    const box = () => row(page, 'mistral').locator('.key-edit input');
    await box().fill('half-typ');
    await pickLanguage(page, 'fr');
    assert.equal(await page.getAttribute('html', 'lang'), 'fr');
    assert.equal(await box().inputValue(), 'half-typ');
    assert.notEqual(await box().getAttribute('placeholder'), 'Paste your Mistral key');
    // The redrawn box does not take the focus back: only opening it does.
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'globe-toggle');

    await row(page, 'openai').locator('[data-action="forget"]').click();
    assert.equal(await box().inputValue(), '');
    await box().fill('typed again');
    await page.clock.runFor(10100);
    assert.doesNotMatch(String(await row(page, 'openai').locator('[data-action="forget"]').getAttribute('class')), /danger/);
    assert.equal(await box().inputValue(), 'typed again');
    await host.invoke('set_ui_language', { language: '' });
    await p.close();
  });
});

describe('the distill tab', () => {
  test('reloads its models after a key change of its own provider only', async () => {
    await setKeys({ openai: null, groq: null });
    const p = await keysTab();
    const { page } = p;
    await page.click('.tab[data-tab="distill"]');
    await page.selectOption('#provider', 'openai');
    await page.click('.tab[data-tab="keys"]');
    const listed = async () => (await host.calls()).filter((c) => c.cmd === 'list_models').map((c) => c.args.provider);
    for (const [provider, reloads] of /** @type {const} */ ([['groq', false], ['openai', true]])) {
      const before = (await listed()).length;
      await row(page, provider).getByRole('button', { name: 'Add key' }).click();
      await row(page, provider).locator('.key-edit input').fill('k-1');
      await row(page, provider).getByRole('button', { name: 'Save key' }).click();
      await until(async () => (await keyState(page, provider)).text === 'Key stored', `${provider} stored`);
      if (reloads) await until(async () => (await listed()).length > before, 'the models asked again');
      else await nextPoll(page);
      assert.deepEqual((await listed()).slice(before), reloads ? [provider] : [], provider);
    }
    await p.close();
  });
});

describe('How it looks', () => {
  const save = '#keys li.key-row[data-provider="anthropic"] .key-edit button';
  for (const look of LOOKS) {
    test(look.name, async () => {
      await setKeys({ openai: 'sk-1', anthropic: null });
      await inLook(browser, host, look, async ({ page }) => {
        await page.click('.tab[data-tab="keys"]');
        // A refused key under its box, with the steps to get one.
        await row(page, 'anthropic').locator('[data-action="edit"]').click();
        await row(page, 'anthropic').locator('.key-edit input').fill(' ');
        await page.click(save);
        await ranBusy(page, save);
        await row(page, 'anthropic').locator('.key-help summary').click();
        await markGone(page, save);
        await shot(page, `keys-${look.name}`);
        // Forget armed, in the danger style.
        await row(page, 'openai').locator('[data-action="forget"]').click();
        await shot(page, `keys-forget-${look.name}`);
      });
    });
  }
});
