// The page's modules as layers: the seam has one caller, no module imports,
// however indirectly, a module that imports it, and the same holds of the
// folders they stand in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SRC = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../src');

/** Every script of the page to the scripts it imports, by their paths under src/. */
function importGraph() {
  /** @param {string} dir @returns {string[]} */
  const scripts = (dir) => readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    return e.isDirectory() ? scripts(p) : p.endsWith('.js') ? [p] : [];
  });
  /** @type {Map<string, string[]>} */
  const graph = new Map();
  for (const file of scripts(SRC)) {
    const text = readFileSync(file, 'utf8');
    const imported = [...text.matchAll(/^import\s[^'"]*?from\s+'(\.[^']+\.js)'/gms)]
      .map((m) => path.relative(SRC, path.join(path.dirname(file), m[1])));
    graph.set(path.relative(SRC, file), imported);
  }
  return graph;
}

test('only the API module, and the separately served update controls, import the seam', () => {
  const callers = [...importGraph()].filter(([, imported]) => imported.includes('seam.js')).map(([file]) => file);
  assert.deepEqual(callers.sort(), ['api.js', 'update.js']);
});

/**
 * Fails on a circle in `graph`, naming it.
 * @param {Map<string, string[]>} graph
 */
function assertNoCircle(graph) {
  /** @type {Map<string, 'open' | 'done'>} */
  const seen = new Map();
  /** @param {string} file @param {string[]} trail */
  const visit = (file, trail) => {
    if (seen.get(file) === 'done') return;
    assert.notEqual(seen.get(file), 'open', `import circle: ${[...trail.slice(trail.indexOf(file)), file].join(' -> ')}`);
    seen.set(file, 'open');
    for (const next of graph.get(file) ?? []) visit(next, [...trail, file]);
    seen.set(file, 'done');
  };
  for (const file of graph.keys()) visit(file, []);
}

test('no import circle: each module stands above every module it imports', () => {
  const graph = importGraph();
  assert.ok(graph.get('main.js')?.includes('api.js'), 'the graph reads the imports');
  assertNoCircle(graph);
});

// A folder (or a script beside main.js) is one floor: what a lower one needs
// of a higher one is handed to it when main.js wires the page.
test('no folder imports, however indirectly, a folder that imports it', () => {
  const unit = (/** @type {string} */ file) => file.split(path.sep)[0];
  /** @type {Map<string, string[]>} */
  const folders = new Map();
  for (const [file, imported] of importGraph()) {
    const from = unit(file);
    const to = imported.map(unit).filter((u) => u !== from);
    folders.set(from, [...new Set([...(folders.get(from) ?? []), ...to])]);
  }
  assert.ok(folders.get('queue')?.includes('frame'), 'the graph reads the folders');
  assertNoCircle(folders);
});
