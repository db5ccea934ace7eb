import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { languageEntries, languageOrder, resolveLanguage, systemLanguage } from '../../src/i18n/language.js';

const codes = ['ar', 'en', 'es', 'fr'];

describe('language resolution', () => {
  const cases = [
    { name: 'Canadian French then English gives French', system: ['fr-CA', 'en-US'], want: 'fr' },
    { name: 'Brazilian Portuguese alone gives English', system: ['pt-BR'], want: 'en' },
    { name: 'upper-case tags are lower-cased', system: ['AR-EG'], want: 'ar' },
    { name: 'an empty system list uses the web view languages', system: [], view: ['es-MX'], want: 'es' },
    { name: 'then the web view language', system: [], view: [], one: 'ar', want: 'ar' },
  ];
  for (const c of cases) {
    test(c.name, () => assert.equal(systemLanguage(codes, c.system, c.view ?? [], c.one ?? 'en'), c.want));
  }
  test('a stored catalog code wins; German or blank follows the system', () => {
    assert.equal(resolveLanguage(' FR ', codes, 'en'), 'fr');
    assert.equal(resolveLanguage('de', codes, 'es'), 'es');
    assert.equal(resolveLanguage('', codes, 'ar'), 'ar');
  });
});

describe('language lists', () => {
  test('en, ar, es, fr first, then any other code alphabetically', () => {
    assert.deepEqual(languageOrder(['fr', 'zz', 'de', 'es', 'en', 'ar']), ['en', 'ar', 'es', 'fr', 'de', 'zz']);
  });
  test('a stored choice without a catalog checks the follow-system entry', () => {
    const entries = languageEntries(codes, 'de', (c) => c.toUpperCase(), 'Follow system (Français)');
    assert.deepEqual(entries.map((e) => [e.code, e.checked]), [['', true], ['en', false], ['ar', false], ['es', false], ['fr', false]]);
    assert.equal(entries[0].label, 'Follow system (Français)');
    assert.equal(entries[0].lang, null);
    assert.equal(entries[2].lang, 'ar');
    assert.equal(languageEntries(codes, 'es', (c) => c, '').find((e) => e.checked)?.code, 'es');
  });
});
