// The frame: start-up order, panels, the language menu and Arabic, the
// rating moment, against the real back end.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, nextPoll, openPage, pickLanguage, settled, shot, startFakes, startHost, until } from './harness.js';

/** @type {import('./harness.js').Fakes} */ let fakes;
/** @type {import('./harness.js').Host} */ let host;
/** @type {import('playwright-core').Browser} */ let browser;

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

describe('start-up', () => {
  test('asks the back end in its fixed order, with no policy violation and no script error', async () => {
    const from = (await host.calls()).length;
    const p = await openPage(browser, host, { clock: true });
    const calls = (await host.calls()).slice(from).map((c) => c.cmd);
    const chain = ['get_ui_language', 'system_languages', 'provider_catalogue', 'queue_snapshot', 'review_page',
      'ollama_recommended', 'get_config', 'twin_install', 'tour_due'];
    assert.deepEqual(calls.filter((c) => chain.includes(c)).slice(0, chain.length), chain);
    // The opened files are asked for first but not awaited, so their request
    // may reach the host after later ones: hold the order the page sent them in.
    const sent = await p.page.evaluate(() => /** @type {any} */ (window).__calls.order());
    assert.ok(sent.indexOf('take_opened_files') < sent.indexOf('provider_catalogue'), sent.join(' '));
    // Then the queue is polled every second: three polls in three seconds
    // of the page's clock, counted once time stands still.
    await p.page.clock.pauseAt(await p.page.evaluate(() => Date.now() + 1000));
    await settled(p.page);
    const stood = (await host.calls()).length;
    await p.page.clock.runFor(3000);
    await settled(p.page);
    const polls = (await host.calls()).slice(stood).filter((c) => c.cmd === 'queue_snapshot').length;
    assert.ok(polls >= 3, `${polls} polls`);
    assert.equal(polls, 3);
    assert.deepEqual(await p.violations(), []);
    assert.deepEqual(p.errors, []);
    assert.equal(await p.page.getAttribute('html', 'lang'), 'en');
    assert.equal(await p.page.locator('.tab.active').innerText(), 'Captions only');
    await p.close();
  });
});

describe('the queue poll', () => {
  test('an unchanged answer crosses as "same as before" and is neither parsed nor drawn; a changed one redraws', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    /** The statuses of the host's answers to the page's queue polls. @type {number[]} */
    const statuses = [];
    page.on('response', (res) => {
      if (res.url().endsWith('/invoke') && JSON.parse(res.request().postData() ?? '{}').cmd === 'queue_snapshot') statuses.push(res.status());
    });
    await page.click('.tab[data-tab="history"]');
    const rows = () => page.locator('#history li.item').count();
    const before = await rows();
    // From here on: every change the lists see, and every parse of a queue answer.
    await page.evaluate(() => {
      const w = /** @type {any} */ (window);
      Object.assign(w, { __changes: 0, __parsed: 0 });
      const seen = new MutationObserver((records) => { w.__changes += records.length; });
      for (const id of ['captions-queue', 'queue', 'history']) {
        seen.observe(/** @type {HTMLElement} */ (document.getElementById(id)), { childList: true, subtree: true, characterData: true, attributes: true });
      }
      const parse = JSON.parse;
      JSON.parse = (text, reviver) => {
        if (text === '[]' || String(text).includes('"next_attempt_at"')) w.__parsed++;
        return parse(text, reviver);
      };
    });
    const seen = () => page.evaluate(() => ({ changes: /** @type {any} */ (window).__changes, parsed: /** @type {any} */ (window).__parsed }));
    const from = (await host.calls()).length;
    statuses.length = 0;
    await nextPoll(page);
    await nextPoll(page);
    assert.ok((await host.calls()).slice(from).filter((c) => c.cmd === 'queue_snapshot').length >= 2);
    assert.deepEqual(await seen(), { changes: 0, parsed: 0 });
    assert.ok(statuses.length >= 2 && !statuses.some((s) => s !== 304), statuses.join(' '));

    const id = (await host.invoke('enqueue_captions', { url: 'https://youtu.be/AbCdEfGhIpq' })).id;
    await host.waitRow(id, ['done']);
    await until(async () => (await rows()) === before + 1, 'the new row to show');
    const after = await seen();
    assert.ok(after.changes > 0 && after.parsed > 0, JSON.stringify(after));
    assert.ok(statuses.includes(200), statuses.join(' '));
    assert.deepEqual(p.errors, []);
    await p.close();
  });
});

describe('events', () => {
  /** Sends a link for a captions note as the browser extension does; answers the bridge's status. @param {string} url */
  const sendLink = async (url) => {
    const status = await host.invoke('bridge_status');
    const res = await fetch(`http://127.0.0.1:${status.port}/link`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${status.pairing_code}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ url, mode: 'captions' }),
    });
    return res.status;
  };

  test('"link-sent" redraws the lists at once, without waiting for the timer', async () => {
    const p = await openPage(browser, host, { clock: true });
    const { page } = p;
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    assert.equal(await sendLink('https://youtu.be/AbCdEfGhIxy'), 202);
    await until(async () => (await page.locator('#history .item-link').allTextContents()).includes('https://youtu.be/AbCdEfGhIxy'), 'the sent link to show');
    await p.close();
  });

  test('a poll answered after the event\'s later one does not take back what that one drew', async () => {
    const p = await openPage(browser, host, { clock: true });
    const { page } = p;
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await settled(page);
    // The timer's next poll is answered by the host at once but reaches the
    // page only after the event's poll has been answered and drawn.
    /** @type {(v?: unknown) => void} */ let release = () => {};
    const held = new Promise((r) => { release = r; });
    /** @type {(v?: unknown) => void} */ let caught = () => {};
    const stale = new Promise((r) => { caught = r; });
    let first = true;
    await page.route('**/invoke', async (route) => {
      if (JSON.parse(route.request().postData() ?? '{}').cmd !== 'queue_snapshot' || !first) return route.continue();
      first = false;
      const answer = await route.fetch();
      caught();
      await held;
      await route.fulfill({ response: answer });
    });
    await page.clock.runFor(1000);
    await stale;
    const link = 'https://youtu.be/AbCdEfGhIzz';
    assert.equal(await sendLink(link), 202);
    const shown = async () => (await page.locator('#history .item-link').allTextContents()).includes(link);
    await until(shown, 'the sent link to show');
    release();
    await settled(page, 'queue_snapshot');
    await page.unroute('**/invoke');
    assert.ok(await shown(), 'the older answer took the row away');
    await p.close();
  });
});

describe('panels', () => {
  test('tabs, the gear and Help, and Back return to the last tab', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    const shown = () => page.evaluate(() => [...document.querySelectorAll('section.panel')].filter((s) => !(/** @type {HTMLElement} */ (s)).hidden).map((s) => /** @type {HTMLElement} */ (s).dataset.panel));
    await page.click('.tab[data-tab="history"]');
    assert.deepEqual(await shown(), ['history']);
    await page.click('#settings-toggle');
    assert.deepEqual(await shown(), ['settings']);
    assert.equal(await page.getAttribute('#settings-toggle', 'class'), 'icon active');
    await page.click('#help-toggle');
    assert.deepEqual(await shown(), ['help']);
    assert.equal(await page.getAttribute('#settings-toggle', 'class'), 'icon');
    await page.click('#help .pane-back');
    assert.deepEqual(await shown(), ['history']);
    await page.click('#settings-toggle');
    await page.click('#settings-toggle');
    assert.deepEqual(await shown(), ['history']);
    assert.equal(await page.getAttribute('.tab[data-tab="history"]', 'aria-selected'), 'true');
    await p.close();
  });
});

describe('the tab bar and the language menu in four languages', () => {
  const TABS = ['captions', 'distill', 'history', 'fetcher', 'keys'];
  /** Each tab's box and look, the bar's box, and what overflows, as the window shows them now. @param {import('playwright-core').Page} page */
  const header = (page) => page.evaluate(() => {
    const box = (/** @type {Element} */ e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    };
    const bar = /** @type {HTMLElement} */ (document.querySelector('.tabs'));
    const root = document.documentElement;
    const rem = parseFloat(getComputedStyle(root).fontSize);
    // Sizes in rem, rounded to hundredths.
    const inRem = (/** @type {string} */ px) => Math.round((parseFloat(px) / rem) * 100) / 100;
    const look = (/** @type {Element} */ t) => {
      const s = getComputedStyle(t);
      return { size: inRem(s.fontSize), padding: [inRem(s.paddingTop), inRem(s.paddingLeft)], weight: s.fontWeight };
    };
    return {
      tabs: [...bar.querySelectorAll('.tab')].map(box),
      looks: [...bar.querySelectorAll('.tab')].map(look),
      active: look(/** @type {Element} */ (bar.querySelector('.tab.active'))),
      bar: box(bar),
      width: root.clientWidth,
      scrolls: bar.scrollWidth > bar.clientWidth,
      pageScrolls: root.scrollWidth > root.clientWidth,
    };
  });

  test('every tab in view at 900 and 640 px in every language: the pill wraps, its sizes follow the width, none moves when another is selected', async () => {
    for (const scheme of /** @type {const} */ (['light', 'dark'])) {
      for (const [width, height] of [[900, 680], [640, 480]]) {
        const p = await openPage(browser, host, { width, height, colorScheme: scheme });
        const { page } = p;
        const narrow = width <= 760;
        /** @type {Record<string, number>} */ const rows = {};
        for (const lang of ['en', 'ar', 'es', 'fr']) {
          await pickLanguage(page, lang);
          const first = await header(page);
          const where = `${lang} at ${width} px`;
          for (const [i, t] of first.tabs.entries()) {
            assert.ok(t.left >= first.bar.left && t.right <= first.bar.right && t.bottom <= first.bar.bottom,
              `${TABS[i]} inside the pill, ${where}: ${JSON.stringify(t)}`);
            assert.ok(t.left >= 0 && t.right <= first.width, `${TABS[i]} in the window, ${where}`);
          }
          assert.equal(first.scrolls, false, `the pill scrolls, ${where}`);
          assert.equal(first.pageScrolls, false, `the page scrolls sideways, ${where}`);
          const want = narrow ? { size: 1, padding: [0.45, 0.65] } : { size: 1.15, padding: [0.5, 0.85] };
          for (const look of first.looks) assert.deepEqual({ size: look.size, padding: look.padding }, want, where);
          assert.deepEqual(first.looks.filter((l) => l.weight === '500').length, 4, where);
          assert.equal(first.active.weight, '650', where);
          rows[lang] = new Set(first.tabs.map((t) => t.top)).size;
          for (const tab of TABS) {
            await page.click(`.tab[data-tab="${tab}"]`);
            assert.deepEqual((await header(page)).tabs, first.tabs, `${tab} selected, ${where}`);
          }
          await page.click('.tab[data-tab="captions"]');
          if (lang !== 'en' || narrow) await shot(page, `tabs-${lang}-${scheme}-${width}`);
        }
        // The long French labels do not fit on one line in a small window: the pill wraps.
        if (narrow) assert.ok(rows.fr > 1, JSON.stringify(rows));
        if (narrow) {
          // The language menu stays inside the window.
          for (const lang of ['ar', 'fr']) {
            await pickLanguage(page, lang);
            await page.click('#globe-toggle');
            const menu = await page.evaluate(() => {
              const r = /** @type {Element} */ (document.querySelector('#globe-menu')).getBoundingClientRect();
              return { left: r.left, right: r.right, width: document.documentElement.clientWidth };
            });
            assert.ok(menu.left >= 0 && menu.right <= menu.width, `the menu in ${lang}: ${JSON.stringify(menu)}`);
            if (lang === 'ar') await shot(page, `globe-menu-ar-${scheme}-640x480`);
            await page.keyboard.press('Escape');
          }
        }
        await pickLanguage(page, '');
        await p.close();
      }
    }
  });

  test('the smaller tabs start at 760 px wide, the larger at 761 px', async () => {
    const p = await openPage(browser, host, { width: 761, height: 600 });
    const { page } = p;
    // In rem, to hundredths.
    const size = () => page.evaluate(() => Math.round(100 * parseFloat(getComputedStyle(/** @type {Element} */ (document.querySelector('.tab'))).fontSize)
      / parseFloat(getComputedStyle(document.documentElement).fontSize)) / 100);
    assert.equal(await size(), 1.15);
    await page.setViewportSize({ width: 760, height: 600 });
    assert.equal(await size(), 1);
    await p.close();
  });
});

describe('language', () => {
  const LONG_TITLE = 'Why your sourdough starter needs a warm kitchen and a patient baker before the first loaf';

  test('the globe menu by keyboard: arrows wrap, Home and End, Escape returns to the button', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    await page.click('#globe-toggle');
    assert.equal(await page.getAttribute('#globe-toggle', 'aria-expanded'), 'true');
    const focused = () => page.evaluate(() => /** @type {HTMLElement} */ (document.activeElement).dataset.code ?? document.activeElement?.id);
    assert.equal(await focused(), '');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(), 'fr');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), '');
    await page.keyboard.press('End');
    assert.equal(await focused(), 'fr');
    await page.keyboard.press('Home');
    assert.equal(await focused(), '');
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#globe-menu'), false);
    assert.equal(await focused(), 'globe-toggle');
    await page.click('#globe-toggle');
    await page.mouse.click(10, 600);
    assert.equal(await page.isVisible('#globe-menu'), false);
    await p.close();
  });

  test('Arabic: right to left, isolated values, Arabic plurals; the choice is saved', async () => {
    await host.invoke('enqueue_captions', { url: 'https://youtu.be/AbCdEfGhI_8' });
    await host.invoke('file_transcript', { name: `${LONG_TITLE}.srt`, text: '1\n00:00:01,000 --> 00:00:02,000\nA warm kitchen\n' });
    const p = await openPage(browser, host);
    const { page } = p;
    await page.click('#globe-toggle');
    await page.click('.globe-item[data-code="ar"]');
    assert.equal(await page.getAttribute('html', 'dir'), 'rtl');
    assert.equal(await page.getAttribute('html', 'lang'), 'ar');
    assert.equal(await page.locator('.tab[data-tab="history"]').innerText(), 'السجل');
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).fontSize), '16.5px');
    await until(async () => (await host.invoke('get_ui_language')) === 'ar', 'the choice to be saved');
    // A value filled into an Arabic text sits between isolates.
    await page.click('.tab[data-tab="history"]');
    const status = await until(() => page.locator('#history .item.done .status-text').first().textContent(), 'a done row');
    assert.match(String(status), /\u2068notes\u2069/);
    // "Saved to <folder>: <file>" reads in order: each path in an isolating
    // element of its own, the folder first from the right (the file's first
    // line after it, where a long name wraps).
    await until(() => page.locator(`#history .item.done:has(.item-title[title="${LONG_TITLE}"])`).count(), 'the caption file\'s row');
    const saved = await page.locator(`#history .item.done:has(.item-title[title="${LONG_TITLE}"])`).evaluate((row) => {
      const paths = [...row.querySelectorAll('.status-text > bdi')];
      const title = /** @type {HTMLElement} */ (row.querySelector('.item-title'));
      const range = document.createRange();
      range.setStart(/** @type {Node} */ (title.firstChild), 0);
      range.setEnd(/** @type {Node} */ (title.firstChild), 1);
      return {
        paths: paths.map((b) => b.textContent),
        folderRight: paths[0].getBoundingClientRect().right,
        fileRight: paths[1].getClientRects()[0].right,
        direction: getComputedStyle(title).direction,
        cut: title.scrollWidth > title.clientWidth,
        firstLetter: range.getBoundingClientRect().left - title.getBoundingClientRect().left,
      };
    });
    assert.deepEqual(saved.paths.map((s) => s.replace(/[\u2068\u2069]/g, '')), ['notes', saved.paths[1].replace(/[\u2068\u2069]/g, '')]);
    assert.match(saved.paths[1], /why-your-sourdough.*\.md/);
    assert.ok(saved.folderRight > saved.fileRight, JSON.stringify(saved));
    // An English title in an Arabic row keeps its own direction: cut at its
    // end only, its first letter where the title starts.
    assert.equal(saved.direction, 'ltr');
    assert.equal(saved.cut, true);
    assert.ok(Math.abs(saved.firstLetter) < 1, JSON.stringify(saved));
    // Plurals follow Arabic's categories.
    const plural = await page.evaluate(() => ({ one: new Intl.PluralRules('ar').select(1), few: new Intl.PluralRules('ar').select(3) }));
    assert.deepEqual(plural, { one: 'one', few: 'few' });
    assert.equal(await page.locator('#ui-language').inputValue(), 'ar');
    // A reload starts in the stored language.
    await page.reload();
    await until(async () => (await page.getAttribute('html', 'lang')) === 'ar', 'Arabic after a reload');
    await page.click('#globe-toggle');
    await page.click('.globe-item[data-code=""]');
    assert.equal(await page.getAttribute('html', 'dir'), 'ltr');
    await until(async () => (await host.invoke('get_ui_language')) === '', 'follow-system to be saved');
    await p.close();
  });
});

describe('the language menu', () => {
  /** The contrast ratio of two colours given as "rgb(r, g, b)". @param {string} a @param {string} b */
  const contrast = (a, b) => {
    const lum = (/** @type {string} */ c) => {
      const [r, g, bl] = /** @type {RegExpMatchArray} */ (c.match(/[\d.]+/g)).slice(0, 3).map((v) => {
        const x = Number(v) / 255;
        return x <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
    };
    const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };

  test('no tooltip of its button over the open menu; the highlighted entry stands out at 3:1 in both palettes', async () => {
    for (const scheme of /** @type {const} */ (['light', 'dark'])) {
      const p = await openPage(browser, host, { colorScheme: scheme });
      const { page } = p;
      assert.equal(await page.getAttribute('#globe-toggle', 'title'), 'Interface language');
      await page.click('#globe-toggle');
      assert.equal(await page.getAttribute('#globe-toggle', 'title'), null);
      assert.equal(await page.getAttribute('#globe-toggle', 'aria-label'), 'Interface language');
      const colours = (/** @type {string} */ code) => page.evaluate((code) => {
        const item = /** @type {HTMLElement} */ (document.querySelector(`.globe-item[data-code="${code}"]`));
        return {
          code: item.dataset.code,
          item: getComputedStyle(item).backgroundColor,
          text: getComputedStyle(item).color,
          menu: getComputedStyle(/** @type {Element} */ (document.getElementById('globe-menu'))).backgroundColor,
        };
      }, code);
      // Highlighted by the keyboard, then by the pointer, which takes the
      // focus with it: one entry stands out at a time.
      await page.mouse.move(0, 0);
      await page.keyboard.press('ArrowDown');
      const keyed = await colours('en');
      await page.hover('.globe-item[data-code="fr"]');
      const pointed = await colours('fr');
      for (const c of [keyed, pointed]) {
        assert.ok(contrast(c.item, c.menu) >= 3, `${scheme}: ${JSON.stringify(c)}`);
        assert.ok(contrast(c.text, c.item) >= 4.5, `${scheme}: ${JSON.stringify(c)}`);
      }
      const left = await colours('en');
      assert.equal(left.item, 'rgba(0, 0, 0, 0)', `${scheme}: ${JSON.stringify(left)}`);
      await shot(page, `globe-menu-highlight-${scheme}`);
      await page.keyboard.press('Escape');
      assert.equal(await page.getAttribute('#globe-toggle', 'title'), 'Interface language');
      await p.close();
    }
  });
});

describe('right to left', () => {
  test('Arabic headings keep their letters joined, Help\'s descriptions indent on the reading side, the version line reads in order', async () => {
    const p = await openPage(browser, host);
    const { page } = p;
    const heading = () => page.evaluate(() => {
      const s = getComputedStyle(/** @type {Element} */ (document.querySelector('.section-title')));
      return { transform: s.textTransform, spacing: s.letterSpacing };
    });
    assert.equal((await heading()).transform, 'uppercase');
    assert.notEqual((await heading()).spacing, 'normal');
    try {
      await pickLanguage(page, 'ar');
      assert.deepEqual(await heading(), { transform: 'none', spacing: 'normal' });
      await page.click('#help-toggle');
      const indent = await page.evaluate(() => {
        const dd = /** @type {Element} */ (document.querySelector('#help-providers dd'));
        const dt = /** @type {Element} */ (dd.previousElementSibling);
        const s = getComputedStyle(dd);
        return { start: s.marginRight, end: s.marginLeft, dd: dd.getBoundingClientRect().right, dt: dt.getBoundingClientRect().right };
      });
      assert.deepEqual([indent.start, indent.end], ['16.5px', '0px']);
      assert.ok(indent.dd < indent.dt, JSON.stringify(indent));
      await shot(page, 'help-models-ar');
      await page.click('#settings-toggle');
      const number = await host.invoke('app_version');
      const version = await page.evaluate((number) => {
        const line = /** @type {Element} */ (document.getElementById('app-version'));
        const node = /** @type {Text} */ (document.createTreeWalker(line, NodeFilter.SHOW_TEXT).nextNode());
        /** @param {string} part */
        const left = (part) => {
          const range = document.createRange();
          const at = node.data.indexOf(part);
          range.setStart(node, at);
          range.setEnd(node, at + part.length);
          return range.getBoundingClientRect().left;
        };
        return { text: node.data, name: left('Korvanel'), number: left(number) };
      }, number);
      assert.ok(version.name < version.number, JSON.stringify(version));
      await page.locator('#app-version').scrollIntoViewIfNeeded();
      await shot(page, 'settings-version-ar');
    } finally {
      await pickLanguage(page, '');
    }
    await p.close();
  });
});

describe('the rating moment', () => {
  test('comes 3 s after the last input once the queue went idle', async () => {
    const p = await openPage(browser, host, { clock: true });
    const { page } = p;
    const ratings = async () => (await host.calls()).filter((c) => c.cmd === 'rating_moment').length;
    // Time moves only when the test moves it.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    // A local-model job that works until the fake lets it answer.
    await fakes.control('/ollama/hold', { path: '/v1/chat/completions' });
    const id = (await host.invoke('enqueue_link', { url: 'https://youtu.be/AbCdEfGhI_0', provider: 'ollama', model: 'gemma4:e4b' })).id;
    await host.waitRow(id, ['working']);
    const seen = async (/** @type {string} */ state) => {
      await page.clock.runFor(1000);
      return (await page.locator(`#queue .item.${state}`).count()) === 1;
    };
    await until(() => seen('working'), 'the page to see the job working');
    await fakes.control('/ollama/release', {});
    await host.waitRow(id, ['done']);
    const start = await ratings();
    await until(() => seen('done'), 'the page to see the queue idle');
    await page.keyboard.press('Shift');
    await page.clock.runFor(2000);
    await page.mouse.click(5, 660);
    await page.clock.runFor(2900);
    assert.equal(await ratings(), start);
    await page.clock.runFor(200);
    await until(async () => (await ratings()) === start + 1, 'rating_moment');
    await page.clock.runFor(10000);
    assert.equal(await ratings(), start + 1);
    await p.close();
  });
});
