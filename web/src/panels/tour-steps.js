// The tour's steps and where its bubble goes, free of the DOM so that the
// geometry can be checked without a browser.

/** @typedef {{panel: string, target: string, key: string}} TourStep */

/** @type {readonly TourStep[]} */
export const TOUR_STEPS = [
  { panel: 'captions', target: '#captions-form', key: 'tour.captions' },
  // The Latest list, or while it has no rows the note shown in its place: an
  // empty list has no height, and its outline would be a bare line.
  { panel: 'captions', target: '#captions-queue:not(:empty), #captions-empty', key: 'tour.drop' },
  { panel: 'distill', target: '.tab[data-tab="distill"]', key: 'tour.distill' },
  { panel: 'history', target: '#search-form', key: 'tour.find' },
  { panel: 'fetcher', target: '.tab[data-tab="fetcher"]', key: 'tour.fetcher' },
  { panel: 'keys', target: '.tab[data-tab="keys"]', key: 'tour.keys' },
  { panel: 'captions', target: '#settings-toggle', key: 'tour.settings' },
  { panel: 'captions', target: '#help-toggle', key: 'tour.help' },
];

const MAX_WIDTH = 340;
/** The least room between the bubble and either side of the window. */
const EDGE = 12;
/** The least room between the pointer and either end of the bubble. */
const ARROW_EDGE = 16;
/** The room between the target's bottom and the bubble. */
const BELOW = 12;

/**
 * Where the bubble goes under a target: its width, its left and top in the
 * document, and its pointer's distance from its own left edge. The bubble is
 * centred under the target unless that brings it within 12 px of a side of
 * the window; the left side wins when the window is too narrow for both.
 * @param {{left: number, width: number, bottom: number}} target the target's box in window coordinates
 * @param {{innerWidth: number, scrollX: number, scrollY: number}} view
 * @returns {{width: number, left: number, top: number, arrow: number}}
 */
export function placeBubble(target, view) {
  const width = Math.min(MAX_WIDTH, view.innerWidth - 2 * EDGE);
  const centre = target.left + target.width / 2;
  const left = Math.max(EDGE, Math.min(centre - width / 2, view.innerWidth - width - EDGE));
  const arrow = Math.min(Math.max(centre - left, ARROW_EDGE), width - ARROW_EDGE);
  return { width, left: left + view.scrollX, top: target.bottom + BELOW + view.scrollY, arrow };
}
