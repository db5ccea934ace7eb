// The Settings panel against the real back end: the notes folder chosen
// through the folder panel, the storage sentence and the two tabs' notices,
// the AI permissions, the language select beside the globe menu, this copy.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { VERSION, launchBrowser, openPage, settled, shot, startCount, startFakes, startHost, started, until, writeFile } from './harness.js';
import { inLook, LOOKS, ranBusy } from './tab-kit.js';

/** @type {import('./harness.js').Fakes} */ let fakes;
/** @type {import('./harness.js').Host} */ let host;
/** @type {import('playwright-core').Browser} */ let browser;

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

/** @param {import('playwright-core').Page} page @param {string} id */
async function line(page, id) {
  const node = page.locator(`#${id}`);
  return { text: await node.innerText(), cls: (await node.getAttribute('class')) ?? '' };
}

/** @param {import('playwright-core').Page} page */
const noticesShown = (page) => page.evaluate(() => [...document.querySelectorAll('.vault-missing')].map((n) => !(/** @type {HTMLElement} */ (n)).hidden));

describe('notes folder', () => {
  test('cancelled, refused and chosen: the lines, the storage sentence and the notices follow the view', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    // No folder yet: both tabs say so, and Choose folder is the main button.
    assert.deepEqual(await noticesShown(page), [true, true]);
    await page.click('#settings-toggle');
    assert.equal(await page.getAttribute('#vault-dir', 'readonly'), '');
    assert.equal(await page.getAttribute('#vault-dir', 'placeholder'), 'Press Choose folder');
    assert.equal(await page.isVisible('#save-vault'), false);
    assert.match(String(await page.getAttribute('#choose-vault', 'class')), /\bprimary\b/);
    assert.equal(await page.innerText('#vault-storage'), 'No folder yet. Press Choose folder to pick one.');
    await shot(page, 'settings-no-folder-en-light');

    // Closing the panel without a folder changes nothing.
    await host.post('/test/folder-panel', { answer: null });
    await page.click('#choose-vault');
    await ranBusy(page, '#choose-vault');
    assert.deepEqual(await line(page, 'settings-msg'), { text: 'No folder chosen; the notes folder is unchanged.', cls: 'msg muted msg-info' });
    assert.deepEqual(await noticesShown(page), [true, true]);

    // A file is not a folder: the back end's error, the cross on the button.
    await host.post('/test/folder-panel', { answer: writeFile(host.dir, 'not-a-folder.txt', 'x') });
    await page.click('#choose-vault');
    await ranBusy(page, '#choose-vault');
    const refused = await line(page, 'settings-msg');
    assert.match(refused.cls, /msg-err/);
    assert.notEqual(refused.text, '');
    assert.match(String(await page.getAttribute('#choose-vault', 'class')), /\berr\b/);
    assert.equal(await page.inputValue('#vault-dir'), '');

    const notes = path.join(host.dir, 'chosen notes');
    mkdirSync(notes, { recursive: true });
    await host.post('/test/folder-panel', { answer: notes });
    await page.click('#choose-vault');
    await ranBusy(page, '#choose-vault');
    assert.deepEqual(await line(page, 'settings-msg'), { text: 'Notes folder saved.', cls: 'msg muted msg-ok' });
    assert.equal(await page.inputValue('#vault-dir'), notes);
    assert.equal(await page.innerText('#vault-storage'), 'Chosen in the folder panel, so Korvanel writes to the folder you chose.');
    assert.doesNotMatch(String(await page.getAttribute('#choose-vault', 'class')), /\bprimary\b/);
    assert.deepEqual(await noticesShown(page), [false, false]);
    assert.equal((await host.invoke('get_config')).vault_dir, notes);
    // The general wording of the tray note and the keys intro stays on this system.
    assert.equal(await page.getAttribute('#tray-note', 'data-i18n'), 'tray.note');
    assert.equal(await page.getAttribute('#keys-intro', 'data-i18n'), 'keys.intro');
    await p.close();
  });

  test('where the back end allows typing a folder: Save folder follows the box', async () => {
    // This system's back end never lets a folder be typed (the view's
    // `vault_typed` is always false), so that one field of the real answer
    // is turned over here; the commands themselves are the real ones.
    const p = await openPage(browser, host, { clock: true });
    const { page } = p;
    await page.route('**/invoke', async (route) => {
      if (JSON.parse(route.request().postData() ?? '{}').cmd !== 'get_config') return route.continue();
      const res = await route.fetch();
      const body = await res.json();
      body.ok.vault_typed = true;
      return route.fulfill({ response: res, json: body });
    });
    const starts = await startCount(host);
    await page.reload();
    await started(page, host, starts);
    // Time moves only when the test moves it.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.click('#settings-toggle');
    const saved = (await host.invoke('get_config')).vault_dir;
    assert.equal(await page.getAttribute('#vault-dir', 'readonly'), null);
    assert.equal(await page.getAttribute('#vault-dir', 'placeholder'), '/home/you/Notes/Clips');
    assert.equal(await page.isVisible('#save-vault'), true);
    assert.equal(await page.isDisabled('#save-vault'), true);
    await page.fill('#vault-dir', `${saved}/other`);
    assert.equal(await page.isDisabled('#save-vault'), false);
    await page.fill('#vault-dir', ` ${saved} `);
    assert.equal(await page.isDisabled('#save-vault'), true);
    await page.fill('#vault-dir', `${saved}/other`);
    await page.click('#save-vault');
    await until(async () => (await line(page, 'settings-msg')).text !== '', 'the saved line');
    assert.deepEqual(await line(page, 'settings-msg'), { text: 'Notes folder saved.', cls: 'msg muted msg-ok' });
    assert.equal((await host.calls()).filter((c) => c.cmd === 'set_vault_dir').at(-1)?.args.vaultDir, `${saved}/other`);
    assert.equal(await page.isDisabled('#save-vault'), false);
    await page.clock.runFor(1800);
    assert.equal(await page.isDisabled('#save-vault'), true);
    await p.close();
  });

  test('chosen through the captions tab\'s notice, the choice reports in that tab', async () => {
    const fresh = await startHost(fakes);
    const p = await openPage(browser, fresh);
    const { page } = p;
    await fresh.post('/test/folder-panel', { answer: null });
    await page.click('#tab-captions .go-choose');
    await until(async () => (await line(page, 'captions-msg')).text !== '', 'the captions line');
    assert.equal((await line(page, 'captions-msg')).text, 'No folder chosen; the notes folder is unchanged.');
    const notes = path.join(fresh.dir, 'notes');
    mkdirSync(notes);
    await fresh.post('/test/folder-panel', { answer: notes });
    await page.click('#tab-captions .go-choose');
    await until(async () => (await line(page, 'captions-msg')).text === 'Notes folder saved.', 'the saved line');
    assert.equal((await line(page, 'settings-msg')).text, '');
    assert.deepEqual(await noticesShown(page), [false, false]);
    await page.click('#settings-toggle');
    assert.equal(await page.inputValue('#vault-dir'), notes);
    await p.close();
    fresh.stop();
  });
});

describe('AI permissions', () => {
  test('none given: the reset is hidden and the line says so, in each language', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await page.click('#settings-toggle');
    assert.equal(await page.isVisible('#consent-reset'), false);
    assert.deepEqual(await line(page, 'consent-msg'), { text: 'No AI provider allowed yet. Korvanel asks before sending anything.', cls: 'msg muted msg-info' });
    await page.selectOption('#ui-language', 'fr');
    assert.equal((await line(page, 'consent-msg')).text, "Aucun fournisseur d'IA autorisé pour l'instant. Korvanel demande avant d'envoyer quoi que ce soit.");
    await settled(page, 'set_ui_language');
    await page.selectOption('#ui-language', '');
    await until(async () => (await host.invoke('get_ui_language')) === '', 'follow-system to be saved');
    await p.close();
  });

  test('reset: the line says it, the button turns disabled 1.7 s later and stays so', async () => {
    await host.invoke('grant_ai_consent', { provider: 'openai' });
    const p = await openPage(browser, host, { clock: true });
    const { page } = p;
    // Time moves only when the test moves it.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.click('#settings-toggle');
    assert.equal(await page.isVisible('#consent-reset'), true);
    assert.equal((await line(page, 'consent-msg')).text, '');
    await page.click('#consent-reset');
    await until(async () => (await line(page, 'consent-msg')).text !== '', 'the reset line');
    assert.deepEqual(await line(page, 'consent-msg'), {
      text: 'Korvanel will ask again before it next sends captions to any AI provider.', cls: 'msg muted msg-ok',
    });
    assert.equal((await host.invoke('get_config')).consent_count, 0);
    assert.equal(await page.isDisabled('#consent-reset'), false);
    await page.clock.runFor(1800);
    assert.equal(await page.isDisabled('#consent-reset'), true);
    // A consent given again elsewhere, and a change of language, do not bring it back.
    await host.invoke('grant_ai_consent', { provider: 'openai' });
    await page.selectOption('#ui-language', 'es');
    await settled(page, 'set_ui_language');
    await page.selectOption('#ui-language', 'en');
    await settled(page, 'set_ui_language');
    assert.equal(await page.isDisabled('#consent-reset'), true);
    assert.equal((await line(page, 'consent-msg')).text, '');
    await host.invoke('set_ui_language', { language: '' });
    await p.close();
  });
});

describe('language and this copy', () => {
  test('the select and the globe menu offer the same entries and follow each other', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await page.click('#settings-toggle');
    const options = await page.$$eval('#ui-language option', (os) => os.map((o) => [/** @type {HTMLOptionElement} */ (o).value, o.textContent]));
    const items = await page.$$eval('.globe-item', (is) => is.map((i) => [/** @type {HTMLElement} */ (i).dataset.code, i.textContent?.slice(1)]));
    assert.deepEqual(options, items);
    assert.deepEqual(options[0], ['', 'Follow system (English)']);

    await page.selectOption('#ui-language', 'es');
    assert.equal(await page.getAttribute('html', 'lang'), 'es');
    assert.equal(await page.getAttribute('.globe-item[aria-checked="true"]', 'data-code'), 'es');
    await until(async () => (await host.invoke('get_ui_language')) === 'es', 'Spanish to be saved');

    await page.click('#globe-toggle');
    await page.click('.globe-item[data-code="fr"]');
    assert.equal(await page.inputValue('#ui-language'), 'fr');
    assert.equal(await page.innerText('#settings h2'), 'Réglages');
    await until(async () => (await host.invoke('get_ui_language')) === 'fr', 'French to be saved');

    await page.selectOption('#ui-language', '');
    assert.equal(await page.getAttribute('.globe-item[aria-checked="true"]', 'data-code'), '');
    await until(async () => (await host.invoke('get_ui_language')) === '', 'follow-system to be saved');
    await p.close();
  });

  test('the version line and the update slot', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await page.click('#settings-toggle');
    assert.equal(await page.innerText('#app-version'), `Korvanel ${VERSION}`);
    assert.equal(await page.locator('#update-slot').count(), 1);
    assert.equal(await page.getAttribute('#update-slot', 'hidden'), null);
    await p.close();
  });
});

describe('look', () => {
  test('screenshots in English and Arabic, light and dark, wide and narrow', async () => {
    for (const look of LOOKS) {
      await inLook(browser, host, look, async ({ page }) => {
        await page.click('#settings-toggle');
        await shot(page, `settings-${look.name}`);
        await page.locator('#app-version').scrollIntoViewIfNeeded();
        await shot(page, `settings-end-${look.name}`);
      });
    }
  });
});
