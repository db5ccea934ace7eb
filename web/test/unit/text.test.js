import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { catalogs, keyed, textsIn } from './catalogs.js';

const FSI = '\u2068';
const PDI = '\u2069';

describe('renderText', () => {
  const t = textsIn('en');
  const cases = [
    ['no text', undefined, ''],
    ['plain text', 'hello', 'hello'],
    ['marker with bad JSON, shown as is', '\uE000{"k":', '\uE000{"k":'],
    ['"k" that is a number, shown as is', '\uE000{"k":5}', '\uE000{"k":5}'],
    ['marker with JSON that is not an object', '\uE000"x"', '\uE000"x"'],
    ['a key alone', keyed('err.lib.nothing_to_queue'), 'nothing to queue'],
    ['variables filled', keyed('drop.reading', { name: 'a.srt' }), 'Reading a.srt...'],
    ['a keyed variable rendered inside', keyed('err.lib.bridge_task', { error: keyed('err.bridge.no_answer') }), 'bridge task failed: the browser extension did not answer in time'],
    ['a key in no catalog shows as the key', keyed('no.such.key', { x: '1' }), 'no.such.key'],
  ];
  for (const [name, input, want] of cases) test(String(name), () => assert.equal(t.renderText(input), want));
});

describe('translate', () => {
  const own = { en: { 'only.en': 'English {x}', 'both': 'B {name} {missing}', 'meta.dir': 'ltr' }, ar: { 'both': 'ب {name}', 'meta.dir': 'rtl' }, fr: { 'meta.dir': 'ltr' } };
  test('a key only English has shows in English in every language', () => {
    for (const lang of ['ar', 'fr', 'en']) assert.equal(textsIn(lang, own).translate('only.en'), 'English {x}');
  });
  test('a key in no catalog is the key, nothing filled', () => {
    assert.equal(textsIn('fr', own).translate('nope', { x: 1 }), 'nope');
  });
  test('a placeholder without a variable stays as written', () => {
    assert.equal(textsIn('en', own).translate('both', { name: 'N' }), 'B N {missing}');
  });
  test('filled values are isolated in a right-to-left language only', () => {
    assert.equal(textsIn('ar', own).translate('both', { name: 'N' }), `ب ${FSI}N${PDI}`);
    assert.equal(textsIn('en', own).translate('both', { name: 'N' }), 'B N {missing}');
    assert.equal(textsIn('ar').translate('drop.reading', { name: 'a.srt' }).includes(`${FSI}a.srt${PDI}`), true);
    assert.equal(textsIn('fr').translate('drop.reading', { name: 'a.srt' }).includes(FSI), false);
  });
  test('an unknown language falls back to English', () => {
    const t = textsIn('de');
    assert.equal(t.lang, 'en');
    assert.equal(t.translate('tab.history'), 'History');
  });
});

describe('plural', () => {
  // CLDR categories of 0-11 and 100, per language.
  const expected = {
    en: ['other', 'one', 'other', 'other', 'other', 'other', 'other', 'other', 'other', 'other', 'other', 'other'],
    es: ['other', 'one', 'other', 'other', 'other', 'other', 'other', 'other', 'other', 'other', 'other', 'other'],
    fr: ['one', 'one', 'other', 'other', 'other', 'other', 'other', 'other', 'other', 'other', 'other', 'other'],
    ar: ['zero', 'one', 'two', 'few', 'few', 'few', 'few', 'few', 'few', 'few', 'few', 'many'],
  };
  const hundred = { en: 'other', es: 'other', fr: 'other', ar: 'other' };
  for (const [lang, cats] of Object.entries(expected)) {
    test(`${lang}: the count picks its category's text`, () => {
      const t = textsIn(lang);
      const counts = [...cats.keys(), 100];
      for (const n of counts) {
        const cat = n === 100 ? hundred[/** @type {'en'} */ (lang)] : cats[n];
        const own = catalogs[lang][`status.failed.${cat}`];
        const want = (own ?? catalogs[lang]['status.failed.other']).replace('{n}', t.rtl ? `\u2068${n}\u2069` : String(n)).replace('{reason}', t.rtl ? '\u2068r\u2069' : 'r');
        assert.equal(t.plural('status.failed', n, { reason: 'r' }), want, `${lang} ${n} (${cat})`);
      }
    });
  }
  test('3 takes the few text in Arabic and the other text elsewhere', () => {
    assert.equal(textsIn('ar').plural('status.failed', 3, { reason: 'r' }).startsWith(catalogs.ar['status.failed.few'].slice(0, 5)), true);
    assert.equal(textsIn('en').plural('status.failed', 3, { reason: 'r' }), 'failed after 3 tries: r');
  });
  test('a missing category falls back to the key\'s other text, then to the key', () => {
    const own = { en: { 'k.other': '{n} things' }, ar: { 'meta.dir': 'rtl' } };
    assert.equal(textsIn('ar', own).plural('k', 2), `${FSI}2${PDI} things`);
    assert.equal(textsIn('en', own).plural('none', 1), 'none');
  });
  test('one rules object per language, made once', () => {
    const t = textsIn('fr');
    t.plural('status.failed', 1);
    const first = t.pluralRules.get('fr');
    t.plural('status.failed', 2);
    assert.equal(t.pluralRules.get('fr'), first);
  });
});
