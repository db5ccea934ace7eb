// Local storage of the page: unsent link texts and the two-copies flag.
// Every failure of the storage is ignored.

export const DRAFT_KEYS = { captions: 'korvanel.captions-draft', distill: 'korvanel.link-draft' };
export const TWIN_DISMISSED = 'korvanel.twin-dismissed';

/** @param {string} key */
export function load(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Stores a text; the empty text removes the entry. @param {string} key @param {string} value */
export function store(key, value) {
  try {
    if (value === '') localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    /* storage refused: the text lives in the box only */
  }
}
