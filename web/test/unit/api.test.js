// The page's calls held against the back end: every name the page sends is
// one that the headless host (the same command table and plugins as the
// window) serves, as `korvanel-headless --list-commands` prints them. A
// renamed or removed command fails here instead of at a user's click.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as api from '../../src/api.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const SRC = path.join(here, '../../src');
const BUILD = path.resolve(process.env.KORVANEL_BUILD_DIR ?? path.join(here, '../../../build'));
const HEADLESS = path.join(BUILD, 'tools/headless/korvanel-headless');

/** @type {Map<string, string> | null} */
let listed = null;

/** Name to where it runs ("main", "runtime", or "plugin" for a plugin command). */
function served() {
  if (listed) return listed;
  let out;
  try {
    out = execFileSync(HEADLESS, ['--list-commands'], { encoding: 'utf8', timeout: 20000 });
  } catch (e) {
    throw new Error(`cannot list the back end's commands with ${HEADLESS} (build first, or set KORVANEL_BUILD_DIR): ${e}`);
  }
  listed = new Map(out.trim().split('\n').map((line) => /** @type {[string, string]} */ (line.split(' '))));
  return listed;
}

const g = /** @type {any} */ (globalThis);
after(() => {
  delete g.__KORVANEL__;
});

/** Every call each function of the API module sends, by the function's name. */
async function namesCalled() {
  /** @type {string[]} */
  let posted = [];
  g.__KORVANEL__ = {
    /** @param {{cmd: string}} message */
    post: async (message) => {
      posted.push(message.cmd);
      return '{"ok":null}';
    },
    receive: () => {},
  };
  /** @type {Record<string, string[]>} */
  const calls = {};
  for (const [name, fn] of Object.entries(api)) {
    posted = [];
    await /** @type {(...args: unknown[]) => Promise<unknown>} */ (fn)();
    calls[name] = posted;
  }
  return calls;
}

test('every function of the API module calls one name that the back end serves', async () => {
  const table = served();
  assert.ok(table.size > 40, `too few names listed: ${[...table.keys()]}`);
  for (const where of table.values()) assert.match(where, /^(main|runtime|plugin)$/);
  const calls = await namesCalled();
  for (const [fn, names] of Object.entries(calls)) {
    assert.equal(names.length, 1, `${fn} calls ${names.join(', ') || 'nothing'}`);
    assert.ok(table.has(names[0]), `${fn} calls ${names[0]}, which the back end does not serve`);
  }
  // Plugin commands are named as such, the table's commands are not.
  for (const [fn, [name]] of Object.entries(calls)) {
    assert.equal(table.get(name) === 'plugin', name.startsWith('plugin:'), `${fn}: ${name} is ${table.get(name)}`);
  }
});

test('the update controls, which keep their own calls, call only names the back end serves', () => {
  const table = served();
  const update = readFileSync(path.join(SRC, 'update.js'), 'utf8');
  const names = [...update.matchAll(/invoke\('([^']+)'/g)].map((m) => m[1]);
  assert.ok(names.length > 0);
  for (const name of names) assert.ok(table.has(name), `update.js calls ${name}, which the back end does not serve`);
});
