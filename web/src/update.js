// The update controls, loaded on demand and mounted into the Settings panel.
// Until the self-updater is built they draw nothing.

/**
 * @param {HTMLElement} slot
 * @param {string} language
 */
export function mountUpdate(slot, language) {
  void slot;
  void language;
}

/** @param {string} language */
export function setUpdateLanguage(language) {
  void language;
}
