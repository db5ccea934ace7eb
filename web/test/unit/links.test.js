import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { isCaptionFileName, linkInText } from '../../src/intake/links.js';

describe('linkInText', () => {
  const cases = [
    ['a URI list with a comment line', '# from the browser\r\nhttps://youtu.be/abc\r\n', 'https://youtu.be/abc'],
    ['a link inside text, up to white space', 'see HTTP://Example.com/x?y=1 now', 'HTTP://Example.com/x?y=1'],
    ['the first link wins', 'a\nhttp://one.test b https://two.test', 'http://one.test'],
    ['a comment line holding a link is skipped', '#https://skipped.test\nplain', null],
    ['no link', 'ftp://x.test and www.y.test', null],
    ['leading blanks are trimmed before the comment test', '   # https://c.test', null],
  ];
  for (const [name, text, want] of cases) test(String(name), () => assert.equal(linkInText(String(text)), want));
});

test('caption file names by extension, any letter case', () => {
  assert.deepEqual(['a.SRT', 'b.Vtt', 'c.txt', 'd.png', 'e.srt.png', 'vtt'].map(isCaptionFileName), [true, true, true, false, false, false]);
});
