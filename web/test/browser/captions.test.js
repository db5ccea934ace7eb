// The captions tab against the real back end: pasted transcripts, links and
// bare ids queued, the already-filed card, the draft, and its look.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { catalogs } from '../unit/catalogs.js';
import { inLook, LOOKS, markGone, ranBusy } from './tab-kit.js';
import { launchBrowser, nextPoll, openPage, pickLanguage, shot, startFakes, startHost, until } from './harness.js';

/** @type {import('./harness.js').Fakes} */ let fakes;
/** @type {import('./harness.js').Host} */ let host;
/** @type {import('playwright-core').Browser} */ let browser;
/** @type {string} */ let notes;

before(async () => {
  fakes = await startFakes();
  host = await startHost(fakes);
  browser = await launchBrowser();
  notes = await host.chooseFolder();
});
after(async () => {
  await browser?.close();
  host?.stop();
  fakes?.stop();
});

/** @param {number} n */
const words = (n) => Array.from({ length: n }, (_, i) => `word${i}`).join(' ');
const CAPTIONS_CMDS = ['filed_note', 'file_transcript', 'enqueue_captions'];

/** The tab's own commands called since `from`. @param {number} from */
async function tabCalls(from) {
  return (await host.calls()).slice(from).filter((c) => CAPTIONS_CMDS.includes(c.cmd));
}

/**
 * Types `text` into the box and submits it with Enter; answers once the
 * button's run has ended.
 * @param {import('playwright-core').Page} page
 * @param {string} text
 */
async function submit(page, text) {
  await page.fill('#captions-input', text);
  await page.press('#captions-input', 'Enter');
  await ranBusy(page, '#captions-btn');
}

const msg = (/** @type {import('playwright-core').Page} */ page) => page.locator('#captions-msg');


describe('captions tab', () => {
  /** @type {Awaited<ReturnType<typeof openPage>>} */ let p;
  before(async () => {
    p = await openPage(browser, host);
  });
  after(() => p?.close());

  test('a blank box asks for a link and calls nothing', async () => {
    const from = (await host.calls()).length;
    await submit(p.page, '   ');
    assert.equal(await msg(p.page).innerText(), 'Paste a link first.');
    assert.match(await msg(p.page).getAttribute('class') ?? '', /msg-err/);
    assert.deepEqual(await tabCalls(from), []);
  });

  test('twenty words are filed as a pasted transcript; nineteen go to the queue as a link', async () => {
    const { page } = p;
    const before = readdirSync(notes).length;
    let from = (await host.calls()).length;
    await submit(page, `  ${words(20)}\n`);
    assert.deepEqual((await tabCalls(from)).map((c) => [c.cmd, c.args.name, c.args.text]), [['file_transcript', 'Pasted transcript.txt', words(20)]]);
    await until(async () => /^Filed .+\.md\. It is in your notes folder\.$/.test(await msg(page).innerText()), 'the filed text after the run');
    assert.match(await msg(page).getAttribute('class') ?? '', /msg-ok/);
    assert.equal(readdirSync(notes).length, before + 1);
    assert.equal(await page.inputValue('#captions-input'), '');
    assert.equal(await page.evaluate(() => localStorage.getItem('korvanel.captions-draft')), null);

    from = (await host.calls()).length;
    await submit(page, words(19));
    assert.deepEqual((await tabCalls(from)).map((c) => c.cmd), ['filed_note', 'enqueue_captions']);
    assert.equal(await msg(page).innerText(), 'Not a recognisable YouTube link or video id');
    // A failure keeps the text in the box and in the draft.
    assert.equal(await page.inputValue('#captions-input'), words(19));
    assert.equal(await page.evaluate(() => localStorage.getItem('korvanel.captions-draft')), words(19));
  });

  test('a transcript holding an http link anywhere is taken as a link', async () => {
    const text = `${words(30)} more at http://example.com/page and ${words(5)}`;
    const from = (await host.calls()).length;
    await submit(p.page, text);
    assert.deepEqual((await tabCalls(from)).map((c) => [c.cmd, c.args.url]), [['filed_note', text], ['enqueue_captions', text]]);
    assert.match(await msg(p.page).getAttribute('class') ?? '', /msg-err/);
  });

  test('a bare video id is queued; the queued text stays while the job waits and goes once the queue is idle', async () => {
    const { page } = p;
    // The video site is unavailable: the job waits for its retry.
    await fakes.control('/video/route', { path: '/watch', status: 503, body: 'busy' });
    try {
      const from = (await host.calls()).length;
      await submit(page, 'AbCdEfGhI_5');
      const calls = await tabCalls(from);
      assert.deepEqual(calls.map((c) => [c.cmd, c.args.url]), [['filed_note', 'AbCdEfGhI_5'], ['enqueue_captions', 'AbCdEfGhI_5']]);
      const queued = 'Link queued. Its note shows under Latest once it is filed.';
      await until(async () => (await msg(page).innerText()) === queued, 'the queued text after the run');
      const row = (await host.invoke('queue_snapshot')).find((/** @type {any} */ r) => r.url === 'AbCdEfGhI_5');
      await host.waitRow(row.id, ['waiting']);
      await nextPoll(page);
      assert.equal(await msg(page).innerText(), queued, 'stays while a job waits');
      assert.equal(await page.locator('#captions-queue li.item.waiting').count(), 1);
      await host.invoke('remove_queue_item', { id: row.id });
      await until(async () => (await msg(page).innerText()) === '', 'the text to go once the queue is idle');
    } finally {
      await fakes.control('/video/route', { path: '/watch', fixture: 'transcript/watch_initial_data.html' });
    }
  });

  test('a link already filed shows the card and queues nothing; File again queues it; editing hides the card', async () => {
    const { page } = p;
    const link = 'https://youtu.be/AbCdEfGhI_3';
    const first = await host.invoke('enqueue_captions', { url: link });
    await host.waitRow(first.id, ['done']);
    const card = page.locator('#filed-card-captions');

    let from = (await host.calls()).length;
    await submit(page, link);
    await until(() => card.isVisible(), 'the already-filed card');
    assert.match(await card.locator('.filed-title').innerText(), /^Already filed: \d{4}-\d\d-\d\d-.*captions\.md$/);
    assert.deepEqual((await tabCalls(from)).map((c) => c.cmd), ['filed_note']);
    assert.equal(await page.inputValue('#captions-input'), link, 'the link stays in the box');
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('filed-open')), true);
    await shot(page, 'captions-filed-card-en-light');

    from = (await host.calls()).length;
    await card.locator('.filed-again').click();
    // The queued text may already be gone again: this job is quick, and an idle
    // queue clears it. The call and the emptied box are what count.
    await until(async () => (await tabCalls(from)).length > 0, 'the link to be queued');
    assert.deepEqual((await tabCalls(from)).map((c) => [c.cmd, c.args.url]), [['enqueue_captions', link]]);
    await until(async () => (await page.inputValue('#captions-input')) === '', 'the box to empty');
    assert.equal(await card.isVisible(), false);

    // The next submit of that link asks again; editing the box hides the card.
    await submit(page, link);
    await until(() => card.isVisible(), 'the card again');
    await page.type('#captions-input', 'x');
    assert.equal(await card.isVisible(), false);
  });
});

test('the unsent text of the box survives a reload', async () => {
  const p = await openPage(browser, host);
  await p.page.fill('#captions-input', 'https://youtu.be/AbCdEfGhI_4 half');
  await p.page.reload();
  await until(async () => (await p.page.inputValue('#captions-input')) === 'https://youtu.be/AbCdEfGhI_4 half', 'the draft in the box');
  // Focusing the box selects all of it, ready to be replaced.
  await p.page.click('#captions-input');
  assert.equal(await p.page.evaluate(() => {
    const box = /** @type {HTMLInputElement} */ (document.getElementById('captions-input'));
    return box.value.slice(box.selectionStart ?? 0, box.selectionEnd ?? 0);
  }), 'https://youtu.be/AbCdEfGhI_4 half');
  await p.page.fill('#captions-input', '');
  assert.equal(await p.page.evaluate(() => localStorage.getItem('korvanel.captions-draft')), null);
  await p.close();
});

test('the tray note follows the tray host: running on in the tray, or minimised with Ctrl+Q to quit', async () => {
  /** @param {Awaited<ReturnType<typeof openPage>>} p @param {string} lang @param {string} key */
  const noteSays = (p, lang, key) => until(async () => (await p.page.innerText('#tray-note')) === catalogs[lang][key],
    `the tray note to say ${lang} ${key}`);
  const p = await openPage(browser, host);
  try {
    await noteSays(p, 'en', 'tray.note');
    // The host leaves and comes back while the page is open.
    await host.post('/test/tray', { shown: false });
    await noteSays(p, 'en', 'tray.note_no_tray');
    // A new language keeps the wording of the state, and follows it.
    await pickLanguage(p.page, 'fr');
    await noteSays(p, 'fr', 'tray.note_no_tray');
    await shot(p.page, 'captions-no-tray-fr');
    await pickLanguage(p.page, 'ar');
    await noteSays(p, 'ar', 'tray.note_no_tray');
    await shot(p.page, 'captions-no-tray-ar');
    await host.post('/test/tray', { shown: true });
    await noteSays(p, 'ar', 'tray.note');
    await pickLanguage(p.page, '');
    await noteSays(p, 'en', 'tray.note');

    // A page that starts while no host shows the icon says so from the start.
    await host.post('/test/tray', { shown: false });
    await p.page.reload();
    await noteSays(p, 'en', 'tray.note_no_tray');
    assert.deepEqual(p.errors, []);
  } finally {
    await host.post('/test/tray', { shown: true });
    await host.invoke('set_ui_language', { language: '' });
    await p.close();
  }
});

describe('look', () => {
  // The screenshots show the already-filed card of this link.
  const link = 'https://youtu.be/AbCdEfGhI_6';
  before(async () => {
    await host.waitRow((await host.invoke('enqueue_captions', { url: link })).id, ['done']);
  });
  for (const look of LOOKS) {
    test(`captions tab, ${look.name}`, () => inLook(browser, host, look, async ({ page }) => {
      await page.fill('#captions-input', link);
      await page.press('#captions-input', 'Enter');
      await until(() => page.locator('#filed-card-captions').isVisible(), 'the card');
      await markGone(page, '#captions-btn');
      await shot(page, `captions-${look.name}`);
      if (look.lang === 'ar') {
        // A pasted transcript is named in the interface language.
        const from = (await host.calls()).length;
        await submit(page, words(25));
        const filed = (await tabCalls(from)).find((c) => c.cmd === 'file_transcript');
        assert.equal(filed?.args.name, `${catalogs.ar['paste.name']}.txt`);
      }
    }));
  }
});
