// The Settings panel: notes folder, language, AI permissions and this copy.
// Entry points called by the frame; they do nothing until the panel is built.

/** Connects the folder, consent and language controls (at start-up). */
export function wireSettings() {}

/**
 * Draws a settings view (`get_config`), with the parts of other panels that
 * depend on it (the notes-folder notices, the tray note, the keys intro).
 * @param {unknown} view
 */
export function showSettingsView(view) {
  void view;
}

/** Redraws the panel from the last settings view, in the current language. */
export function relabelSettings() {}

/** Redraws the version line. */
export async function showVersionLine() {}

/**
 * Runs the folder choice and reports in `line`; fails when the command fails.
 * @param {HTMLElement} [line]
 */
export async function chooseNotesFolder(line) {
  void line;
}
