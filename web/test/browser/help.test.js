// The Help panel against the real back end: the sections and provider notes,
// the feedback form against the fake feedback service, and the rate section.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { closedOrigin, launchBrowser, nextPoll, openPage, pickLanguage, shot, startCount, startFakes, startHost, started, until } from './harness.js';
import { inLook, LOOKS, markGone, ranBusy } from './tab-kit.js';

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

/** @returns {Promise<any[]>} */
const received = () => fakes.read('/feedback/received');

/** @param {import('playwright-core').Page} page */
async function openHelp(page) {
  await page.click('#help-toggle');
  await until(async () => (await page.innerText('#help-as-of')) !== '', 'the as-of line');
}

describe('sections', () => {
  test('painted from the catalogue, the providers section open and the others closed', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await openHelp(page);
    assert.equal(await page.innerText('#help-as-of'), 'Model notes checked against each provider\'s own documentation on 2026-09-08.');
    const catalogue = await host.invoke('provider_catalogue');
    const blocks = await page.$$eval('#help-providers .help-provider', (bs) => bs.map((b) => ({
      label: b.querySelector('h3')?.textContent,
      ids: [...b.querySelectorAll('dt')].map((d) => d.textContent),
      note: b.querySelector('p')?.textContent,
    })));
    const en = await catalog('en');
    /** @param {string} t */
    const render = (t) => (t.startsWith('\uE000') ? en[JSON.parse(t.slice(1)).k] : t);
    assert.deepEqual(blocks, catalogue.map((/** @type {any} */ c) => ({ label: render(c.label), ids: c.model_help.map((/** @type {any} */ m) => render(m.id)), note: render(c.model_note) })));
    const open = await page.$$eval('#help details.help-section', (ds) => ds.map((d) => /** @type {HTMLDetailsElement} */ (d).open));
    assert.deepEqual(open, [false, true, false, false, false, false, false, false, false]);
    assert.equal(await page.isVisible('#help-rate'), false);
    // Painted again on every showing, in the language of the moment.
    await pickLanguage(page, 'es');
    const spanish = translateAsOf(await catalogText('es', 'help.as_of'));
    // The date comes from the host, so the line is painted a moment after the switch.
    await until(async () => (await page.innerText('#help-as-of')) === spanish, 'the Spanish as-of line');
    await pickLanguage(page, '');
    await p.close();
  });

  test('Arabic and Spanish show the feedback paragraph in English, its title and buttons translated', async () => {
    const en = await catalogText('en', 'help.feedback.p1');
    for (const lang of ['ar', 'es']) {
      const p = await openPage(browser, host);
      const { page } = p;
      await pickLanguage(page, lang);
      await openHelp(page);
      await page.click('#help-feedback summary');
      assert.equal(await page.innerText('#help-feedback > p'), en);
      assert.equal(await page.innerText('#help-feedback summary'), await catalogText(lang, 'help.feedback.title'));
      assert.equal(await page.innerText('#fb-open-bug'), await catalogText(lang, 'feedback.open_bug'));
      await pickLanguage(page, '');
      await p.close();
    }
  });
});

/** A catalog of the back end. @param {string} lang @returns {Promise<Record<string, string>>} */
async function catalog(lang) {
  return JSON.parse(await readFile(new URL(`../../../src/config/i18n/${lang}.json`, import.meta.url), 'utf8'));
}

/** @param {string} lang @param {string} key */
const catalogText = async (lang, key) => (await catalog(lang))[key];

/** @param {string} text */
const translateAsOf = (text) => text.replace('{date}', '2026-09-08');

describe('feedback', () => {
  /** @param {import('playwright-core').Page} page @param {'feedback' | 'bug'} kind */
  async function openForm(page, kind) {
    await openHelp(page);
    if (!(await page.locator('#help-feedback').evaluate((d) => /** @type {HTMLDetailsElement} */ (d).open))) await page.click('#help-feedback summary');
    await page.click(kind === 'bug' ? '#fb-open-bug' : '#fb-open-feedback');
  }

  /**
   * Sends the form and answers the line's text and class once the back end
   * has answered and the run has ended.
   * @param {import('playwright-core').Page} page
   * @param {import('./harness.js').Host} [h]
   */
  async function send(page, h = host) {
    const sends = async () => (await h.calls()).filter((c) => c.cmd === 'send_feedback').length;
    const before = await sends();
    await page.click('#fb-send');
    await until(async () => (await sends()) > before, 'send_feedback');
    await ranBusy(page, '#fb-send');
    await until(async () => (await page.innerText('#fb-msg')) !== '', 'the feedback line');
    return { text: await page.innerText('#fb-msg'), cls: await page.getAttribute('#fb-msg', 'class') };
  }

  test('the kind switch keeps what was typed; the private box is for feedback only', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await openForm(page, 'feedback');
    assert.equal(await page.innerText('#fb-heading'), 'Send feedback');
    assert.equal(await page.isVisible('#fb-private-row'), true);
    assert.equal(await page.isVisible('#fb-bug-note'), false);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'fb-text');
    await page.fill('#fb-text', 'half a thought');
    await page.fill('#fb-email', 'me@example.org');
    await page.click('#fb-open-bug');
    assert.equal(await page.innerText('#fb-heading'), 'Report a bug');
    assert.equal(await page.isVisible('#fb-private-row'), false);
    assert.equal(await page.isVisible('#fb-bug-note'), true);
    assert.equal(await page.inputValue('#fb-text'), 'half a thought');
    assert.equal(await page.inputValue('#fb-email'), 'me@example.org');
    await page.click('#fb-cancel');
    assert.equal(await page.isVisible('#fb-form'), false);
    await page.click('#fb-open-feedback');
    assert.equal(await page.inputValue('#fb-text'), 'half a thought');
    await p.close();
  });

  test('texts, addresses and answers of the service, each in the line', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await openForm(page, 'feedback');
    const err = 'msg-err';
    const cases = [
      { name: '9 characters after trimming', text: '  123456789  ', want: 'Write at least 10 characters, then press Send.', cls: err, sent: false },
      { name: '2,001 characters', text: 'x'.repeat(2001), want: 'Keep it under 2,000 characters, then press Send.', cls: err, sent: false },
      { name: 'an address the web view lets through, too long for the service', text: 'a fine message', email: `me@${`${'a'.repeat(60)}.`.repeat(5)}org`, want: 'That email address does not look complete. Fix it, or leave the box empty.', cls: err, sent: false },
      { name: 'the service limits the rate', text: 'a fine message', status: 429, want: 'Too many messages from this connection in the last hour. Try again later.', cls: err, sent: true },
      { name: 'the service fails', text: 'a fine message', status: 500, want: 'Brackwend Studio could not take the message just now. Try again in a few minutes.', cls: err, sent: true },
      { name: '10 characters are sent', text: ' 1234567890 ', email: 'me@example.org', status: 201, want: 'Sent. Thank you for writing to Brackwend.', cls: 'msg-ok', sent: true },
    ];
    for (const c of cases) {
      await fakes.control('/feedback/status', { status: c.status ?? 201 });
      const before = (await received()).length;
      // Set as a paste would, past the box's own limit where the case needs it.
      await page.$eval('#fb-text', (t, v) => { /** @type {HTMLTextAreaElement} */ (t).value = v; }, c.text);
      await page.fill('#fb-email', c.email ?? '');
      const got = await send(page);
      assert.equal(got.text, c.want, c.name);
      assert.match(String(got.cls), new RegExp(c.cls), c.name);
      assert.equal((await received()).length, before + (c.sent ? 1 : 0), c.name);
      // The text stays for another try, and goes only after a success.
      assert.equal(await page.inputValue('#fb-text'), c.cls === err ? c.text : '', c.name);
    }
    const last = (await received()).at(-1);
    assert.equal(last.path, '/api/feedback/app');
    assert.equal(last.body.feedback, '1234567890');
    assert.equal(last.body.email, 'me@example.org');
    assert.equal(last.body.private, false);
    assert.equal(last.body.kind, 'feedback');
    assert.equal(await page.inputValue('#fb-email'), 'me@example.org');
    assert.equal(await page.isVisible('#fb-form'), true);
    await p.close();
  });

  test('the box takes at most 2,000 characters; an address without "@" is stopped by the web view', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await openForm(page, 'feedback');
    await page.fill('#fb-text', '');
    await page.locator('#fb-text').pressSequentially('y'.repeat(5));
    await page.$eval('#fb-text', (t) => { /** @type {HTMLTextAreaElement} */ (t).value = 'z'.repeat(1998); });
    await page.locator('#fb-text').pressSequentially('abcd');
    assert.equal((await page.inputValue('#fb-text')).length, 2000);
    await page.fill('#fb-text', 'long enough text');
    await page.fill('#fb-email', 'not-an-address');
    const calls = (await host.calls()).length;
    await page.click('#fb-send');
    await nextPoll(page);
    assert.equal(await page.$eval('#fb-email', (e) => /** @type {HTMLInputElement} */ (e).validity.typeMismatch), true);
    assert.equal((await host.calls()).slice(calls).some((c) => c.cmd === 'send_feedback'), false);
    assert.equal(await page.innerText('#fb-msg'), '');
    await p.close();
  });

  test('a bug report is private whatever the hidden box says, and thanked as a report', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await fakes.control('/feedback/status', { status: 201 });
    await openForm(page, 'bug');
    await page.fill('#fb-text', 'It crashed when I pressed the button twice.');
    await page.fill('#fb-email', '');
    assert.equal(await page.isChecked('#fb-private'), false);
    assert.deepEqual(await send(page), { text: 'Sent. Thank you: the report reached Brackwend.', cls: 'muted msg-ok' });
    const last = (await received()).at(-1);
    assert.equal(last.body.kind, 'bug');
    assert.equal(last.body.private, true);
    assert.equal('email' in last.body, false);
    await shot(page, 'help-feedback-sent-en-light');
    await p.close();
  });

  test('the line follows a change of language, a failure and the thanks alike', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    try {
      await openForm(page, 'feedback');
      const cases = [
        { status: 429, key: 'err.feedback.rate', kind: 'msg-err' },
        { status: 201, key: 'feedback.sent', kind: 'msg-ok' },
      ];
      for (const c of cases) {
        await pickLanguage(page, '');
        await fakes.control('/feedback/status', { status: c.status });
        await page.fill('#fb-text', 'A message long enough.');
        await send(page);
        for (const lang of ['ar', 'fr']) {
          await pickLanguage(page, lang);
          assert.equal(await page.innerText('#fb-msg'), await catalogText(lang, c.key), `${c.key} in ${lang}`);
          assert.match(String(await page.getAttribute('#fb-msg', 'class')), new RegExp(c.kind));
        }
      }
      // Arabic text in a right-to-left line: its full stop at the left end.
      await pickLanguage(page, 'ar');
      assert.equal(await page.$eval('#fb-msg', (e) => getComputedStyle(e).direction), 'rtl');
      await page.$eval('#fb-msg', (e) => e.scrollIntoView({ block: 'center' }));
      await shot(page, 'help-feedback-sent-ar-light');
    } finally {
      await pickLanguage(page, '');
      await p.close();
    }
  });

  test('no connection to the service', async () => {
    const offline = await startHost(fakes, { env: { KORVANEL_TEST_FEEDBACK_ORIGIN: await closedOrigin() } });
    const p = await openPage(browser, offline);
    const { page } = p;
    await openForm(page, 'feedback');
    await page.fill('#fb-text', 'Is anyone there at all?');
    const got = await send(page, offline);
    assert.equal(got.text, 'Could not reach Brackwend Studio. Check your internet connection, then press Send again.');
    assert.equal(await page.inputValue('#fb-text'), 'Is anyone there at all?');
    await p.close();
    offline.stop();
  });
});

describe('rate section', () => {
  // Only a copy installed from a store has a review page; this system has
  // none, so the answer of `review_page` is the one answer stubbed here.
  /** @param {import('playwright-core').Page} page @param {Record<string, unknown>} answers */
  async function stub(page, answers) {
    await page.route('**/invoke', async (route) => {
      const { cmd } = JSON.parse(route.request().postData() ?? '{}');
      if (cmd in answers) await route.fulfill({ contentType: 'application/json', body: JSON.stringify(answers[cmd]) });
      else await route.continue();
    });
  }

  test('hidden where `review_page` answers null', async () => {
    assert.equal(await host.invoke('review_page'), null);
    const p = await openPage(browser, host);
    await openHelp(p.page);
    assert.equal(await p.page.isVisible('#help-rate'), false);
    await p.close();
  });

  test('with a store page: shown; opening it reports a failure in its line, a success clears it', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await stub(page, { review_page: { ok: 'https://store.example/korvanel/review' } });
    const starts = await startCount(host);
    await page.reload();
    await started(page, host, starts);
    await openHelp(page);
    await until(() => page.isVisible('#help-rate'), 'the rate section');
    await page.click('#help-rate summary');
    assert.equal(await page.innerText('#rate-korvanel'), 'Open the store page');
    // The back end of this system has no store page to open.
    await page.click('#rate-korvanel');
    await until(async () => (await page.innerText('#rate-msg')) !== '', 'the rate line');
    assert.match(String(await page.getAttribute('#rate-msg', 'class')), /msg-err/);
    await page.unroute('**/invoke');
    await stub(page, { open_review_page: { ok: null } });
    await page.click('#rate-korvanel');
    await until(async () => (await page.innerText('#rate-msg')) === '', 'the line to clear');
    await p.close();
  });
});

describe('look', () => {
  test('screenshots in English and Arabic, light and dark, wide and narrow', async () => {
    for (const look of LOOKS) {
      await inLook(browser, host, look, async ({ page }) => {
        await openHelp(page);
        await shot(page, `help-${look.name}`);
        await page.click('#help-feedback summary');
        await page.click('#fb-open-feedback');
        await page.fill('#fb-text', 'short');
        await page.click('#fb-send');
        await ranBusy(page, '#fb-send');
        await page.locator('#fb-form').scrollIntoViewIfNeeded();
        await markGone(page, '#fb-send');
        await shot(page, `help-feedback-${look.name}`);
      });
    }
  });
});
