import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { REASON_MAX, failureReason, textIn, updateTexts } from '../../src/update/texts.js';

const HOST = 'updates.example.org';
const texts = updateTexts(HOST);
const KEYS = Object.keys(texts.en);

describe('update texts', () => {
  test('every language has the eight keys, with the placeholders of English and the host where English names it', () => {
    assert.equal(KEYS.length, 8);
    const marks = (/** @type {string} */ s) => [(s.match(/\{\w+\}/g) ?? []).sort().join(), s.includes(HOST)];
    for (const lang of ['ar', 'es', 'fr']) {
      assert.deepEqual(Object.keys(texts[lang]).sort(), [...KEYS].sort(), lang);
      for (const key of KEYS) assert.deepEqual(marks(texts[lang][key]), marks(texts.en[key]), `${lang} ${key}`);
    }
    assert.deepEqual(KEYS.filter((k) => texts.en[k].includes(HOST)), ['update.checking', 'update.failed', 'update.install_failed']);
    assert.equal(texts.en['update.checking'], `Asking ${HOST} for a newer version...`);
  });

  test('the language is the code\'s first two letters in any case; others get English', () => {
    const cases = [
      ['ES', 'Buscar actualizaciones'],
      ['es', 'Buscar actualizaciones'],
      ['fr-CA', 'Rechercher des mises à jour'],
      ['ar', 'التحقق من وجود تحديثات'],
      ['pt', 'Check for updates'],
      ['', 'Check for updates'],
      ['pt-BR', 'Check for updates'],
    ];
    for (const [lang, want] of cases) assert.equal(textIn(texts, lang, 'update.check'), want, lang);
  });

  test('a key missing from a language\'s table is shown in English', () => {
    const partial = { ...texts, fr: { ...texts.fr, 'update.none': undefined } };
    assert.equal(textIn(/** @type {any} */ (partial), 'fr', 'update.none'), 'This is the newest version of Korvanel.');
  });

  test('version and reason fill their first place as given, with no marks around them', () => {
    assert.equal(textIn(texts, 'en', 'update.ready', '0.6.0'), 'Korvanel 0.6.0 is ready to install.');
    assert.equal(textIn(texts, 'ar', 'update.ready', '0.6.0'), 'Korvanel 0.6.0 جاهز للتثبيت.');
    assert.equal(textIn(texts, 'en', 'update.install_failed', '0.6.0', 'the signature does not match $& {version}'),
      `Korvanel 0.6.0 could not be installed: the signature does not match $& {version}. Download it from ${HOST} instead.`);
    assert.equal(textIn(texts, 'en', 'update.install_failed'), `Korvanel  could not be installed: . Download it from ${HOST} instead.`);
    const twice = { en: { ...texts.en, 'update.ready': '{version} {version} {reason} {reason}' } };
    assert.equal(textIn(twice, 'en', 'update.ready', '{reason}', 'R'), '{reason} {version} R {reason}');
  });
});

describe('failureReason', () => {
  const long = (/** @type {number} */ n) => 'x'.repeat(n);
  const cases = [
    ['an error\'s message', new Error('the update site answered 503'), 'the update site answered 503'],
    ['a text as it is', 'no update is held under number 4', 'no update is held under number 4'],
    ['other values as JSON', { code: 5, why: 'no' }, '{"code":5,"why":"no"}'],
    ['null as JSON', null, 'null'],
    ['tabs and line breaks squashed to single spaces, ends trimmed', ' could not\tverify\r\n\n the  package \u00a0\u2028', 'could not verify the package'],
    ['an error without text', new Error(''), 'unknown error'],
    ['an empty text', '', 'unknown error'],
    ['white space alone', ' \n\t ', 'unknown error'],
    ['nothing at all', undefined, 'unknown error'],
    ['160 code units shown whole', long(160), long(160)],
    ['161 cut to 157 and "..."', long(161), long(157) + '...'],
    ['cut after squashing, not before', `${long(100)}\n\n\n\n${long(59)}`, `${long(100)} ${long(59)}`],
    ['a character of two code units is not split at the cut', long(156) + '😀' + long(10), long(156) + '...'],
  ];
  for (const [name, error, want] of cases) {
    test(String(name), () => {
      const got = failureReason(error);
      assert.equal(got, want);
      assert.ok(got.length <= REASON_MAX);
    });
  }
});
