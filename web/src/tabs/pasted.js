// Whether the captions box holds a pasted transcript rather than a link.
// Free of the DOM, so that it is checked without a browser.
import { VIDEO_SHORT_HOST, VIDEO_SITE_NAME } from '../site.js';

/** Fewer words than this are taken as a link (and refused there if they are none). */
export const TRANSCRIPT_MIN_WORDS = 20;

const VIDEO_ID = /^[A-Za-z0-9_-]{11}$/;
const SCHEME = /https?:\/\//i;
const SITE_NAMES = [VIDEO_SITE_NAME, VIDEO_SHORT_HOST, VIDEO_SHORT_HOST.replaceAll('.', '')].map((n) => n.toLowerCase());

/**
 * True for transcript text: no http(s) link, no name of the video site, not
 * a bare video id, and at least twenty words. Anything else goes to the
 * back end as a link.
 * @param {string} text trimmed
 */
export function looksLikeTranscript(text) {
  if (SCHEME.test(text)) return false;
  const lower = text.toLowerCase();
  if (SITE_NAMES.some((name) => lower.includes(name))) return false;
  if (VIDEO_ID.test(text)) return false;
  return text.split(/\s+/).filter((w) => w !== '').length >= TRANSCRIPT_MIN_WORDS;
}
