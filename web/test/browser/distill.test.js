// The distill tab against the real back end and the fake providers: model
// lists and their notes, the filter, custom and unlisted models, saving the
// choice, the consent card, the sample note, the draft, and its look.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { textsIn } from '../unit/catalogs.js';
import { inLook, LOOKS, markGone, ranBusy } from './tab-kit.js';
import { launchBrowser, openPage, pickLanguage, settled, shot, startFakes, startHost, until } from './harness.js';

/** @type {import('./harness.js').Fakes} */ let fakes;
/** @type {import('./harness.js').Host} */ let host;
/** @type {import('playwright-core').Browser} */ let browser;

before(async () => {
  fakes = await startFakes();
  host = await startHost(fakes);
  browser = await launchBrowser();
  await host.chooseFolder();
  for (const provider of ['openai', 'gemini', 'openrouter', 'groq', 'xai']) await host.invoke('set_key', { provider, key: `sk-${provider}` });
});
after(async () => {
  await fakes?.control('/providers/release', {});
  await browser?.close();
  host?.stop();
  fakes?.stop();
});

/** @typedef {import('playwright-core').Page} Page */

/** Opens the page on the distill tab, its model list loaded. */
async function openDistill(opts = {}) {
  const p = await openPage(browser, host, opts);
  await p.page.click('.tab[data-tab="distill"]');
  await listed(p.page);
  return p;
}

/** Waits until the model list has come (the select is disabled while it loads). @param {Page} page */
async function listed(page) {
  await until(async () => !(await page.locator('#model').isDisabled()), 'the model list');
}

/** Chooses a provider and waits for its list. @param {Page} page @param {string} provider */
async function choose(page, provider) {
  await page.selectOption('#provider', provider);
  await listed(page);
}

/** The model select's entries: [value, text]. @param {Page} page */
const entries = (page) => page.$$eval('#model option', (os) => os.map((o) => [/** @type {HTMLOptionElement} */ (o).value, o.textContent]));
/** The ids the model select lists (without the custom entry). @param {Page} page */
const listedIds = async (page) => (await entries(page)).map(([v]) => v).filter((v) => v !== '__custom__');
const text = (/** @type {Page} */ page, /** @type {string} */ sel) => page.locator(sel).innerText();

/** Presses Distill and waits for the run to end. @param {Page} page */
async function distill(page) {
  await page.click('#distill-btn');
  await ranBusy(page, '#distill-btn');
}


/** @param {number} n */
const ids = (n) => Array.from({ length: n }, (_, i) => `mod-${String(i).padStart(2, '0')}`);

describe('model list', () => {
  test('25 models show no filter box; 26 do, and the filter keeps the chosen model', async () => {
    await fakes.control('/providers/models', { ids: ids(25) });
    try {
      const p = await openDistill();
      const { page } = p;
      await choose(page, 'openai');
      assert.equal(await page.locator('#model-filter').isVisible(), false);
      assert.deepEqual(await listedIds(page), ids(25));
      assert.equal(await text(page, '#model-note'), '25 models, from OpenAI.');
      assert.equal(await text(page, '#run-line'), 'Distill uses OpenAI, mod-00.');

      await fakes.control('/providers/models', { ids: ids(26) });
      await choose(page, 'deepseek');
      await choose(page, 'openai');
      assert.equal(await page.locator('#model-filter').isVisible(), true);
      await page.selectOption('#model', 'mod-03');
      await page.fill('#model-filter', 'D-1');
      assert.deepEqual(await listedIds(page), ['mod-03', ...ids(20).slice(10)]);
      assert.equal(await page.inputValue('#model'), 'mod-03');
      await until(async () => (await host.invoke('get_config')).model === 'mod-03', 'the choice saved');
      // A provider change empties the filter.
      await choose(page, 'deepseek');
      assert.equal(await page.inputValue('#model-filter'), '');
      await p.close();
    } finally {
      await fakes.control('/providers/models', { ids: ['model-a', 'model-b'] });
    }
  });

  test('a slow list overtaken by a provider change ends with the list of the provider last chosen', async () => {
    const p = await openDistill();
    const { page } = p;
    await fakes.control('/providers/hold', { path: '/api/v1/models' });
    await fakes.control('/providers/answer', { path: '/api/v1/models', body: JSON.stringify({ data: [{ id: 'router-late' }] }) });
    await fakes.control('/providers/answer', { path: '/openai/v1/models', body: JSON.stringify({ data: [{ id: 'groq-fast' }, { id: 'groq-small' }] }) });
    try {
      await page.selectOption('#provider', 'openrouter');
      assert.equal(await text(page, '#model-note'), 'Asking the provider which models your key can use...');
      assert.equal(await text(page, '#run-line'), 'Choose a model before distilling.');
      // Until its list comes, the new provider has no model, never the old one's.
      assert.deepEqual(await listedIds(page), []);
      assert.equal(await page.inputValue('#model'), '');
      await until(async () => (await host.calls()).some((c) => c.cmd === 'list_models' && c.args.provider === 'openrouter'), 'the OpenRouter list asked for');
      await page.selectOption('#provider', 'groq');
      await until(async () => (await text(page, '#model-note')) === '2 models, from Groq.', 'the Groq list');
    } finally {
      await fakes.control('/providers/release', {});
    }
    // The late OpenRouter answer is not shown.
    await until(async () => (await fakes.read('/providers/requests')).some((/** @type {any} */ r) => r.path === '/api/v1/models'), 'the OpenRouter answer');
    await settled(page, 'list_models');
    await listed(page);
    assert.equal(await page.inputValue('#provider'), 'groq');
    assert.ok(!(await listedIds(page)).includes('router-late'));
    assert.match(await text(page, '#model-note'), /^\d+ models, from Groq\.$/);
    const config = await host.invoke('get_config');
    assert.equal(config.provider, 'groq');
    assert.notEqual(config.model, 'router-late');
    await p.close();
  });

  test('a 401 from the model list reads as the key text, with Open API keys and Details', async () => {
    await fakes.control('/providers/answer', { path: '/v1/models', status: 401, body: JSON.stringify({ error: { message: 'Incorrect API key provided' } }) });
    const p = await openDistill();
    const { page } = p;
    await choose(page, 'xai');
    const note = page.locator('#model-note');
    assert.equal(await note.evaluate((n) => n.firstChild?.textContent), 'xAI (Grok) did not accept your API key. Check it, or replace it, on the API keys tab.');
    await note.locator('.fail-details summary').click();
    assert.match(await note.locator('.fail-details').innerText(), /Incorrect API key provided/);
    await shot(page, 'distill-refused-en-light');
    await note.locator('.fail-fix').click();
    assert.equal(await page.locator('#tab-keys').isVisible(), true);
    assert.deepEqual(p.errors, []);
    await p.close();
  });

  test('a saved model the provider no longer lists stays chosen, marked as such, in any language', async () => {
    await host.invoke('set_selection', { provider: 'gemini', model: 'gemini-old' });
    const p = await openDistill();
    assert.deepEqual(await entries(p.page), [
      ['gemini-old', 'gemini-old (chosen before, but this provider did not list it)'],
      ['model-a', 'model-a'], ['model-b', 'model-b'], ['__custom__', 'Other: type a model id']]);
    assert.equal(await p.page.inputValue('#model'), 'gemini-old');
    assert.equal(await text(p.page, '#run-line'), 'Distill uses Gemini (Google), gemini-old.');

    // A change of language redraws the run line, the note and the select's own entries.
    try {
      await pickLanguage(p.page, 'fr');
      const fr = textsIn('fr');
      const vars = { provider: 'Gemini (Google)', model: 'gemini-old' };
      assert.equal(await text(p.page, '#run-line'), fr.translate('run.uses', vars));
      assert.equal(await text(p.page, '#model-note'), fr.translate('models.count', { n: 2, ...vars }));
      const shown = await entries(p.page);
      assert.deepEqual([shown[0][1], shown[3][1]], [fr.translate('models.unlisted', vars), fr.translate('models.custom')]);
      assert.notEqual(fr.translate('models.custom'), 'Other: type a model id');
    } finally {
      await settled(p.page, 'set_ui_language');
      await host.invoke('set_ui_language', { language: '' });
    }
    await p.close();
  });
});

describe('choosing and submitting', () => {
  test('no key and no list: the custom box, the key-missing line, and a typed model saved on change', async () => {
    const p = await openDistill();
    const { page } = p;
    await choose(page, 'mistral');
    assert.equal(await page.inputValue('#model'), '__custom__');
    assert.equal(await page.locator('#model-custom').isVisible(), true);
    assert.equal(await text(page, '#model-note'), 'Add your key on the API keys tab, then this list comes from the provider.');
    assert.equal(await text(page, '#key-missing-text'), 'No key stored for Mistral.');
    assert.equal(await page.locator('#file-sample').isVisible(), true);

    await distill(page);
    assert.equal(await text(page, '#capture-msg'), 'Paste a link first.');
    await page.fill('#link-input', 'https://youtu.be/AbCdEfGhI_1');
    await distill(page);
    assert.equal(await text(page, '#capture-msg'), 'Choose a model before distilling.');

    const from = (await host.calls()).length;
    await page.fill('#model-custom', ' my-model ');
    assert.equal((await host.calls()).slice(from).some((c) => c.cmd === 'set_selection'), false, 'not saved on each key');
    await page.press('#model-custom', 'Tab');
    await until(async () => (await host.invoke('get_config')).model === 'my-model', 'the typed model saved');
    const saved = (await host.calls()).slice(from).filter((c) => c.cmd === 'set_selection').map((c) => c.args);
    assert.deepEqual(saved, [{ provider: 'mistral', model: 'my-model' }]);
    assert.equal(await text(page, '#capture-msg'), '', 'the choose-a-model text goes');
    assert.equal(await text(page, '#run-line'), 'Distill uses Mistral, my-model.');

    // The sample note.
    await page.click('#file-sample');
    await until(async () => (await text(page, '#capture-msg')) === 'Sample note filed in your notes folder and shown in its folder.', 'the sample text');
    await page.click('#go-keys');
    assert.equal(await page.locator('#tab-keys').isVisible(), true);
    await p.close();
  });

  test('the consent card: Cancel sends nothing, Send grants then queues, a second Distill asks nothing', async () => {
    await host.invoke('reset_ai_consent');
    const p = await openDistill();
    const { page } = p;
    await choose(page, 'openai');
    await page.selectOption('#model', 'model-a');
    const card = page.locator('#consent-card');
    const link = 'https://youtu.be/AbCdEfGhI_2';
    const queued = async (/** @type {number} */ from) => (await host.calls()).slice(from).filter((c) => c.cmd === 'enqueue_link').map((c) => c.args);

    let from = (await host.calls()).length;
    await page.fill('#link-input', link);
    await page.press('#link-input', 'Enter');
    await until(() => card.isVisible(), 'the consent card');
    assert.equal(await text(page, '#consent-title'), 'Send captions to OpenAI?');
    assert.equal(await text(page, '#consent-send'), 'Send to OpenAI');
    assert.match(await text(page, '#consent-body'), /sends this video's captions to OpenAI/);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'consent-send');
    await page.click('#consent-cancel');
    assert.equal(await card.isVisible(), false);
    assert.equal(await text(page, '#capture-msg'), 'Nothing was sent. Your link is still in the box.');
    assert.equal(await page.inputValue('#link-input'), link);
    assert.deepEqual(await queued(from), []);

    from = (await host.calls()).length;
    await distill(page);
    await until(() => card.isVisible(), 'the card again');
    await page.click('#consent-send');
    await until(async () => (await queued(from)).length === 1, 'the link queued');
    const after = (await host.calls()).slice(from).map((c) => c.cmd);
    assert.ok(after.indexOf('grant_ai_consent') < after.indexOf('enqueue_link'), after.join(' '));
    assert.deepEqual(await queued(from), [{ url: link, provider: 'openai', model: 'model-a' }]);
    assert.equal(await card.isVisible(), false);
    await until(async () => (await page.inputValue('#link-input')) === '', 'the box emptied');
    assert.equal(await page.evaluate(() => localStorage.getItem('korvanel.link-draft')), null);
    await until(async () => (await page.locator('#queue li.item').count()) === 1, 'the row under Latest');

    from = (await host.calls()).length;
    await page.fill('#link-input', 'https://youtu.be/AbCdEfGhI_3');
    await distill(page);
    assert.deepEqual(await queued(from), [{ url: 'https://youtu.be/AbCdEfGhI_3', provider: 'openai', model: 'model-a' }]);
    assert.equal(await card.isVisible(), false);
    assert.equal(await text(page, '#capture-msg'), '');
    await p.close();
  });

  test('Settings tells the truth about consent: after a grant here, and each time it opens', async () => {
    await host.invoke('reset_ai_consent');
    const p = await openDistill();
    const { page } = p;
    const none = 'No AI provider allowed yet. Korvanel asks before sending anything.';
    const consent = () => page.evaluate(() => ({
      line: document.getElementById('consent-msg')?.textContent,
      reset: !(/** @type {HTMLElement} */ (document.getElementById('consent-reset'))).hidden,
    }));
    assert.deepEqual(await consent(), { line: none, reset: false });
    await choose(page, 'openai');
    await page.selectOption('#model', 'model-a');
    await page.fill('#link-input', 'https://youtu.be/AbCdEfGhI_6');
    await distill(page);
    await until(() => page.locator('#consent-card').isVisible(), 'the consent card');
    await page.click('#consent-send');
    // Settings knows before it is opened.
    await until(async () => (await consent()).reset, 'Reset AI permissions offered');
    assert.deepEqual(await consent(), { line: '', reset: true });
    await page.click('#settings-toggle');
    assert.equal(await page.isVisible('#consent-reset'), true);
    await page.click('#settings-toggle');
    // Permissions reset elsewhere: the next opening reads them afresh.
    await host.invoke('reset_ai_consent');
    await page.click('#settings-toggle');
    await until(async () => (await consent()).line === none, 'the no-consent sentence');
    assert.equal(await page.isVisible('#consent-reset'), false);
    await p.close();
  });

  test('the unsent link survives a reload', async () => {
    const p = await openDistill();
    await p.page.fill('#link-input', 'https://youtu.be/AbCdEfGhI_4');
    await p.page.reload();
    await until(async () => (await p.page.inputValue('#link-input')) === 'https://youtu.be/AbCdEfGhI_4', 'the draft in the box');
    await p.close();
  });

  test('the note language is saved on change; a change that cannot be saved says so in the run line', async () => {
    const p = await openDistill();
    const { page } = p;
    await page.selectOption('#note-language', 'both');
    await until(async () => (await host.invoke('get_config')).note_language === 'both', 'the note language saved');
    // The settings file turns unreadable.
    const config = path.join(host.home, 'config.json');
    const kept = readFileSync(config);
    rmSync(config);
    mkdirSync(config);
    try {
      await page.selectOption('#note-language', 'interface');
      await until(async () => (await text(page, '#run-line')).startsWith('Could not save the choice: '), 'the failure in the run line');
      assert.equal(await page.inputValue('#note-language'), 'interface');
    } finally {
      // The settings come back for the tests after (the notes folder, the tour seen).
      rmSync(config, { recursive: true });
      writeFileSync(config, kept);
    }
    await p.close();
  });
});

describe('look', () => {
  for (const look of LOOKS) {
    test(`distill tab, ${look.name}`, async () => {
      await host.invoke('reset_ai_consent');
      await host.invoke('set_selection', { provider: 'groq', model: 'model-a' });
      await host.invoke('set_selection', { provider: 'anthropic', model: 'claude-haiku-5-5' });
      await inLook(browser, host, look, async ({ page }) => {
        await page.click('.tab[data-tab="distill"]');
        await shot(page, `distill-${look.name}`);
        await choose(page, 'groq');
        await page.fill('#link-input', 'https://youtu.be/AbCdEfGhI_5');
        await distill(page);
        await until(() => page.locator('#consent-card').isVisible(), 'the consent card');
        await page.locator('#consent-card').scrollIntoViewIfNeeded();
        await markGone(page, '#distill-btn');
        await shot(page, `distill-consent-${look.name}`);
      });
    });
  }
});
