// Files and links dropped on the window, files handed over by the system,
// and the already-filed card, against the real back end.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, symlinkSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { launchBrowser, openPage, shot, startFakes, startHost, until, writeFile } from './harness.js';
import { inLook, LOOKS } from './tab-kit.js';

/** @type {import('./harness.js').Fakes} */ let fakes;
/** @type {import('./harness.js').Host} */ let host;
/** @type {import('playwright-core').Browser} */ let browser;
/** @type {string} */ let notes;

const SRT = '1\n00:00:01,000 --> 00:00:02,500\nHello from the file\n\n2\n00:00:03,000 --> 00:00:04,000\nSecond line\n';
const VTT = 'WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nA web caption\n';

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

/**
 * Drops files and data on the page as the web view would hand them over.
 * @param {import('playwright-core').Page} page
 * @param {{files?: {name: string, text?: string, size?: number}[], uriList?: string, plain?: string}} what
 */
async function drop(page, what) {
  const dt = await page.evaluateHandle((w) => {
    const d = new DataTransfer();
    for (const f of w.files ?? []) d.items.add(new File([f.size ? new Uint8Array(f.size) : f.text ?? ''], f.name));
    if (w.uriList) d.setData('text/uri-list', w.uriList);
    if (w.plain) d.setData('text/plain', w.plain);
    return d;
  }, what);
  await page.dispatchEvent('body', 'dragenter', { dataTransfer: dt });
  assert.equal(await page.evaluate(() => document.body.classList.contains('dropping')), true);
  await page.dispatchEvent('body', 'drop', { dataTransfer: dt });
  assert.equal(await page.evaluate(() => document.body.classList.contains('dropping')), false);
}

const line = (/** @type {import('playwright-core').Page} */ page, id = 'captions-msg') => page.locator(`#${id}`);
/**
 * Waits until the captions tab's Latest list shows the row of a file: the
 * page draws it after that file has told its line how it went.
 * @param {import('playwright-core').Page} page
 * @param {string} title the file's name without its extension
 */
const latestShows = (page, title) => until(async () => (await page.locator('#captions-queue .item-title').allInnerTexts()).includes(title), `the row of ${title}`);
const noteCount = () => readdirSync(notes).length;

describe('drops', () => {
  /** @type {Awaited<ReturnType<typeof openPage>>} */ let p;
  beforeEach(async () => {
    await p?.close();
    p = await openPage(browser, host);
  });
  after(() => p?.close());

  test('two caption files in capitals are filed in order and a PNG beside them is ignored', async () => {
    const before = noteCount();
    await p.page.click('.tab[data-tab="history"]');
    await drop(p.page, { files: [{ name: 'first.SRT', text: SRT }], });
    await until(async () => (await line(p.page).getAttribute('class'))?.includes('msg-ok'), 'the first filing');
    await drop(p.page, { files: [{ name: 'talk.SRT', text: SRT }, { name: 'picture.png', text: 'PNG' }, { name: 'slides.VTT', text: VTT }] });
    assert.equal(await p.page.locator('#tab-captions').isVisible(), true);
    await until(async () => noteCount() === before + 3, 'three notes');
    const filed = (await host.calls()).filter((c) => c.cmd === 'file_transcript').map((c) => c.args.name);
    assert.deepEqual(filed.slice(-3), ['first.SRT', 'talk.SRT', 'slides.VTT']);
    await until(async () => /^Filed .*\. It is in your notes folder\.$/.test(await line(p.page).innerText()), 'the filed line');
  });

  test('several caption files: every failure stays on the line, whatever the files after it did', async () => {
    const before = noteCount();
    await p.page.click('.tab[data-tab="keys"]');
    await drop(p.page, { files: [
      { name: 'empty.srt', text: '\n' }, { name: 'good.srt', text: SRT }, { name: 'blank.vtt', text: 'WEBVTT\n' }, { name: 'also good.vtt', text: VTT },
    ] });
    // A file dropped while neither link tab shows brings the captions tab forward.
    assert.equal(await p.page.locator('#tab-captions').isVisible(), true);
    await until(async () => noteCount() === before + 2, 'the two good files filed');
    await latestShows(p.page, 'also good');
    assert.equal(await line(p.page).getAttribute('class'), 'msg muted msg-err');
    assert.deepEqual((await line(p.page).innerText()).split('\n'), [
      'Empty.srt has no caption text Korvanel can read, so there is nothing to file',
      'Blank.vtt has no caption text Korvanel can read, so there is nothing to file',
    ]);
    await shot(p.page, 'drop-failures-en-light');
  });

  test('a PNG alone, or a large HTML file holding a link, is not taken', async () => {
    await p.page.click('.tab[data-tab="history"]');
    await drop(p.page, { files: [{ name: 'picture.png', text: 'PNG' }] });
    assert.equal(await p.page.locator('#tab-captions').isVisible(), true);
    assert.equal(await line(p.page).innerText(), 'Korvanel takes a video link, or a .vtt, .srt or .txt file. picture.png is none of these.');
    await shot(p.page, 'drop-unsupported-en-light');
    const big = '<html>' + 'x'.repeat(70000) + ' https://youtu.be/AbCdEfGhI_9 </html>';
    await p.page.click('.tab[data-tab="distill"]');
    await drop(p.page, { files: [{ name: 'page.html', text: big }] });
    assert.match(await line(p.page, 'capture-msg').innerText(), /page\.html is none of these/);
    assert.equal(await p.page.locator('#tab-distill').isVisible(), true);
  });

  test('a caption file over 20 MiB is reported unread', async () => {
    const before = (await host.calls()).length;
    await drop(p.page, { files: [{ name: 'huge.srt', size: 20 * 1024 * 1024 + 1 }] });
    assert.equal(await line(p.page).innerText(), 'Korvanel could not read huge.srt. Check that the file is still there, then open it again.');
    assert.equal((await host.calls()).slice(before).some((c) => c.cmd === 'file_transcript'), false);
  });

  test('a dropped link goes to the captions tab from History, and to the distill submit on Distill', async () => {
    const link = 'https://youtu.be/AbCdEfGhI_7';
    await p.page.click('.tab[data-tab="history"]');
    await drop(p.page, { uriList: `# dragged\r\n${link}\r\n` });
    assert.equal(await p.page.locator('#tab-captions').isVisible(), true);
    await until(async () => (await p.page.getAttribute('#captions-btn', 'class'))?.includes('ok'), 'the captions submit to run');
    // The captions submit queued the link, which empties the box and its draft.
    assert.ok((await host.calls()).some((c) => c.cmd === 'enqueue_captions' && c.args.url === link));
    assert.equal(await p.page.inputValue('#captions-input'), '');

    await p.page.click('.tab[data-tab="distill"]');
    await drop(p.page, { plain: `see ${link}` });
    assert.equal(await p.page.locator('#tab-distill').isVisible(), true);
    assert.equal(await p.page.inputValue('#link-input'), link);
    assert.equal(await p.page.evaluate(() => localStorage.getItem('korvanel.link-draft')), link);
    await until(async () => (await p.page.getAttribute('#distill-btn', 'class'))?.includes('ok'), 'the distill submit to run');
    // The outline goes when the drag leaves the window.
    await p.page.dispatchEvent('body', 'dragenter', {});
    await p.page.evaluate(() => window.dispatchEvent(new DragEvent('dragleave', { relatedTarget: null })));
    await until(async () => !(await p.page.evaluate(() => document.body.classList.contains('dropping'))), 'the outline to go');
  });
});

describe('a link dropped while its tab is busy', () => {
  test('changes nothing: the running submit keeps its link, the box and the draft theirs, and the panel stays', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    const first = 'https://youtu.be/AbCdEfGhI_a';
    const second = 'https://youtu.be/AbCdEfGhI_b';
    // The first link's already-filed check waits until the test lets it go.
    /** @type {() => void} */ let release = () => {};
    const held = new Promise((r) => { release = () => r(null); });
    let holding = false;
    await page.route('**/invoke', async (route) => {
      const call = route.request().postDataJSON();
      if (call.cmd === 'filed_note' && call.args.url === first) {
        holding = true;
        await held;
      }
      await route.continue();
    });
    try {
      await drop(page, { uriList: first });
      await until(() => holding, 'the first link\'s check to be held');
      assert.match(String(await page.getAttribute('#captions-btn', 'class')), /\bbusy\b/);
      const from = (await host.calls()).length;
      await drop(page, { plain: second });
      await page.click('.tab[data-tab="history"]');
      await drop(page, { uriList: second });
      assert.equal(await page.locator('#tab-history').isVisible(), true);
      await page.click('.tab[data-tab="captions"]');
      assert.equal(await page.inputValue('#captions-input'), first);
      assert.equal(await page.evaluate(() => localStorage.getItem('korvanel.captions-draft')), first);
      release();
      await until(async () => (await page.getAttribute('#captions-btn', 'class'))?.includes('ok'), 'the first submit to end');
      const calls = (await host.calls()).slice(from);
      assert.ok(calls.some((c) => c.cmd === 'enqueue_captions' && c.args.url === first));
      assert.equal(calls.some((c) => JSON.stringify(c.args).includes(second)), false);
      assert.equal(await page.inputValue('#captions-input'), '');
    } finally {
      release();
      await p.close();
    }
  });
});

// The web view of the window hands the page no local files; the window takes
// such a drop and the page reads its files through the back end.
describe('local files dropped from another application', () => {
  /** As the window hands over a drop of these paths. @param {string[]} paths @param {string} [text] */
  const windowDrop = (paths, text = '') => host.post('/test/drop', {
    uri_list: paths.map((p) => `file://${p.split('/').map(encodeURIComponent).join('/')}\r\n`).join(''), text,
  });

  test('go through the page\'s rules: caption files are filed in order, a picture beside them ignored, alone refused', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    try {
      const before = noteCount();
      await page.click('.tab[data-tab="keys"]');
      const files = [writeFile(host.dir, 'Window talk.SRT', SRT), writeFile(host.dir, 'photo.png', 'PNG'), writeFile(host.dir, 'window slides.vtt', VTT)];
      await windowDrop(files);
      await latestShows(page, 'window slides');
      assert.equal(await page.locator('#tab-captions').isVisible(), true);
      assert.equal(noteCount(), before + 2);
      const filed = (await host.calls()).filter((c) => c.cmd === 'file_transcript').map((c) => c.args);
      assert.deepEqual(filed.slice(-2).map((a) => a.name), ['Window talk.SRT', 'window slides.vtt']);
      assert.equal(filed.at(-1).text, VTT);
      assert.match(await line(page).innerText(), /^Filed .*window-slides.*\. It is in your notes folder\.$/);

      await page.click('.tab[data-tab="distill"]');
      await windowDrop([files[1]]);
      await until(async () => (await line(page, 'capture-msg').innerText()) !== '', 'the distill tab\'s line');
      assert.equal(await line(page, 'capture-msg').innerText(), 'Korvanel takes a video link, or a .vtt, .srt or .txt file. photo.png is none of these.');
      assert.deepEqual(await p.violations(), []);
      assert.deepEqual(p.errors, []);
    } finally {
      await p.close();
    }
  });

  test('a drop the window took before the page listened is filed when the page starts', async () => {
    const before = noteCount();
    await windowDrop([writeFile(host.dir, 'early talk.srt', SRT)]);
    const p = await openPage(browser, host);
    try {
      await latestShows(p.page, 'early talk');
      assert.equal(noteCount(), before + 1);
      assert.deepEqual(p.errors, []);
    } finally {
      await p.close();
    }
  });

  test('a FIFO, a device, a folder or a file over 20 MiB under a caption file\'s name is reported unread, and the rest filed', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    try {
      const fifo = `${host.dir}/live.srt`;
      execFileSync('mkfifo', [fifo]);
      const device = `${host.dir}/zero.vtt`;
      symlinkSync('/dev/zero', device);
      const folder = `${host.dir}/Season 1.srt`;
      mkdirSync(folder);
      const huge = writeFile(host.dir, 'huge.srt', 'x'.repeat(20 * 1024 * 1024 + 1));
      const good = writeFile(host.dir, 'after them.vtt', VTT);
      await windowDrop([fifo, device, folder, huge, good]);
      await latestShows(page, 'after them');
      assert.deepEqual((await line(page).innerText()).split('\n'),
        ['live.srt', 'zero.vtt', 'Season 1.srt', 'huge.srt'].map((n) => `Korvanel could not read ${n}. Check that the file is still there, then open it again.`));
    } finally {
      await p.close();
    }
  });

  test('a small dropped file holding a link has it submitted; a link in the drop\'s text too', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    try {
      const link = 'https://youtu.be/AbCdEfGhI_w';
      await windowDrop([writeFile(host.dir, 'talk.url', `[InternetShortcut]\r\nURL=${link}\r\n`)]);
      await until(async () => (await host.calls()).some((c) => c.cmd === 'enqueue_captions' && c.args.url === link), 'the link queued');
      await page.click('.tab[data-tab="distill"]');
      const other = 'https://youtu.be/AbCdEfGhI_x';
      await windowDrop([`${host.dir}/missing.png`], `watch ${other}`);
      await until(async () => (await page.inputValue('#link-input')) === other, 'the link in the distill box');
    } finally {
      await p.close();
    }
  });

  test('the report of a drop in English and Arabic, light and dark, wide and narrow', async () => {
    for (const look of LOOKS) {
      await inLook(browser, host, look, async ({ page }) => {
        await windowDrop([writeFile(host.dir, `talk ${look.name}.srt`, SRT), `${host.dir}/gone.vtt`]);
        await latestShows(page, `talk ${look.name}`);
        await until(async () => (await line(page).innerText()).includes('gone.vtt'), 'the report');
        await shot(page, `drop-report-${look.name}`);
      });
    }
  });
});

describe('files handed over by the system', () => {
  test('the same file twice: a note, then the card; File again files a second note', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await page.click('.tab[data-tab="history"]');
    const file = writeFile(host.dir, 'lecture.srt', SRT);
    const before = noteCount();
    await host.post('/test/open-files', { paths: [file] });
    await until(async () => /^Filed .*lecture.*\. It is in your notes folder\.$/.test(await line(page).innerText()), 'the first note');
    assert.equal(await page.locator('#tab-captions').isVisible(), true);
    assert.equal(noteCount(), before + 1);

    await host.post('/test/open-files', { paths: [file] });
    const card = page.locator('#filed-card-captions');
    await until(() => card.isVisible(), 'the already-filed card');
    assert.match(await card.locator('.filed-title').innerText(), /^Already filed: \d{4}-\d\d-\d\d-.*\.md$/);
    assert.equal(await line(page).innerText(), '');
    await shot(page, 'filed-card-en-light');
    await card.locator('.filed-again').click();
    await until(() => noteCount() === before + 2, 'a second note');
    await until(async () => !(await card.isVisible()), 'the card to go');
    assert.match(await line(page).innerText(), /^Filed .*\. It is in your notes folder\.$/);

    // Open the note: the newest note of the file is opened, and the card goes.
    await host.post('/test/open-files', { paths: [file] });
    await until(() => card.isVisible(), 'the card again');
    await card.locator('.filed-open').click();
    await until(async () => (await line(page).innerText()) === 'Opened the note in your Markdown app.', 'the opened line');
    assert.equal(await card.isVisible(), false);
    assert.ok((await host.opened()).some((/** @type {any} */ o) => o.action === 'open_path'));
    assert.deepEqual(await p.violations(), []);
    await p.close();
  });

  test('an unreadable handed-over file is reported, the others are filed, and the report stays', async () => {
    const p = await openPage(browser, host);
    const good = writeFile(host.dir, 'good.vtt', VTT);
    await host.post('/test/open-files', { paths: [host.dir + '/missing.srt', good] });
    await latestShows(p.page, 'good');
    assert.equal(await line(p.page).innerText(), 'Korvanel could not read missing.srt. Check that the file is still there, then open it again.');
    assert.equal(await line(p.page).getAttribute('class'), 'msg muted msg-err');
    await p.close();
  });
});
