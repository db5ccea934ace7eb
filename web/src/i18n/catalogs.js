// The four message catalogs, the same files the back end embeds. The page's
// build bundles each one as its JSON text (cmake/web.cmake loads .json files
// as text), parsed here: the engine parses JSON many times faster than it
// compiles and runs the same texts written as script, at every start.
import ar from '../../../src/config/i18n/ar.json';
import en from '../../../src/config/i18n/en.json';
import es from '../../../src/config/i18n/es.json';
import fr from '../../../src/config/i18n/fr.json';

/** @param {unknown} json a catalog's JSON text @returns {Record<string, string>} */
const parse = (json) => JSON.parse(/** @type {string} */ (json));

/** @type {Record<string, Record<string, string>>} */
export const catalogs = { ar: parse(ar), en: parse(en), es: parse(es), fr: parse(fr) };
