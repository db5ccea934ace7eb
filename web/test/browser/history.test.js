// The history tab's note search against the real back end: notes filed from
// the fake video site and from caption files, one note of ours written by
// hand without a title, and the opener that plays a hit's moment.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { inLook, LOOKS, markGone, ranBusy } from './tab-kit.js';
import { launchBrowser, openPage, pickLanguage, shot, startFakes, startHost, until, watch, writeFile } from './harness.js';

/** @type {import('./harness.js').Fakes} */ let fakes;
/** @type {import('./harness.js').Host} */ let host;
/** @type {import('playwright-core').Browser} */ let browser;

const srt = (/** @type {string[]} */ lines) => lines.map((l, i) => `${i + 1}\n00:00:0${i},000 --> 00:00:0${i},900\n${l}\n`).join('\n');
const LIGHTHOUSE = 'https://www.youtube.com/watch?v=LiGhThOuSe1&t=42s';

before(async () => {
  fakes = await startFakes();
  host = await startHost(fakes);
  browser = await launchBrowser();
  const notes = await host.chooseFolder();
  // A captions note of a video: its passages link to their moment.
  const id = (await host.invoke('enqueue_captions', { url: watch('AbCdEfGhI_1') })).id;
  await host.waitRow(id, ['done']);
  // Two notes from caption files: no video to open.
  await host.invoke('file_transcript', { name: 'Morning walk.srt', text: srt(['We walked along the old harbour at dawn.']) });
  await host.invoke('file_transcript', { name: 'Tides.srt', text: srt(['The harbour master spoke about tides.']) });
  // A note of ours whose front matter has no title.
  writeFile(notes, 'untitled.md', '---\nsource: https://www.youtube.com/watch?v=LiGhThOuSe1\ntool: Korvanel\nmode: captions\n---\n\n'
    + `[0:42](${LIGHTHOUSE}) The lighthouse keeper knew every harbour light.\n`);
});
after(async () => {
  await browser?.close();
  host?.stop();
  fakes?.stop();
});

/** @param {import('playwright-core').Page} page @param {string} query */
async function find(page, query) {
  await page.fill('#search-input', query);
  await page.press('#search-input', 'Enter');
  await ranBusy(page, '#search-btn');
}

/** @param {import('playwright-core').Page} page */
const hits = (page) => page.locator('#search-hits li.search-hit').evaluateAll((items) => items.map((li) => ({
  where: li.querySelector('.hit-where')?.textContent,
  text: li.querySelector('.hit-text')?.textContent,
  open: li.querySelector('button.hit-open')?.textContent ?? null,
})));

/** @param {import('playwright-core').Page} page */
const message = async (page) => ({
  text: await page.locator('#search-msg').innerText(),
  kind: /msg-(ok|err|info)/.exec(String(await page.locator('#search-msg').getAttribute('class')))?.[1],
});

describe('note search', () => {
  test('a blank box is refused and asks nothing', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await page.click('.tab[data-tab="history"]');
    const asked = async () => (await host.calls()).filter((c) => c.cmd === 'search_notes').length;
    const before = await asked();
    await find(page, '   ');
    assert.deepEqual(await message(page), { text: 'Type a word or two to find.', kind: 'err' });
    assert.match(String(await page.locator('#search-btn').getAttribute('class')), /\berr\b/);
    assert.equal(await asked(), before);
    assert.deepEqual(await hits(page), []);
    await p.close();
  });

  test('many hits: the count, each note named and its passage; only notes of a video offer its moment', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await page.click('.tab[data-tab="history"]');
    await find(page, '  Harbour ');
    assert.deepEqual((await host.calls()).filter((c) => c.cmd === 'search_notes').at(-1)?.args, { query: 'Harbour' });
    assert.deepEqual(await message(page), { text: '3 places in your notes. Open one to play the video from that moment.', kind: 'ok' });
    const found = Object.fromEntries((await hits(page)).map((h) => [h.text, h]));
    assert.deepEqual(Object.values(found).length, 3);
    assert.deepEqual(found['0:00 We walked along the old harbour at dawn.'], { where: 'Morning walk', text: '0:00 We walked along the old harbour at dawn.', open: null });
    assert.deepEqual(found['0:00 The harbour master spoke about tides.'], { where: 'Tides', text: '0:00 The harbour master spoke about tides.', open: null });
    // No title in the note: its file name stands in.
    assert.deepEqual(found['0:42 The lighthouse keeper knew every harbour light.'],
      { where: 'untitled.md', text: '0:42 The lighthouse keeper knew every harbour light.', open: 'Open at this moment' });

    // A change of language clears the line and leaves the hits as drawn.
    await pickLanguage(page, 'ar');
    assert.equal(await page.locator('#search-msg').innerText(), '');
    assert.equal((await hits(page)).length, 3);
    await host.invoke('set_ui_language', { language: '' });
    await p.close();
  });

  test('one hit; then no hit empties the list and quotes the query', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await page.click('.tab[data-tab="history"]');
    await find(page, 'café');
    assert.deepEqual(await message(page), { text: '1 place in your notes. Open it to play the video from that moment.', kind: 'ok' });
    assert.deepEqual(await hits(page), [{ where: 'Talk about caching', text: '1:30 café', open: 'Open at this moment' }]);
    assert.equal(await page.locator('#search-hits button.hit-open').getAttribute('title'),
      'Opens the video in your browser at the time this passage starts.');

    await find(page, 'harbour zebra');
    assert.deepEqual(await message(page), { text: 'Nothing in your Korvanel notes holds every word of “harbour zebra”.', kind: 'info' });
    assert.deepEqual(await hits(page), []);
    await p.close();
  });

  test('Open at this moment opens the video at the passage through the opener', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await page.click('.tab[data-tab="history"]');
    await find(page, 'lighthouse');
    await page.click('#search-hits button.hit-open');
    await ranBusy(page, '#search-hits button.hit-open');
    assert.match(String(await page.locator('#search-hits button.hit-open').getAttribute('class')), /\bok\b/);
    await until(async () => (await host.opened()).some((/** @type {any} */ o) => o.action === 'open_url' && o.target === LIGHTHOUSE), 'the opener');
    await p.close();
  });
});

/**
 * The runs of columns where something is drawn across the middle of an
 * element (its borders left out), as [first, last] pixel columns; runs less
 * than 4 px apart are one, so a word is one run.
 * @param {import('playwright-core').Page} page
 * @param {string} selector
 */
async function inkRuns(page, selector) {
  const png = (await page.locator(selector).screenshot()).toString('base64');
  return page.evaluate(async (data) => {
    const img = new Image();
    img.src = `data:image/png;base64,${data}`;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.width;
    canvas.height = img.height;
    const g = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d'));
    g.drawImage(img, 0, 0);
    const { data: px } = g.getImageData(0, 0, img.width, img.height);
    const at = (/** @type {number} */ x, /** @type {number} */ y) => px.slice((y * img.width + x) * 4, (y * img.width + x) * 4 + 3);
    const field = at(img.width >> 1, 4);
    /** @type {number[][]} */
    const runs = [];
    for (let x = 10; x < img.width - 10; x++) {
      let ink = false;
      for (let y = Math.floor(img.height * 0.25); y < img.height * 0.75 && !ink; y++) {
        const c = at(x, y);
        ink = Math.abs(c[0] - field[0]) + Math.abs(c[1] - field[1]) + Math.abs(c[2] - field[2]) > 90;
      }
      if (!ink) continue;
      const last = runs[runs.length - 1];
      if (last && x - last[1] < 4) last[1] = x;
      else runs.push([x, x]);
    }
    return runs;
  }, png);
}

describe('How it looks', () => {
  for (const look of LOOKS) {
    test(look.name, () => inLook(browser, host, look, async ({ page }) => {
      await page.click('.tab[data-tab="history"]');
      await find(page, 'harbour');
      assert.equal((await hits(page)).length, 3);
      await markGone(page, '#search-btn');
      // The clear icon and the query: two marks apart, on whichever side.
      await page.focus('#search-input');
      const runs = await inkRuns(page, '#search-input');
      assert.equal(runs.length, 2, JSON.stringify(runs));
      assert.ok(runs[1][0] - runs[0][1] >= 8, `the clear icon apart from the query: ${JSON.stringify(runs)}`);
      await shot(page, `search-${look.name}`);
    }));
  }
});
