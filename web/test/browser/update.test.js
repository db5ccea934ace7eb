// The update controls in the Settings panel against the headless host, whose
// updater reaches the fake update site and installs over a scratch copy of a
// program: the quiet check, the offer, the check and install buttons through
// every state, relabelling, and the restart after an installation.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { UPDATE_HOST as HOST, VERSION, launchBrowser, openPage, settled, shot, startFakes, startHost, until } from './harness.js';

/** @typedef {import('playwright-core').Page} Page */

/** @type {import('./harness.js').Fakes} */ let fakes;
/** @type {import('./harness.js').Host} */ let host;
/** @type {import('playwright-core').Browser} */ let browser;
/** @type {string} */ let work;
/** The file installations replace, and its bytes before any. @type {string} */ let target;
/** @type {Buffer} */ let original;

const MANIFEST = '/updates/latest.json';

/** The environment that points a headless host at the fake update site. @param {{target?: string}} [opts] */
function updateEnv(opts = {}) {
  const ca = path.join(work, 'update-ca.pem');
  writeFileSync(ca, fakes.origins.update_certificate);
  /** @type {Record<string, string>} */
  const env = {
    KORVANEL_TEST_UPDATE_ORIGIN: fakes.origins.update,
    KORVANEL_TEST_UPDATE_CA_FILE: ca,
    KORVANEL_TEST_UPDATE_PUBKEY: fakes.origins.update_pubkey,
  };
  if (opts.target) env.KORVANEL_TEST_UPDATE_TARGET = opts.target;
  return env;
}

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'korvanel-update-page-'));
  target = path.join(work, 'korvanel');
  copyFileSync('/usr/bin/true', target);
  original = readFileSync(target);
  fakes = await startFakes();
  host = await startHost(fakes, { env: updateEnv({ target }) });
  browser = await launchBrowser();
});
// A test that fails while the site holds a request must not hold the next one.
afterEach(() => fakes.control('/update/release'));
after(async () => {
  await browser?.close();
  host?.stop();
  fakes?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

const LABELS = {
  en: { check: 'Check for updates', install: 'Install and restart' },
  fr: { check: 'Rechercher des mises à jour', install: 'Installer et redémarrer' },
  ar: { check: 'التحقق من وجود تحديثات', install: 'التثبيت وإعادة التشغيل' },
};

/**
 * What the controls should show: `status`, the labels of `lang`, and both
 * buttons enabled with install shown unless `over` says otherwise.
 * @param {string} status
 * @param {{checkEnabled?: boolean, installShown?: boolean, installEnabled?: boolean}} [over]
 * @param {keyof LABELS} [lang]
 */
const expected = (status, over = {}, lang = 'en') => ({ status, ...LABELS[lang], checkEnabled: true, installShown: true, installEnabled: true, ...over });

/** What the controls show. @param {Page} page */
function controls(page) {
  return page.evaluate(() => {
    const slot = /** @type {HTMLElement} */ (document.getElementById('update-slot'));
    const [check, install] = /** @type {HTMLButtonElement[]} */ ([...slot.querySelectorAll('button')]);
    return {
      status: slot.querySelector('.update-status')?.textContent,
      check: check.textContent,
      checkEnabled: !check.disabled,
      install: install.textContent,
      installShown: !install.hidden,
      installEnabled: !install.disabled,
    };
  });
}

/**
 * Waits until the controls show `status`, and answers all they show.
 * @param {Page} page
 * @param {string | RegExp} status
 * @returns {Promise<Awaited<ReturnType<typeof controls>>>}
 */
async function showing(page, status) {
  return /** @type {any} */ (await until(async () => {
    const c = await controls(page);
    return (typeof status === 'string' ? c.status === status : status.test(c.status ?? '')) ? c : null;
  }, `the update status ${status}`));
}

/** How often the site was asked for a path. @param {string} p */
async function asked(p) {
  return (/** @type {string[]} */ (await fakes.read('/update/requests'))).filter((r) => r === p || (p === 'package' && r.startsWith('/releases/'))).length;
}

/** Waits until the site has been asked for a path once more than `before`. @param {string} p @param {number} before */
const askedAgain = (p, before) => until(async () => (await asked(p)) > before, `a request for ${p}`);

/** The programs the host was asked to restart into. @param {import('./harness.js').Host} h @returns {Promise<string[]>} */
const restarts = (h) => fetch(`${h.origin}/test/restarts`).then((res) => res.json());

/** @param {Page} page */
const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

/** The Settings panel, scrolled to the group of the update controls. @param {Page} page */
async function openSettings(page) {
  await page.click('#settings-toggle');
  await page.locator('#update-slot').evaluate((slot) => slot.closest('.settings-group')?.scrollIntoView({ block: 'end' }));
  await page.mouse.move(0, 0);
}

/**
 * A fresh page on the Settings panel once its quiet check shows what the
 * site offers.
 * @param {{version: string, tampered?: boolean}} offer
 */
async function pageOffering(offer) {
  await fakes.control('/update/offer', offer);
  const p = await openPage(browser, host);
  await showing(p.page, `Korvanel ${offer.version} is ready to install.`);
  await openSettings(p.page);
  return p;
}

describe('the quiet check', () => {
  test('finding nothing at mount shows nothing and keeps install hidden', async () => {
    await fakes.control('/update/offer', { version: VERSION });
    await fakes.control('/update/hold');
    const before = await asked(MANIFEST);
    const p = await openPage(browser, host);
    const { page } = p;
    await askedAgain(MANIFEST, before);
    const answered = page.waitForResponse((r) => r.url().endsWith('/invoke') && (r.request().postData() ?? '').includes('plugin:updater|check'));
    await fakes.control('/update/release');
    await (await answered).finished();
    await frames(page);
    assert.deepEqual(await controls(page), expected('', { installShown: false }));
    assert.deepEqual(await p.violations(), []);
    assert.deepEqual(p.errors, []);
    await p.close();
  });

  test('an offer at mount shows the version ready and the install button, laid out by the style sheet', async () => {
    await fakes.control('/update/offer', { version: '0.6.0' });
    const p = await openPage(browser, host);
    const { page } = p;
    const ready = 'Korvanel 0.6.0 is ready to install.';
    assert.deepEqual(await showing(page, ready), expected(ready));
    const built = await page.evaluate(() => {
      const box = /** @type {HTMLElement} */ (document.querySelector('#update-slot > div.update'));
      const status = /** @type {HTMLElement} */ (box.querySelector('p.update-status'));
      const [check, install] = [...box.querySelectorAll('button')];
      const css = getComputedStyle(box);
      return {
        children: [...box.children].map((c) => c.tagName.toLowerCase()),
        types: [check.getAttribute('type'), install.getAttribute('type')],
        installClass: install.className,
        box: [css.display, css.flexWrap, css.gap, css.alignItems, css.marginTop],
        status: [status.getAttribute('role'), status.getAttribute('aria-live'), getComputedStyle(status).flexBasis, getComputedStyle(status).margin],
      };
    });
    assert.deepEqual(built, {
      children: ['button', 'button', 'p'],
      types: ['button', 'button'],
      installClass: 'primary',
      box: ['flex', 'wrap', '8px', 'center', '12px'],
      status: ['status', 'polite', '100%', '4px 0px 0px'],
    });
    await openSettings(page);
    await shot(page, 'update-en-offer');
    assert.deepEqual(await p.violations(), []);
    assert.deepEqual(p.errors, []);
    await p.close();
  });
});

describe('the check button', () => {
  test('hides install while it checks, then shows the offer, nothing newer, or the site out of reach', async () => {
    const p = await pageOffering({ version: '0.6.0' });
    const { page } = p;

    // Offer confirmed: install hidden during the check, shown after it.
    await fakes.control('/update/hold');
    let before = await asked(MANIFEST);
    await page.click('#update-slot button:not(.primary)');
    await askedAgain(MANIFEST, before);
    assert.deepEqual(await controls(page), expected(`Asking ${HOST} for a newer version...`, { checkEnabled: false, installShown: false }));
    await fakes.control('/update/release');
    const ready = 'Korvanel 0.6.0 is ready to install.';
    assert.deepEqual(await showing(page, ready), expected(ready));

    // Nothing newer any more.
    await fakes.control('/update/offer', { version: VERSION });
    await page.click('#update-slot button:not(.primary)');
    const none = 'This is the newest version of Korvanel.';
    assert.deepEqual(await showing(page, none), expected(none, { installShown: false }));

    // The site is down.
    await fakes.control('/update/down');
    before = await asked(MANIFEST);
    await page.click('#update-slot button:not(.primary)');
    const failed = `Could not reach ${HOST}. Check the connection and try again.`;
    assert.deepEqual(await showing(page, failed), expected(failed, { installShown: false }));
    assert.equal(await asked(MANIFEST), before + 1);
    assert.deepEqual(p.errors, []);
    await p.close();
  });
});

describe('the install button', () => {
  test('a tampered package: the reason shown on one line, both buttons enabled again, the old file untouched', async () => {
    const p = await pageOffering({ version: '0.6.0', tampered: true });
    const { page } = p;
    await page.click('#update-slot button.primary');
    assert.deepEqual(await showing(page, /could not be installed/), expected(
      `Korvanel 0.6.0 could not be installed: the package does not match its signature. Download it from ${HOST} instead.`));
    assert.ok(readFileSync(target).equals(original), 'the old file is byte-identical');
    assert.deepEqual(await restarts(host), []);
    await shot(page, 'update-en-install-failed');

    // Another language keeps the version and the reason.
    await page.selectOption('#ui-language', 'es');
    try {
      await showing(page, 'No se pudo instalar Korvanel 0.6.0: the package does not match its signature. ' +
        `Descárgalo desde ${HOST} en su lugar.`);
    } finally {
      await settled(page, 'set_ui_language');
      await host.invoke('set_ui_language', { language: '' });
    }
    assert.deepEqual(p.errors, []);
    await p.close();
  });

  test('a good package replaces the file and asks for the restart, which never answers', async () => {
    const p = await pageOffering({ version: '0.6.0' });
    const { page } = p;
    await fakes.control('/update/hold', { what: 'package' });
    const before = await asked('package');
    await page.click('#update-slot button.primary');
    await askedAgain('package', before);
    const installing = expected('Downloading and installing. Korvanel restarts by itself when it is done.',
      { checkEnabled: false, installEnabled: false });
    assert.deepEqual(await controls(page), installing);
    await fakes.control('/update/release');
    const restarted = await until(async () => {
      const r = await restarts(host);
      return r.length ? r : null;
    }, 'the restart');
    assert.deepEqual(restarted, [target]);
    assert.match(readFileSync(target, 'utf8'), /echo korvanel 0\.6\.0/);
    // The page goes with the old program: it keeps showing the installation.
    await frames(page);
    assert.deepEqual(await controls(page), installing);
    assert.deepEqual(p.errors, []);
    // Its call for the restart stays unanswered: close without waiting for it.
    await p.context.close();
    copyFileSync('/usr/bin/true', target);
  });
});

describe('languages', () => {
  test('French relabels both buttons and keeps the version offered', async () => {
    const p = await pageOffering({ version: '0.6.0' });
    const { page } = p;
    await page.selectOption('#ui-language', 'fr');
    try {
      const ready = 'Korvanel 0.6.0 est prêt à être installé.';
      assert.deepEqual(await showing(page, ready), expected(ready, {}, 'fr'));
    } finally {
      await settled(page, 'set_ui_language');
      await host.invoke('set_ui_language', { language: '' });
    }
    assert.deepEqual(p.errors, []);
    await p.close();
  });

  test('mounted in Arabic: labels and texts from the Arabic table, right to left', async () => {
    await fakes.control('/update/offer', { version: '0.6.0' });
    await host.invoke('set_ui_language', { language: 'ar' });
    try {
      const p = await openPage(browser, host);
      const { page } = p;
      const ready = 'Korvanel 0.6.0 جاهز للتثبيت.';
      assert.deepEqual(await showing(page, ready), expected(ready, {}, 'ar'));
      await openSettings(page);
      assert.equal(await page.evaluate(() => getComputedStyle(/** @type {Element} */ (document.querySelector('#update-slot .update'))).direction), 'rtl');
      await fakes.control('/update/down');
      await page.click('#update-slot button:not(.primary)');
      await showing(page, `تعذّر الوصول إلى ${HOST}. تحقّق من الاتصال وحاول مرة أخرى.`);
      await fakes.control('/update/offer', { version: '0.6.0' });
      await page.click('#update-slot button:not(.primary)');
      await showing(page, ready);
      await shot(page, 'update-ar-offer');
      assert.deepEqual(await p.violations(), []);
      assert.deepEqual(p.errors, []);
      await p.close();
    } finally {
      await host.invoke('set_ui_language', { language: '' });
    }
  });
});

describe('the headless host\'s updater', () => {
  test('checks the site it is given; without a file to replace it installs and restarts nothing, and says so', async () => {
    await fakes.control('/update/offer', { version: '0.6.0' });
    const bare = await startHost(fakes, { env: updateEnv() });
    try {
      const found = await bare.invoke('plugin:updater|check');
      assert.equal(found.version, '0.6.0');
      assert.deepEqual(await bare.call('plugin:updater|download_and_install', { rid: found.rid }),
        { err: 'this headless host installs no update: KORVANEL_TEST_UPDATE_TARGET names no file to replace' });
      assert.deepEqual(await bare.call('plugin:process|restart'),
        { err: 'this headless host restarts nothing: KORVANEL_TEST_UPDATE_TARGET names no program' });
      assert.deepEqual(await restarts(bare), []);
    } finally {
      bare.stop();
    }
  });
});
