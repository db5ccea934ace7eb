// Which catalog language the page shows: the stored choice when it names a
// catalog, else the first of the system's languages that has one.

/** The order of the language lists: these first, any other code after them, alphabetically. */
const LEADING = ['en', 'ar', 'es', 'fr'];

/**
 * The language that following the system gives.
 * @param {string[]} codes catalog codes
 * @param {readonly string[]} systemLanguages from `system_languages` (may be empty)
 * @param {readonly string[]} viewLanguages the web view's preferred languages
 * @param {string} viewLanguage the web view's one language
 */
export function systemLanguage(codes, systemLanguages, viewLanguages, viewLanguage) {
  let tags = systemLanguages;
  if (tags.length === 0) tags = viewLanguages.length > 0 ? viewLanguages : [viewLanguage];
  for (const tag of tags) {
    const lower = String(tag ?? '').toLowerCase();
    if (codes.includes(lower)) return lower;
    const base = lower.split('-')[0];
    if (codes.includes(base)) return base;
  }
  return 'en';
}

/**
 * The language of a stored choice: the choice when it is a catalog code, else `fallback`
 * (what following the system gives).
 * @param {string} choice
 * @param {string[]} codes
 * @param {string} fallback
 */
export function resolveLanguage(choice, codes, fallback) {
  const code = String(choice ?? '').trim().toLowerCase();
  return codes.includes(code) ? code : fallback;
}

/** Catalog codes in list order. @param {string[]} codes */
export function languageOrder(codes) {
  const lead = LEADING.filter((c) => codes.includes(c));
  const rest = codes.filter((c) => !LEADING.includes(c)).sort();
  return [...lead, ...rest];
}

/**
 * @typedef {{code: string, label: string, lang: string | null, checked: boolean}} LanguageEntry
 */

/**
 * The entries of the globe menu and of the Settings select: follow-system first.
 * @param {string[]} codes
 * @param {string} stored the stored choice ("" follows the system)
 * @param {(code: string) => string} nativeName
 * @param {string} followLabel the follow-system label, already filled
 * @returns {LanguageEntry[]}
 */
export function languageEntries(codes, stored, nativeName, followLabel) {
  const checked = codes.includes(stored) ? stored : '';
  return [
    { code: '', label: followLabel, lang: null, checked: checked === '' },
    ...languageOrder(codes).map((code) => ({ code, label: nativeName(code), lang: code, checked: checked === code })),
  ];
}
