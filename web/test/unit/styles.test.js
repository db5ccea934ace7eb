// What the style sheets may ask of the window's engine.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const STYLES = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../src/styles');

/** Every declaration of the sheets, with the selector of its rule and its sheet. */
function declarations() {
  return readdirSync(STYLES).filter((f) => f.endsWith('.css')).flatMap((sheet) => {
    const text = readFileSync(path.join(STYLES, sheet), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
    // Innermost blocks only: a rule inside @media reads with its own selector.
    return [...text.matchAll(/([^{}]+)\{([^{}]*)\}/g)].flatMap(([, selector, body]) =>
      body.split(';').map((d) => d.trim()).filter(Boolean).map((d) => {
        const colon = d.indexOf(':');
        return { sheet, selector: selector.trim(), name: d.slice(0, colon).trim(), value: d.slice(colon + 1).trim() };
      }));
  });
}

/** The blur radius of each layer of a shadow (0 where it gives none). @param {string} value */
function blurs(value) {
  const layers = value.split(/,(?![^(]*\))/);
  return layers.map((layer) => {
    const lengths = layer.replace(/\w+\([^)]*\)/g, ' ').trim().split(/\s+/).filter((t) => /^-?[\d.]/.test(t));
    return lengths.length >= 3 ? parseFloat(lengths[2]) : 0;
  });
}

// The engine draws a blurred shadow through a layer as large as the area it
// repaints: with one on every row and button, a frame that repaints the view
// (a tab pressed, History scrolled) took over 100 ms. The two overlays stand
// alone over the page and keep their depth.
test('shadows are sharp, but on the overlays that stand alone', () => {
  const OVERLAYS = ['.globe-menu', '.tour'];
  const shadows = declarations().filter((d) => d.name === 'box-shadow' || d.name === '--shadow');
  assert.ok(shadows.some((d) => d.name === '--shadow'), 'the sheets are read');
  assert.deepEqual(blurs('0 0 0 3px color-mix(in srgb, red 35%, transparent), 0 6px 20px rgb(0 0 0 / 14%)'), [0, 20]);
  const blurred = shadows
    .filter((d) => !OVERLAYS.includes(d.selector) && blurs(d.value).some((b) => b > 0))
    .map((d) => `${d.sheet}: ${d.selector} { ${d.name}: ${d.value} }`);
  assert.deepEqual(blurred, []);
});
