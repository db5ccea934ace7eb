// The four message catalogs, the same files the back end embeds.
import ar from '../../../src/config/i18n/ar.json';
import en from '../../../src/config/i18n/en.json';
import es from '../../../src/config/i18n/es.json';
import fr from '../../../src/config/i18n/fr.json';

/** @type {Record<string, Record<string, string>>} */
export const catalogs = { ar, en, es, fr };
