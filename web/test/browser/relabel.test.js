// Every text on screen follows a change of language. The page is filled first
// (rows of every kind, search hits, the already-filed cards, an open key box,
// open disclosures), then switched through the four languages; on every tab
// and panel each visible text, tooltip, placeholder and option is held
// against the catalogs: a text that one of the other languages' catalog
// gives, and the current language's does not, was set once and never drawn
// again.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { catalogs } from '../unit/catalogs.js';
import { ranBusy } from './tab-kit.js';
import { launchBrowser, openPage, pickLanguage, shot, startFakes, startHost, until, watch, writeFile } from './harness.js';

/** @type {import('./harness.js').Fakes} */ let fakes;
/** @type {import('./harness.js').Host} */ let host;
/** @type {import('playwright-core').Browser} */ let browser;

const CHAPTERED = watch('AbCdEfGhI_1');
const DISTILLED = watch('AbCdEfGhI_2');
const CHAT = '/v1/chat/completions';

before(async () => {
  fakes = await startFakes();
  host = await startHost(fakes);
  browser = await launchBrowser();
  const notes = await host.chooseFolder();
  await host.invoke('set_key', { provider: 'openai', key: 'sk-test' });
  await host.invoke('grant_ai_consent', { provider: 'openai' });
  // A captions note, a distilled note whose points miss their source words,
  // a row the provider refused, and a caption file's note.
  await host.waitRow((await host.invoke('enqueue_captions', { url: CHAPTERED })).id, ['done']);
  await host.waitRow((await host.invoke('enqueue_link', { url: DISTILLED, provider: 'openai', model: 'gpt-test' })).id, ['done']);
  await fakes.control('/providers/answer', { path: CHAT, status: 401, body: JSON.stringify({ error: { message: 'Incorrect API key provided' } }) });
  await host.waitRow((await host.invoke('enqueue_link', { url: watch('AbCdEfGhI_3'), provider: 'openai', model: 'gpt-test' })).id, ['failed']);
  await host.invoke('file_transcript', { name: 'Harbour walk.srt', text: '1\n00:00:01,000 --> 00:00:02,000\nAlong the harbour\n' });
  writeFile(notes, 'lighthouse.md', '---\nsource: https://www.youtube.com/watch?v=LiGhThOuSe1\ntool: Korvanel\nmode: captions\n---\n\n'
    + '[0:42](https://www.youtube.com/watch?v=LiGhThOuSe1&t=42s) The lighthouse keeper knew every light.\n');
});
after(async () => {
  await browser?.close();
  host?.stop();
  fakes?.stop();
});

const space = (/** @type {string} */ s) => s.replace(/\s+/g, ' ').trim();
const escape = (/** @type {string} */ s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * A catalog text as a pattern of what it shows filled in: its placeholders
 * stand for any text. Texts with fewer than four letters of their own
 * ("{n}s", "{provider}, {model}") would match what any value shows, so they
 * give none; nor do the languages' own names, which every language lists.
 * @param {string} key
 * @param {string} text
 */
function pattern(key, text) {
  if (key.startsWith('meta.')) return null;
  const parts = space(text).split(/\{[A-Za-z0-9_]+\}/);
  if ((parts.join('').match(/\p{L}/gu) ?? []).length < 4) return null;
  return new RegExp(`^${parts.map(escape).join('[\\s\\S]*?')}$`, 'iu');
}

/** Per language, the patterns of what it shows: its own texts, English where it has none. */
const shown = Object.fromEntries(Object.keys(catalogs).map((lang) => {
  const merged = { ...catalogs.en, ...catalogs[lang] };
  return [lang, Object.entries(merged).map(([k, t]) => pattern(k, t)).filter((p) => p !== null)];
}));
/** Per language, the patterns of its own catalog alone. */
const own = Object.fromEntries(Object.entries(catalogs).map(([lang, cat]) => [lang,
  Object.entries(cat).flatMap(([key, t]) => {
    const re = pattern(key, t);
    return re ? [{ key, re }] : [];
  })]));

/**
 * The texts a user sees now: text of every rendered element, and the
 * tooltips, placeholders, accessible names and select options of those.
 * @param {import('playwright-core').Page} page
 * @returns {Promise<{where: string, text: string}[]>}
 */
const visibleTexts = (page) => page.evaluate(() => {
  /** @type {{where: string, text: string}[]} */
  const out = [];
  /** @param {Element} e */
  const name = (e) => `${e.tagName.toLowerCase()}${e.id ? `#${e.id}` : ''}${e.className && typeof e.className === 'string' ? `.${e.className.trim().split(/\s+/).join('.')}` : ''}`;
  const seen = (/** @type {Element} */ e) => e.checkVisibility({ visibilityProperty: true, opacityProperty: true });
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const parent = n.parentElement;
    if (!parent || !n.textContent?.trim() || parent.closest('script, style') || !seen(parent)) continue;
    out.push({ where: name(parent), text: n.textContent });
  }
  for (const e of document.querySelectorAll('[title], [placeholder], [aria-label]')) {
    if (!seen(e)) continue;
    for (const attr of ['title', 'placeholder', 'aria-label']) {
      for (const line of (e.getAttribute(attr) ?? '').split('\n')) if (line.trim()) out.push({ where: `${name(e)}[${attr}]`, text: line });
    }
  }
  for (const o of document.querySelectorAll('select option')) {
    if (o.parentElement && seen(o.closest('select') ?? o)) out.push({ where: `${name(/** @type {Element} */ (o.closest('select')))} option`, text: o.textContent ?? '' });
  }
  return out;
});

/**
 * The texts among `texts` that another language's catalog gives and the
 * current one's does not.
 * @param {string} lang
 * @param {{where: string, text: string}[]} texts
 */
function stale(lang, texts) {
  const out = [];
  for (const { where, text } of texts) {
    const t = space(text);
    if (shown[lang].some((re) => re.test(t))) continue;
    for (const other of Object.keys(catalogs).filter((l) => l !== lang)) {
      const hit = own[other].find((p) => p.re.test(t));
      if (hit) {
        out.push(`${where}: "${t}" is ${other} ${hit.key}`);
        break;
      }
    }
  }
  return out;
}

/** The tabs and panels, each with what shows it. */
const PANELS = [
  ...['captions', 'distill', 'history', 'fetcher', 'keys'].map((tab) => ({ name: tab, show: `.tab[data-tab="${tab}"]` })),
  { name: 'settings', show: '#settings-toggle' },
  { name: 'help', show: '#help-toggle' },
];

test('after each change of language, no text on any tab or panel is left in the language before', async () => {
  const p = await openPage(browser, host, { width: 900, height: 1400 });
  const { page } = p;

  // What each tab shows when it has content.
  await page.fill('#captions-input', CHAPTERED);
  await page.press('#captions-input', 'Enter');
  await until(() => page.locator('#filed-card-captions').isVisible(), 'the captions already-filed card');
  await page.click('.tab[data-tab="distill"]');
  await until(async () => !(await page.locator('#model').isDisabled()), 'the model list');
  await page.fill('#link-input', DISTILLED);
  await page.click('#distill-btn');
  await until(() => page.locator('#filed-card-distill').isVisible(), 'the distill already-filed card');
  await page.click('.tab[data-tab="history"]');
  await page.fill('#search-input', 'lighthouse');
  await page.press('#search-input', 'Enter');
  await ranBusy(page, '#search-btn');
  assert.equal(await page.locator('#search-hits button.hit-open').count(), 1);
  await page.locator('#history button.show-rest').first().click();
  await page.locator('#history .fail-details summary').first().click();
  await page.click('.tab[data-tab="keys"]');
  await until(() => page.locator('#keys li.key-row').count(), 'the key rows');
  await page.locator('#keys li.key-row[data-provider="groq"] .item-actions button').first().click();
  await page.locator('#keys .key-edit button').click();
  await until(async () => (await page.locator('#keys .key-edit + p').innerText()) !== '', 'the refusal of a blank key');
  await page.click('#help-toggle');
  await page.evaluate(() => {
    for (const d of document.querySelectorAll('#help details')) /** @type {HTMLDetailsElement} */ (d).open = true;
  });
  await page.click('#fb-open-feedback');
  await page.fill('#fb-text', 'Thanks for the notes.');
  await page.click('#fb-send');
  await until(async () => (await page.innerText('#fb-msg')) !== '', 'the feedback line');

  for (const lang of ['ar', 'es', 'fr', 'en']) {
    await pickLanguage(page, lang);
    assert.equal(await page.getAttribute('html', 'lang'), lang);
    /** @type {string[]} */
    const found = [];
    for (const panel of PANELS) {
      await page.click(panel.show);
      await until(async () => !(await page.locator(`section.panel[data-panel="${panel.name}"]`).isHidden()), `the ${panel.name} panel`);
      found.push(...stale(lang, await visibleTexts(page)));
    }
    assert.deepEqual([...new Set(found)], [], `in ${lang}`);
  }
  // The content was there all along.
  await page.click('.tab[data-tab="history"]');
  assert.equal(await page.locator('#search-hits button.hit-open').innerText(), 'Open at this moment');
  assert.equal(await page.locator('#history ul.missed').first().isVisible(), true);
  await page.click('.tab[data-tab="captions"]');
  assert.match(await page.locator('#filed-card-captions .filed-title').innerText(), /^Already filed: .+\.md$/);
  await shot(page, 'relabel-en-light');
  assert.deepEqual(p.errors, []);
  await p.close();
});
