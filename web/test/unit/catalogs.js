// The four catalogs as the page bundles them, read from the source tree.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Texts } from '../../src/i18n/text.js';

const dir = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../../src/config/i18n');

/** @type {Record<string, Record<string, string>>} */
export const catalogs = Object.fromEntries(
  ['ar', 'en', 'es', 'fr'].map((c) => [c, JSON.parse(readFileSync(path.join(dir, `${c}.json`), 'utf8'))]),
);

/** Texts over the real catalogs, or over `own` when given, in `lang`. @param {string} lang @param {Record<string, Record<string, string>>} [own] */
export function textsIn(lang, own) {
  const t = new Texts(own ?? catalogs);
  t.setLanguage(lang);
  return t;
}

/** A keyed message's text form. @param {string} k @param {Record<string, unknown>} [v] */
export function keyed(k, v) {
  return '\uE000' + JSON.stringify(v ? { k, v } : { k });
}
