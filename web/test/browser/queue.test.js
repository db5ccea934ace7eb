// The queue lists against the real back end: rows of every state made by
// jobs that meet the fake services, their sentences and actions, the
// countdown, and screenshots in both palettes and both directions.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { launchBrowser, openPage, pickLanguage, settled, shot, startFakes, startHost, tick, until, watch } from './harness.js';
import { queueFile } from '../fixtures/queue-rows.js';
import { PART_ROWS } from '../../src/queue/part-sizes.js';

/** @type {import('./harness.js').Fakes} */ let fakes;
/** @type {import('./harness.js').Host} */ let host;
/** @type {import('playwright-core').Browser} */ let browser;
/** Row ids by the state they were made for. */
const ids = /** @type {Record<string, string>} */ ({});
/** The host's queue answer once every row was in its state, and the time it was taken. */
const frozen = { text: '', at: 0 };

const CHAT = '/v1/chat/completions';

before(async () => {
  fakes = await startFakes();
  host = await startHost(fakes);
  browser = await launchBrowser();
  await host.chooseFolder();
  await host.invoke('grant_ai_consent', { provider: 'openai' });
  await host.invoke('set_key', { provider: 'openai', key: 'sk-test' });

  // done: a captions note.
  ids.done = (await host.invoke('enqueue_captions', { url: 'https://youtu.be/AbCdEfGhI_1' })).id;
  await host.waitRow(ids.done, ['done']);
  // failed: the provider refuses the key.
  await fakes.control('/providers/answer', { path: CHAT, status: 401, body: JSON.stringify({ error: { message: 'Incorrect API key provided' } }) });
  ids.failed = (await host.invoke('enqueue_link', { url: watch('AbCdEfGhI_2'), provider: 'openai', model: 'gpt-test' })).id;
  await host.waitRow(ids.failed, ['failed']);
  // waiting: the provider limits requests; retried after 20 s.
  await fakes.control('/providers/answer', { path: CHAT, status: 429, body: JSON.stringify({ error: { message: 'Rate limit reached' } }) });
  ids.waiting = (await host.invoke('enqueue_link', { url: watch('AbCdEfGhI_3'), provider: 'openai', model: 'gpt-test' })).id;
  await host.waitRow(ids.waiting, ['waiting']);
  // working: the local model holds its answer; queued: one local job at a time.
  await fakes.control('/ollama/hold', { path: CHAT });
  ids.working = (await host.invoke('enqueue_link', { url: watch('AbCdEfGhI_4'), provider: 'ollama', model: 'gemma4:e4b' })).id;
  await host.waitRow(ids.working, ['working']);
  ids.queued = (await host.invoke('enqueue_link', { url: watch('AbCdEfGhI_5'), provider: 'ollama', model: 'gemma4:e4b' })).id;
  frozen.at = Date.now();
  const answer = await fetch(`${host.origin}/invoke`, { method: 'POST', body: JSON.stringify({ cmd: 'queue_snapshot', args: {} }) });
  frozen.text = await answer.text();
});

after(async () => {
  await fakes?.control('/ollama/release', {});
  await browser?.close();
  host?.stop();
  fakes?.stop();
});

/** @param {import('playwright-core').Page} page @param {string} id */
const rowOf = (page, id) => page.locator('#history li.item').filter({ has: page.locator(`.item-link:text-is("${watchOrShort(id)}")`) });
/** @param {string} key */
function watchOrShort(key) {
  return key === 'done' ? 'https://youtu.be/AbCdEfGhI_1' : watch(`AbCdEfGhI_${{ failed: 2, waiting: 3, working: 4, queued: 5 }[key]}`);
}

/**
 * A page on History that sees the rows as they were when every one was in its
 * state: the host retries the waiting row 20 s after making it, however long
 * a loaded machine takes to get here. Its queue polls are answered with that
 * moment's answer, and its clock stands at that moment until the test moves it.
 */
async function frozenPage() {
  const p = await openPage(browser, host, { clock: true });
  const { page } = p;
  await page.route('**/invoke', (route) => (JSON.parse(route.request().postData() ?? '{}').cmd === 'queue_snapshot'
    ? route.fulfill({ contentType: 'application/json', body: frozen.text })
    : route.continue()));
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  await page.clock.setSystemTime(frozen.at);
  await tick(page);
  await page.click('.tab[data-tab="history"]');
  return p;
}

describe('History with a row of every state', () => {
  test('each row tells its state and offers its actions', async () => {
    const p = await frozenPage();
    const { page } = p;
    const status = async (key) => rowOf(page, key).locator('.status-text').innerText();
    const buttons = async (key) => rowOf(page, key).locator('.item-actions button').allInnerTexts();

    assert.equal(await status('queued'), 'waiting its turn');
    assert.equal(await status('working'), 'working');
    assert.match(await status('done'), /^Saved to notes: \d{4}-\d\d-\d\d-.*captions\.md$/);
    assert.equal(await status('failed'), 'failed after 1 try: OpenAI did not accept your API key. Check it, or replace it, on the API keys tab.');
    assert.match(await status('waiting'), /^retrying in (1\d|20)s, attempt 1 of 5: OpenAI is limiting requests right now\. Korvanel tries again by itself\.$/);
    assert.deepEqual(await buttons('done'), ['Show in folder', 'Dismiss']);
    assert.deepEqual(await buttons('failed'), ['Retry', 'Dismiss']);
    assert.deepEqual(await buttons('queued'), ['Dismiss']);
    for (const cls of ['queued', 'working', 'waiting', 'done', 'failed']) assert.equal(await page.locator(`#history li.item.${cls}`).count(), 1, cls);
    assert.match(await rowOf(page, 'failed').locator('.item-link').innerText(), /https:\/\/www\.youtube\.com\/watch/);
    assert.match(String(await rowOf(page, 'waiting').locator('.item-meta').textContent()), /^OpenAI, gpt-test {2}· {2}queued /);

    // Latest lists: captions rows in one, distill rows in the other.
    assert.equal(await page.locator('#captions-queue li').count(), 1);
    assert.deepEqual(await page.locator('#queue li .item-title').allInnerTexts(), ['Video AbCdEfGhI_5', 'Video AbCdEfGhI_4', 'Video AbCdEfGhI_3', 'Video AbCdEfGhI_2']);

    // A screenshot waits for frames, which come only while the clock runs.
    await page.clock.resume();
    await shot(page, 'history-en-light-900x680');
    assert.deepEqual(await p.violations(), []);
    assert.deepEqual(p.errors, []);
    await p.close();
  });

  test('a waiting row counts down every second', async () => {
    const p = await frozenPage();
    const { page } = p;
    const seconds = async () => Number(/retrying in (\d+)s/.exec(await rowOf(page, 'waiting').locator('.item-status').innerText())?.[1]);
    const first = await seconds();
    await tick(page);
    const later = await until(async () => {
      const s = await seconds();
      return s < first ? s : 0;
    }, 'the countdown to move');
    assert.ok(later < first && later >= first - 3, `${first} then ${later}`);
    await p.close();
  });

  test('a 401 row links to the API keys tab and keeps its Details open across redraws', async () => {
    const p = await frozenPage();
    const { page } = p;
    const row = rowOf(page, 'failed');
    await row.locator('.fail-details summary').click();
    assert.match(await row.locator('.fail-details > div').innerText(), /OpenAI API 401 Unauthorized: Incorrect API key provided/);
    // The waiting row's countdown redraws the lists every second.
    const countdown = () => rowOf(page, 'waiting').locator('.item-status').innerText();
    const shown = await countdown();
    await tick(page);
    await until(async () => (await countdown()) !== shown, 'the countdown to be redrawn');
    assert.equal(await rowOf(page, 'failed').locator('.fail-details').getAttribute('open'), '');
    await rowOf(page, 'failed').locator('.fail-fix').click();
    assert.equal(await page.locator('#tab-keys').isVisible(), true);
    assert.equal(await page.locator('.tab[data-tab="keys"]').getAttribute('aria-selected'), 'true');
    await p.close();
  });

  test('a redraw gives exactly what a whole rebuild gives', async () => {
    // On a loaded machine a draw that runs out of its time budget finishes in
    // later passes; with the page's clock standing, every draw is whole.
    const p = await openPage(browser, host, { clock: true });
    const { page } = p;
    await page.click('.tab[data-tab="history"]');
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await rowOf(page, 'failed').locator('.fail-details summary').click();
    // Several polls pass with the countdown moving and rows changing.
    const extra = (await host.invoke('enqueue_captions', { url: 'https://youtu.be/AbCdEfGhI_6' })).id;
    await host.waitRow(extra, ['done']);
    await tick(page, 2);
    const [drawn, rebuilt] = await page.evaluate(() => {
      const lists = () => ['captions-queue', 'queue', 'history'].map((id) => /** @type {HTMLElement} */ (document.getElementById(id)).outerHTML.replace(/retrying in \d+s/g, 'retrying in Ns')).join('\n');
      const drawnNow = lists();
      // A change of language rebuilds every row; back to English, the lists must read the same.
      const item = (/** @type {string} */ code) => /** @type {HTMLElement} */ (document.querySelector(`.globe-item[data-code="${code}"]`));
      item('fr').click();
      item('en').click();
      return [drawnNow, lists()];
    });
    // Both choices are saved in turn; the system's language is restored once they have landed.
    await settled(page, 'set_ui_language');
    await host.invoke('set_ui_language', { language: '' });
    assert.equal(drawn, rebuilt);
    assert.equal(await rowOf(page, 'failed').locator('.fail-details').getAttribute('open'), '');
    await p.close();
  });

  test('Show in folder reveals the note; Retry and Dismiss change the queue', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await page.click('.tab[data-tab="history"]');
    await rowOf(page, 'done').getByRole('button', { name: 'Show in folder' }).click();
    const opened = await until(async () => (await host.opened()).find((/** @type {any} */ o) => o.action === 'reveal_path'), 'the reveal');
    const done = (await host.invoke('queue_snapshot')).find((/** @type {any} */ r) => r.id === ids.done);
    assert.equal(opened.target, done.note_path);

    // A note that is gone: the row's own line says so, first letter upper-cased.
    const gone = (await host.invoke('enqueue_captions', { url: 'https://youtu.be/AbCdEfGhI_7' })).id;
    const goneRow = await host.waitRow(gone, ['done']);
    rmSync(goneRow.note_path);
    const shownGone = page.locator('#history li.item').filter({ has: page.locator('.item-link:text-is("https://youtu.be/AbCdEfGhI_7")') });
    await shownGone.getByRole('button', { name: 'Show in folder' }).click();
    await until(async () => (await shownGone.locator('.row-msg').innerText()).startsWith('The note is no longer at '), 'the row to say the note is gone');
    assert.match(String(await shownGone.locator('.row-msg').getAttribute('class')), /msg-err/);
    assert.match(String(await shownGone.getByRole('button', { name: 'Show in folder' }).getAttribute('class')), /err/);

    await rowOf(page, 'failed').getByRole('button', { name: 'Retry' }).click();
    await until(async () => (await host.calls()).some((c) => c.cmd === 'retry_queue_item' && c.args.id === ids.failed), 'the retry');
    await host.waitRow(ids.failed, ['done']);
    await until(async () => (await rowOf(page, 'failed').getAttribute('class'))?.includes('done'), 'the retried row to show done');

    const before = await page.locator('#history li.item').count();
    await rowOf(page, 'done').locator('button', { hasText: 'Dismiss' }).click();
    await until(async () => (await page.locator('#history li.item').count()) === before - 1, 'the dismissed row to go');
    assert.equal((await host.invoke('queue_snapshot')).some((/** @type {any} */ r) => r.id === ids.done), false);
    await p.close();
  });
});

describe('A long history', () => {
  /**
   * A page on History whose queue polls are answered with `rows()`, once
   * History is drawn.
   * @param {() => unknown[]} rows
   */
  async function historyOf(rows) {
    const p = await openPage(browser, host);
    await p.page.route('**/invoke', (route) => (JSON.parse(route.request().postData() ?? '{}').cmd === 'queue_snapshot'
      ? route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: rows() }) })
      : route.continue()));
    await p.page.click('.tab[data-tab="history"]');
    const count = String(rows().length);
    await until(() => p.page.evaluate((n) => document.querySelector('#history li.item')?.getAttribute('aria-setsize') === n, count), 'History drawn');
    return p;
  }

  /**
   * What History's parts hold: for each, the class and role of the part and
   * the place (from 1) and link of each row in it, with the list's size each
   * row tells.
   * @param {import('playwright-core').Page} page
   */
  const partsOf = (page) => page.evaluate(() => [...document.querySelectorAll('#history > .rows-part')].map((part) => ({
    part: [part.className, part.getAttribute('role')],
    rows: [...part.querySelectorAll('li.item')].map((li) => [Number(li.getAttribute('aria-posinset')), li.getAttribute('aria-setsize'), li.querySelector('.item-link')?.textContent]),
  })));

  /**
   * Every row History shows as each of its parts is brought into view: the
   * link at each place, and how many parts at most held their rows at once.
   * @param {import('playwright-core').Page} page
   */
  async function readThrough(page) {
    /** @type {Map<number, unknown>} */
    const links = new Map();
    let most = 0;
    const count = (await partsOf(page)).length;
    const size = Number(await page.getAttribute('#history li.item', 'aria-setsize'));
    for (let i = 0; i < count; i++) {
      await page.evaluate((k) => document.querySelectorAll('#history > .rows-part')[k].scrollIntoView({ block: 'start' }), i);
      // A part gains its rows over a few frames: all of them, in the end.
      await until(async () => (await partsOf(page))[i].rows.length === (i === 0 ? size - (count - 1) * PART_ROWS : PART_ROWS), `part ${i} filled`);
      const parts = await partsOf(page);
      most = Math.max(most, parts.filter((part) => part.rows.length > 0).length);
      for (const part of parts) for (const [at, , link] of part.rows) links.set(Number(at), link);
    }
    return { links: [...links.keys()].sort((a, b) => a - b).map((at) => links.get(at)), most };
  }

  test('keeps every row, newest first, in parts counted from the oldest, holding only those near the view', async () => {
    // Two whole parts and a newest part of half a part.
    const newest = PART_ROWS / 2;
    let rows = JSON.parse(queueFile(2 * PART_ROWS + newest, Date.now(), true));
    const p = await historyOf(() => rows);
    const { page } = p;
    const newestFirst = () => rows.map((/** @type {any} */ r) => r.url).reverse();
    const waiting = () => page.locator('#history li.item.waiting').count();
    // The newest rows are the first part, in the page within a few frames
    // (those in view at once); the oldest part, two screens of rows away,
    // holds none.
    await until(async () => (await partsOf(page))[0].rows.length === newest, 'the first part filled');
    let parts = await partsOf(page);
    assert.deepEqual(parts.map((part) => part.part), Array(3).fill(['rows-part', 'none']));
    assert.deepEqual(parts[0].rows, newestFirst().slice(0, newest).map((url, k) => [k + 1, String(rows.length), url]));
    assert.deepEqual(parts[2].rows, []);
    assert.equal(await waiting(), 1);
    const through = await readThrough(page);
    assert.deepEqual(through.links, newestFirst());
    assert.ok(through.most <= 2, `parts holding rows at once: ${through.most}`);
    // Where two parts meet, the rows stand as anywhere else in the list.
    await page.evaluate(() => document.querySelectorAll('#history > .rows-part')[1].scrollIntoView({ block: 'start' }));
    await page.evaluate(() => window.scrollBy(0, -200));
    await shot(page, 'history-parts-en-light-900x680');

    // New rows at the top fill the first part and start another above it;
    // a row dismissed in the middle moves one row across the parts above it.
    // The parts below it keep their rows, and the oldest row its element.
    await page.keyboard.press('End');
    const marked = rows[0].url;
    const markOldest = (/** @type {string} */ url) => {
      const row = [...document.querySelectorAll('#history li.item')].find((li) => li.querySelector('.item-link')?.textContent === url);
      /** @type {any} */ (row).kept = true;
    };
    await page.evaluate(markOldest, marked);
    rows = [...rows.filter((_, i) => i !== PART_ROWS + 40), ...JSON.parse(queueFile(newest + 2, Date.now() + 3_600_000, false)).map((/** @type {any} */ r) => ({ ...r, id: `n${r.id}`, url: `${r.url}&new` }))];
    await until(async () => (await partsOf(page)).length === 4, 'the new rows');
    parts = await partsOf(page);
    const older = rows.length - PART_ROWS;
    assert.deepEqual(parts[3].rows, newestFirst().slice(older).map((url, k) => [older + k + 1, String(rows.length), url]));
    assert.equal(await page.evaluate((url) => [...document.querySelectorAll('#history li.item')]
      .some((li) => li.querySelector('.item-link')?.textContent === url && /** @type {any} */ (li).kept === true), marked), true);
    await page.keyboard.press('Home');
    await until(async () => (await partsOf(page))[0].rows.length > 0, 'the newest part');
    assert.deepEqual((await partsOf(page))[0].rows, [[1, String(rows.length), newestFirst()[0]]]);
    assert.deepEqual((await readThrough(page)).links, newestFirst());
    assert.deepEqual(p.errors, []);
    await p.close();
  });

  test('is as tall as its rows, whether its parts hold them or not', async () => {
    const rows = JSON.parse(queueFile(1000, Date.now(), false));
    const p = await historyOf(() => rows);
    const { page } = p;
    const height = () => page.evaluate(() => document.documentElement.scrollHeight);
    // Parts that never held their rows stand at about their height; once
    // each has, exactly at it.
    for (const [width, h] of [[900, 680], [640, 480]]) {
      await page.setViewportSize({ width, height: h });
      await page.evaluate(() => window.scrollTo(0, 0));
      // The estimate is learnt from the rows in the page: those of the first
      // part, which it gains over a few frames.
      await until(async () => (await partsOf(page))[0].rows.length === PART_ROWS, `${width} px: the first part filled`);
      const before = await height();
      await readThrough(page);
      const after = await height();
      assert.ok(Math.abs(before - after) < after * 0.005, `${width} px: ${before} before, ${after} after`);
      await page.evaluate(() => window.scrollTo(0, 0));
      assert.equal(await height(), after, `${width} px: every part stands at its rows' height`);
    }
    assert.deepEqual(p.errors, []);
    await p.close();
  });

  test('builds the rows a part takes back in the language and state of the moment, and keeps the part that holds the focus', async () => {
    const rows = JSON.parse(queueFile(250, Date.now(), false));
    const p = await historyOf(() => rows);
    const { page } = p;
    // The keyboard's focus on the newest row's Dismiss: its part stays in
    // the page while the view goes to the end and back.
    await page.locator('#history li.item [data-action="dismiss"]').first().focus();
    await page.evaluate(() => { /** @type {any} */ (document.activeElement).mark = true; });
    await page.keyboard.press('End');
    await until(async () => (await partsOf(page))[2].rows.length > 0, 'the oldest part');
    assert.equal(await page.evaluate(() => /** @type {any} */ (document.activeElement).mark === true && document.activeElement?.isConnected), true);
    // A language chosen while parts hold no rows: they come back in it.
    await pickLanguage(page, 'fr');
    const labels = async () => new Set(await page.locator('#history li.item [data-action="dismiss"]').allTextContents());
    await until(async () => [...await labels()].join() === 'Retirer', 'the rows in the page in French');
    await readThrough(page);
    assert.deepEqual([...await labels()], ['Retirer']);
    assert.deepEqual(p.errors, []);
    await p.close();
    await host.invoke('set_ui_language', { language: '' });
  });

  test('its rows are the items of one list to assistive technology', async () => {
    const rows = JSON.parse(queueFile(250, Date.now(), false));
    const p = await historyOf(() => rows);
    const { page } = p;
    // Chromium's own accessibility tree. It holds the rows of the parts that
    // are laid out (near the view), and those alone.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Accessibility.enable');
    const objectOf = async (/** @type {string} */ expression) => (await cdp.send('Runtime.evaluate', { expression })).result.objectId;
    const history = await objectOf('document.getElementById("history")');
    const lists = (await cdp.send('Accessibility.queryAXTree', { objectId: history, role: 'list' })).nodes;
    assert.equal(lists.length, 1, 'History is one list: its parts are no lists of their own');
    const items = async () => (await cdp.send('Accessibility.getChildAXNodes', { id: lists[0].nodeId })).nodes;
    const nodeOf = async (/** @type {string} */ expression) => (await cdp.send('DOM.describeNode', { objectId: await objectOf(expression) })).node.backendNodeId;
    const first = await items();
    assert.deepEqual([...new Set(first.map((n) => n.role?.value))], ['listitem'], 'the list holds list items alone');
    assert.equal(first[0].backendDOMNodeId, await nodeOf('document.querySelector("#history li.item")'), 'the newest row is its first item');
    // At the end of the list, the oldest row is an item of the same list.
    await page.keyboard.press('End');
    const last = await nodeOf('[...document.querySelectorAll("#history li.item")].pop()');
    await until(async () => (await items()).some((n) => n.backendDOMNodeId === last && n.role?.value === 'listitem'), 'the oldest row as a list item');
    assert.deepEqual(p.errors, []);
    await p.close();
  });
});

describe('How it looks', () => {
  const sizes = [[900, 680], [640, 480]];
  for (const scheme of /** @type {const} */ (['light', 'dark'])) {
    for (const lang of ['en', 'ar']) {
      test(`${lang}, ${scheme}`, async () => {
        for (const [width, height] of sizes) {
          // Choosing Arabic is stored: start each page from the system's language.
          await host.invoke('set_ui_language', { language: '' });
          const p = await openPage(browser, host, { width, height, colorScheme: scheme });
          const { page } = p;
          assert.equal(await page.getAttribute('html', 'lang'), 'en');
          if (lang === 'ar') {
            await page.click('#globe-toggle');
            if (width === 900 && scheme === 'light') await shot(page, 'globe-menu-en-light');
            await page.click('.globe-item[data-code="ar"]');
            assert.equal(await page.getAttribute('html', 'dir'), 'rtl');
            assert.equal(await page.getAttribute('html', 'lang'), 'ar');
          }
          await page.click('.tab[data-tab="history"]');
          await shot(page, `history-${lang}-${scheme}-${width}x${height}`);
          await page.click('.tab[data-tab="captions"]');
          await shot(page, `captions-${lang}-${scheme}-${width}x${height}`);
          assert.deepEqual(await p.violations(), []);
          await p.close();
        }
        await host.invoke('set_ui_language', { language: '' });
      });
    }
  }
});
