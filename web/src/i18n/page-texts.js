// The page's one set of catalog texts and its current language.
import { catalogs } from './catalogs.js';
import { Texts } from './text.js';

export const texts = new Texts(catalogs);

/** @param {string} key @param {import('./text.js').Vars} [vars] */
export const translate = (key, vars) => texts.translate(key, vars);
/** @param {string} key @param {number} count @param {import('./text.js').Vars} [vars] */
export const plural = (key, count, vars) => texts.plural(key, count, vars);
/** @param {unknown} text */
export const renderText = (text) => texts.renderText(text);
/** @param {unknown} failure */
export const errorText = (failure) => texts.errorText(failure);
