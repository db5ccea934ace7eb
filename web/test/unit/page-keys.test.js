// Every catalog key the page names in its markup or scripts is in English.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { catalogs } from './catalogs.js';

const web = path.join(path.dirname(fileURLToPath(import.meta.url)), '../..');

/** @param {string} dir @returns {string[]} */
function files(dir) {
  return readdirSync(dir).flatMap((n) => {
    const p = path.join(dir, n);
    return statSync(p).isDirectory() ? files(p) : p.endsWith('.js') ? [p] : [];
  });
}

test('keys of the markup and the scripts exist in English', () => {
  const en = catalogs.en;
  const missing = [];
  const html = readFileSync(path.join(web, 'index.html'), 'utf8');
  for (const m of html.matchAll(/data-i18n(?:-[a-z-]+)?="([^"]+)"/g)) if (!(m[1] in en)) missing.push(`index.html: ${m[1]}`);
  for (const f of files(path.join(web, 'src'))) {
    const src = readFileSync(f, 'utf8');
    for (const m of src.matchAll(/(?:translate|plural|rekey\([^,]+,)\s*\(?\s*'([a-z0-9_]+(?:\.[a-z0-9_]+)+)'/g)) {
      const key = m[1];
      if (!(key in en) && !(`${key}.other` in en)) missing.push(`${path.relative(web, f)}: ${key}`);
    }
    for (const m of src.matchAll(/'([a-z0-9_]+\.[a-z0-9_.]+)'/g)) {
      if (/^(err|status|row|drop|filed|time|language|twin|tray|keys|list|distill)\./.test(m[1]) && !(m[1] in en) && !(`${m[1]}.other` in en)) missing.push(`${path.relative(web, f)}: ${m[1]}`);
    }
  }
  assert.deepEqual(missing, []);
});
