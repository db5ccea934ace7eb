// The sizes of History's parts (parts.js), in one place: the tests and the
// benchmarks that walk History part by part take them from here.

/** Rows in a part, counted from the oldest row (the newest part holds what is left). */
export const PART_ROWS = 100;

/** About the height of a row with its gap, until a row has been measured. */
export const ROW_GUESS_PX = 135;

/**
 * Parts within NEAR_SCREENS screens of a view hold their rows; parts further
 * than KEEP_SCREENS from the view give them up. Between the two they keep
 * what they have, so scrolling to and fro does not build the same rows again.
 */
export const NEAR_SCREENS = 1;
export const KEEP_SCREENS = 4;

/**
 * How long one frame may spend building the rows that scrolling brings near
 * the view, their layout included; the rows in view are built whatever it
 * takes.
 */
export const GROW_BUDGET_MS = 6;

/**
 * The stretch near a view of height `view` whose top stands at `top` (both
 * in the view's coordinates): the view and NEAR_SCREENS screens on either side.
 * @param {number} top
 * @param {number} view
 * @returns {[number, number]}
 */
export function nearStretch(top, view) {
  return [top - NEAR_SCREENS * view, top + (1 + NEAR_SCREENS) * view];
}
