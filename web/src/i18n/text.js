// Keyed messages and catalog texts, free of the DOM so that they can be
// checked without a browser. One `Texts` object holds the catalogs and the
// current language; the page makes one (i18n/page-texts.js), tests make their own.

/** A catalog: catalog key to text. @typedef {Record<string, string>} Catalog */
/** Variables of a catalog text. @typedef {Record<string, unknown>} Vars */

/** The first character of a keyed message's text form. */
export const KEY_MARK = '\uE000';
const FSI = '\u2068';
const PDI = '\u2069';
const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/**
 * The key and variables of a keyed message's text form, or null when the text
 * is not one (no marker, JSON that does not parse, or "k" that is not text).
 * @param {unknown} text
 * @returns {{k: string, v: Record<string, unknown>} | null}
 */
export function parseKeyed(text) {
  if (typeof text !== 'string' || !text.startsWith(KEY_MARK)) return null;
  let msg;
  try {
    msg = JSON.parse(text.slice(KEY_MARK.length));
  } catch {
    return null;
  }
  if (msg === null || typeof msg !== 'object' || typeof msg.k !== 'string') return null;
  const v = msg.v !== null && typeof msg.v === 'object' ? msg.v : {};
  return { k: msg.k, v };
}

/** @param {unknown} value */
function asText(value) {
  if (typeof value === 'string') return value;
  if (value === undefined || value === null) return '';
  return typeof value === 'object' ? JSON.stringify(value) : String(value);
}

/** @param {Vars} vars @param {string} name */
function hasVar(vars, name) {
  return Object.prototype.hasOwnProperty.call(vars, name);
}

/**
 * Catalog texts in one current language, English behind it.
 */
export class Texts {
  /** @param {Record<string, Catalog>} catalogs language code to catalog */
  constructor(catalogs) {
    /** @type {Record<string, Catalog>} */
    this.catalogs = {};
    for (const [code, cat] of Object.entries(catalogs)) this.catalogs[code.toLowerCase()] = cat;
    this.lang = 'en';
    this.rtl = false;
    /** @type {Map<string, Intl.PluralRules>} one rules object per language, made once */
    this.pluralRules = new Map();
  }

  /** The codes of the catalogs present. */
  codes() {
    return Object.keys(this.catalogs);
  }

  /**
   * Makes `code` current when a catalog exists for it, else English.
   * @param {string} code
   * @returns {{lang: string, dir: 'rtl' | 'ltr'}}
   */
  setLanguage(code) {
    this.lang = Object.prototype.hasOwnProperty.call(this.catalogs, code) ? code : 'en';
    this.rtl = this.catalogs[this.lang]?.['meta.dir'] === 'rtl';
    return { lang: this.lang, dir: this.rtl ? 'rtl' : 'ltr' };
  }

  /** The native name of a language (its code when its catalog has none). @param {string} code */
  nativeName(code) {
    return this.catalogs[code]?.['meta.native_name'] ?? code;
  }

  /** The stored text of a key, current language first, then English. @param {string} key */
  lookup(key) {
    const own = this.catalogs[this.lang];
    if (own && Object.prototype.hasOwnProperty.call(own, key)) return own[key];
    const en = this.catalogs.en;
    if (en && Object.prototype.hasOwnProperty.call(en, key)) return en[key];
    return undefined;
  }

  /**
   * A catalog text with its placeholders filled; the key itself when no
   * catalog holds it. In a right-to-left language every filled value is
   * isolated so that it keeps its own direction.
   * @param {string} key
   * @param {Vars} [vars]
   * @returns {string}
   */
  translate(key, vars) {
    const text = this.lookup(key);
    if (text === undefined) return key;
    if (!vars) return text;
    return text.replace(PLACEHOLDER, (/** @type {string} */ whole, /** @type {string} */ name) => {
      if (!hasVar(vars, name)) return whole;
      const filled = this.renderText(asText(vars[name]));
      return this.rtl ? FSI + filled + PDI : filled;
    });
  }

  /**
   * The text for a count's plural category in the current language.
   * @param {string} key
   * @param {number} count
   * @param {Vars} [vars]
   */
  plural(key, count, vars) {
    const all = { ...vars, n: count };
    const exact = `${key}.${this.rules().select(count)}`;
    if (this.lookup(exact) !== undefined) return this.translate(exact, all);
    if (this.lookup(`${key}.other`) !== undefined) return this.translate(`${key}.other`, all);
    return key;
  }

  /** @returns {Intl.PluralRules} */
  rules() {
    let rules = this.pluralRules.get(this.lang);
    if (!rules) {
      rules = new Intl.PluralRules(this.lang);
      this.pluralRules.set(this.lang, rules);
    }
    return rules;
  }

  /**
   * The display text of a text that may be a keyed message: plain text as it
   * is, a keyed message rendered in the current language, and a marked text
   * that cannot be read shown unchanged, marker included.
   * @param {unknown} text
   * @returns {string}
   */
  renderText(text) {
    if (text === undefined || text === null) return '';
    const s = asText(text);
    const msg = parseKeyed(s);
    if (!msg) return s;
    /** @type {Vars} */
    const vars = {};
    for (const [name, value] of Object.entries(msg.v)) vars[name] = asText(value);
    return this.translate(msg.k, vars);
  }

  /**
   * The display text of a failed command call: an error's message, or the
   * rejection's own text, rendered.
   * @param {unknown} failure
   */
  errorText(failure) {
    if (failure instanceof Error) return this.renderText(failure.message);
    return this.renderText(failure);
  }
}
