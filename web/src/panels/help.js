// The Help panel: sections, provider notes, feedback and the rate section.
// Entry points called by the frame; they do nothing until the panel is built.

/** Paints the provider notes and the as-of date (each time Help shows). */
export function paintHelp() {}

/**
 * Sets up the rate section from `review_page`'s answer and connects the
 * feedback form (at start-up).
 * @param {string | null} reviewPage
 */
export function wireHelp(reviewPage) {
  void reviewPage;
}
