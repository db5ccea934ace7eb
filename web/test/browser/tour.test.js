// The first-run tour against the real back end: its steps, its endings (each
// recorded once), the bubble's geometry, resizing and a change of language.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, nextPoll, openPage, pickLanguage, shot, startCount, startFakes, startHost, started, until } from './harness.js';
import { inLook, LOOKS } from './tab-kit.js';

/** @type {import('./harness.js').Fakes} */ let fakes;
/** @type {import('./harness.js').Host} */ let host;
/** @type {import('playwright-core').Browser} */ let browser;

before(async () => {
  fakes = await startFakes();
  host = await startHost(fakes, { tourDue: true });
  browser = await launchBrowser();
  await host.chooseFolder();
});
after(async () => {
  await browser?.close();
  host?.stop();
  fakes?.stop();
});

const seen = async () => (await host.calls()).filter((c) => c.cmd === 'tour_seen').length;

/** @param {import('playwright-core').Page} page */
const bubble = (page) => page.evaluate(() => {
  const b = /** @type {HTMLElement} */ (document.getElementById('tour'));
  return {
    hidden: b.hidden,
    step: document.getElementById('tour-step')?.textContent,
    text: document.getElementById('tour-text')?.textContent,
    back: !(/** @type {HTMLElement} */ (document.getElementById('tour-back'))).hidden,
    next: document.getElementById('tour-next')?.textContent,
    panel: [...document.querySelectorAll('section.panel')].filter((s) => !(/** @type {HTMLElement} */ (s)).hidden).map((s) => /** @type {HTMLElement} */ (s).dataset.panel).join(),
    targets: [...document.querySelectorAll('.tour-target')].map((t) => t.id || `tab:${/** @type {HTMLElement} */ (t).dataset.tab}`),
  };
});

/**
 * The bubble's box and pointer, and the target's box, in window coordinates.
 * @param {import('playwright-core').Page} page
 */
const geometry = (page) => page.evaluate(() => {
  const b = /** @type {HTMLElement} */ (document.getElementById('tour'));
  const box = b.getBoundingClientRect();
  const t = /** @type {HTMLElement} */ (document.querySelector('.tour-target')).getBoundingClientRect();
  return {
    inner: window.innerWidth,
    left: box.left, width: box.width, top: box.top,
    arrow: parseFloat(b.style.getPropertyValue('--arrow')),
    centre: t.left + t.width / 2, bottom: t.bottom,
  };
});

/** Equal to within a rounding of the layout. @param {number} got @param {number} want */
function near(got, want) {
  assert.ok(Math.abs(got - want) <= 0.5, `${got} is not ${want}`);
}

/**
 * Starts the tour from Help (which a tour started there shows again when it
 * ends) and goes to a step.
 * @param {import('playwright-core').Page} page
 * @param {number} step
 */
async function goToStep(page, step) {
  if (await page.isHidden('#help')) await page.click('#help-toggle');
  await page.click('#tour-again');
  for (let i = 1; i < step; i++) await page.click('#tour-next');
}

/**
 * Waits until the host has had `count` `tour_seen` calls, and the next queue
 * poll has been answered with no more of them.
 * @param {import('playwright-core').Page} page
 * @param {number} count
 */
async function seenExactly(page, count) {
  await until(async () => (await seen()) >= count, 'tour_seen');
  await nextPoll(page);
  assert.equal(await seen(), count);
}

describe('a first run', () => {
  test('walks the eight steps with their panels and targets, and Done records it once', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    const steps = [
      { panel: 'captions', target: 'captions-form', text: 'Paste a video link here and press the button.' },
      { panel: 'captions', target: 'captions-empty', text: 'Your notes show here as they are filed.' },
      { panel: 'distill', target: 'tab:distill', text: 'Captions + distill writes a short summary' },
      { panel: 'history', target: 'search-form', text: 'Find a moment:' },
      { panel: 'fetcher', target: 'tab:fetcher', text: 'Browser fetcher:' },
      { panel: 'keys', target: 'tab:keys', text: 'API keys:' },
      { panel: 'captions', target: 'settings-toggle', text: 'Settings: choose the folder' },
      { panel: 'captions', target: 'help-toggle', text: 'Help explains each part' },
    ];
    for (const [i, want] of steps.entries()) {
      const got = await bubble(page);
      assert.equal(got.hidden, false);
      assert.equal(got.step, `${i + 1} of 8`);
      assert.ok(got.text?.startsWith(want.text), `${got.text}`);
      assert.equal(got.panel, want.panel, `step ${i + 1}`);
      assert.deepEqual(got.targets, [want.target], `step ${i + 1}`);
      assert.equal(got.back, i > 0);
      assert.equal(got.next, i === 7 ? 'Done' : 'Next');
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'tour-next');
      if (i === 0) await shot(page, 'tour-step1-en-light');
      if (i === 6) await shot(page, 'tour-step7-en-light');
      if (i === 3) {
        // Back goes one step back, and the panel follows it.
        await page.click('#tour-back');
        assert.equal((await bubble(page)).panel, 'distill');
        await page.click('#tour-next');
      }
      await page.click('#tour-next');
    }
    const ended = await bubble(page);
    assert.deepEqual([ended.hidden, ended.panel, ended.targets], [true, 'captions', []]);
    // The keyboard goes on in the link box.
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'captions-input');
    await page.keyboard.type('https://youtu.be/AbCdEfGhI_k');
    assert.equal(await page.inputValue('#captions-input'), 'https://youtu.be/AbCdEfGhI_k');
    await page.fill('#captions-input', '');
    await seenExactly(page, 1);
    // Seen: the next start shows no tour.
    const starts = await startCount(host);
    await page.reload();
    await started(page, host, starts);
    assert.equal((await bubble(page)).hidden, true);
    await p.close();
  });

  test('Skip and Escape end it from any step, each recorded once; Help starts it again from step 1 and has the focus back', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    for (const end of ['skip', 'escape']) {
      const before = await seen();
      await page.click('#help-toggle');
      await page.click('#tour-again');
      assert.equal((await bubble(page)).step, '1 of 8');
      await page.click('#tour-next');
      await page.click('#tour-next');
      assert.equal((await bubble(page)).panel, 'distill');
      if (end === 'skip') await page.click('#tour-skip');
      else await page.keyboard.press('Escape');
      const got = await bubble(page);
      assert.equal(got.hidden, true, end);
      assert.equal(got.panel, 'help', end);
      assert.deepEqual(got.targets, [], end);
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'tour-again', end);
      await seenExactly(page, before + 1);
      // Help's Back returns to the captions tab, where the tour ends.
      await page.click('#help .pane-back');
      assert.equal((await bubble(page)).panel, 'captions');
    }
    // From the keyboard alone: the focused button starts it again.
    await page.click('#help-toggle');
    await page.click('#tour-again');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Enter');
    assert.equal((await bubble(page)).step, '1 of 8');
    await page.keyboard.press('Escape');
    // Escape with no tour running records nothing.
    const before = await seen();
    await page.keyboard.press('Escape');
    await seenExactly(page, before);
    await p.close();
  });
});

describe('the outline', () => {
  test('step 2 outlines the Latest list, or the note shown in its place, at the height of what it shows', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    const outlined = () => page.evaluate(() => {
      const t = /** @type {HTMLElement} */ (document.querySelector('.tour-target'));
      return { id: t.id, height: t.getBoundingClientRect().height, text: t.innerText };
    });
    await goToStep(page, 2);
    const empty = await outlined();
    assert.equal(empty.id, 'captions-empty');
    assert.equal(empty.text, 'Nothing yet. Paste a link above.');
    assert.ok(empty.height >= 14, `${empty.height} px high`);
    await shot(page, 'tour-step2-empty-en-light');
    await page.keyboard.press('Escape');

    const id = (await host.invoke('enqueue_captions', { url: 'https://youtu.be/AbCdEfGhI_t' })).id;
    await host.waitRow(id, ['done']);
    await until(async () => (await page.locator('#captions-queue li.item').count()) === 1, 'the row');
    await goToStep(page, 2);
    const list = await outlined();
    assert.equal(list.id, 'captions-queue');
    assert.equal(list.height, await page.locator('#captions-queue li.item').evaluate((li) => li.getBoundingClientRect().height));
    await page.keyboard.press('Escape');
    await p.close();
  });
});

describe('the bubble', () => {
  test('300 px wide: 276 px, 12 px from each side, the pointer under the target', async () => {
    const p = await openPage(browser, host, { width: 300, height: 600 });
    const { page } = p;
    for (const step of [1, 3, 8]) {
      await goToStep(page, step);
      const g = await geometry(page);
      assert.equal(g.width, 276);
      assert.equal(g.left, 12);
      near(g.arrow, Math.min(Math.max(g.centre - 12, 16), 260));
      near(g.top, g.bottom + 12);
      await page.keyboard.press('Escape');
    }
    await goToStep(page, 3);
    await shot(page, 'tour-step3-en-light-300x600');
    await page.keyboard.press('Escape');
    await p.close();
  });

  test('1200 px wide: 340 px and centred under its target; resizing places it again', async () => {
    const p = await openPage(browser, host, { width: 1200, height: 700 });
    const { page } = p;
    await goToStep(page, 8);
    let g = await geometry(page);
    assert.equal(g.width, 340);
    near(g.left + 170, g.centre);
    near(g.arrow, 170);
    await page.setViewportSize({ width: 700, height: 700 });
    // The window's resize event comes with a later frame.
    const wide = g;
    await until(async () => {
      const now = await geometry(page);
      return now.inner === 700 && Math.abs(now.left + 170 - now.centre) <= 0.5;
    }, 'the bubble under its target again');
    g = await geometry(page);
    assert.equal(g.width, 340);
    assert.ok(g.centre < wide.centre - 100, JSON.stringify({ wide, g }));
    near(g.arrow, 170);
    await page.keyboard.press('Escape');
    await p.close();
  });

  test('a target at either edge: the bubble 12 px in, the pointer 16 px from its end', async () => {
    const p = await openPage(browser, host, { width: 1200, height: 700 });
    const { page } = p;
    await goToStep(page, 8);
    const cases = [
      { edge: 'left', style: 'left:0;', left: 12, arrow: 16 },
      { edge: 'right', style: 'right:0;', left: 1200 - 340 - 12, arrow: 340 - 16 },
    ];
    for (const c of cases) {
      // The button, made small, is moved to the window's edge; then the
      // window's resize places the bubble again.
      await page.evaluate((s) => {
        /** @type {HTMLElement} */ (document.getElementById('help-toggle')).style.cssText = `position:fixed;top:10px;width:10px;min-width:0;padding:0;${s}`;
        window.dispatchEvent(new Event('resize'));
      }, c.style);
      const g = await geometry(page);
      assert.equal(g.left, c.left, c.edge);
      assert.equal(g.arrow, c.arrow, c.edge);
    }
    await page.keyboard.press('Escape');
    await p.close();
  });
});

describe('language', () => {
  test('a change of language shows the same step in the new language', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await page.click('#help-toggle');
    await page.click('#tour-again');
    await page.click('#tour-next');
    await pickLanguage(page, 'ar');
    const got = await bubble(page);
    assert.equal(got.hidden, false);
    assert.equal(got.targets.join(), 'captions-queue');
    assert.match(String(got.step), /\u20682\u2069/);
    assert.notEqual(got.next, 'Next');
    await shot(page, 'tour-step2-ar-light');
    await page.keyboard.press('Escape');
    await pickLanguage(page, '');
    await p.close();
  });

  test('screenshots of a step, and of the focus once the tour ends, in English and Arabic, light and dark, wide and narrow', async () => {
    for (const look of LOOKS) {
      await inLook(browser, host, look, async ({ page }) => {
        await goToStep(page, 7);
        await shot(page, `tour-step7-${look.name}`);
        await page.keyboard.press('Escape');
        assert.equal(await page.evaluate(() => document.activeElement?.id), 'tour-again');
        await shot(page, `tour-ended-${look.name}`);
      });
    }
  });
});
