// What a drop hands the page: caption files by name, links inside text.

const CAPTION_FILE = /\.(vtt|srt|txt)$/i;
const LINK = /https?:\/\/\S*/i;

/** The byte limit of a dropped file that is read for a link. */
export const LINK_FILE_LIMIT = 65536;
/** The byte limit of a dropped caption file; a larger one is reported unread. */
export const CAPTION_FILE_LIMIT = 20 * 1024 * 1024;

/** @param {string} name */
export function isCaptionFileName(name) {
  return CAPTION_FILE.test(name);
}

/**
 * The first http or https link in a text: lines are trimmed, lines that
 * begin with "#" (comments of a URI list) are skipped.
 * @param {string} text
 * @returns {string | null}
 */
export function linkInText(text) {
  for (const raw of String(text).split(/\r?\n/)) {
    const line = raw.trim();
    if (line.startsWith('#')) continue;
    const m = LINK.exec(line);
    if (m) return m[0];
  }
  return null;
}
