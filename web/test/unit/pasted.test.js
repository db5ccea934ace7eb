import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { looksLikeTranscript } from '../../src/tabs/pasted.js';

/** @param {number} n */
const words = (n) => Array.from({ length: n }, (_, i) => `word${i}`).join(' ');

describe('looksLikeTranscript', () => {
  const cases = [
    ['twenty words', words(20), true],
    ['nineteen words', words(19), false],
    ['twenty words split by tabs, line breaks and no-break spaces', words(20).split(' ').join(' \t\n\u00a0'), true],
    ['an http link anywhere', `${words(30)} see HTTP://example.com/x ${words(5)}`, false],
    ['an https link anywhere', `${words(30)} https://example.com`, false],
    ['the video site named', `${words(30)} as said on YouTube`, false],
    ['the short host named', `${words(30)} YOUTU.BE/abc`, false],
    ['a bare video id', 'AbCdEfGhI_9', false],
    ['an empty text', '', false],
  ];
  for (const [name, text, want] of cases) test(String(name), () => assert.equal(looksLikeTranscript(String(text)), want));
});
