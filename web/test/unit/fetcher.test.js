import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { agoText, bridgeLine } from '../../src/tabs/bridge-line.js';
import { textsIn } from './catalogs.js';

const en = textsIn('en');

describe('agoText', () => {
  for (const [seconds, text] of /** @type {[number, string][]} */ ([
    [0, '0s'], [89, '89s'], [90, '2 min'], [149, '2 min'], [150, '3 min'], [209, '3 min'], [210, '4 min'], [3600, '60 min'],
  ])) {
    test(`${seconds} s reads "${text}"`, () => assert.equal(agoText(en, seconds), text));
  }
});

describe('bridgeLine', () => {
  const status = { listening: true, port: 47802, pairing_code: 'c0de', extension_connected: false, seconds_since_poll: null };
  /** @type {[string, object, string, RegExp][]} */
  const cases = [
    ['no bridge', { ...status, listening: false, port: 0, pairing_code: '' }, 'err', /^Not listening: every port from 47800 to 47809 was busy\./],
    ['connected wins over an old poll time', { ...status, extension_connected: true, seconds_since_poll: 12 }, 'ok', /^Extension connected on port 47802\.$/],
    ['never polled', status, 'info', /^Listening on port 47802\. No extension has checked in yet\.$/],
    ['stopped polling', { ...status, seconds_since_poll: 70 }, 'err', /^Listening on port 47802\. An extension was checking in and stopped 70s ago\./],
    ['stopped long ago', { ...status, seconds_since_poll: 3600 }, 'err', /stopped 60 min ago\./],
  ];
  for (const [name, s, kind, text] of cases) {
    test(name, () => {
      const line = bridgeLine(en, /** @type {any} */ (s));
      assert.equal(line.kind, kind);
      assert.match(line.text, text);
    });
  }
  test('in Arabic the port and the elapsed time are isolated, the port a plain number', () => {
    const line = bridgeLine(textsIn('ar'), { ...status, seconds_since_poll: 95 });
    assert.ok(line.text.includes('\u206847802\u2069'), line.text);
    assert.ok(line.text.includes('\u2068\u20682\u2069'), line.text);
  });
});
