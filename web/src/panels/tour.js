// The first-run tour: one bubble at a time under the part it speaks of, which
// is outlined. The back end only keeps whether the tour has been seen.
import * as api from '../api.js';
import { all, byId } from '../dom.js';
import { translate } from '../i18n/page-texts.js';
import { showPanel } from '../frame/panels.js';
import { rekey } from '../frame/ui.js';
import { placeBubble, TOUR_STEPS } from './tour-steps.js';

/** The index of the step shown, or null while the tour is not running. */
let tourStep = /** @type {number | null} */ (null);
/** Whether Help's "Show the tour again" started the tour that runs. */
let startedFromHelp = false;

/** Whether the tour runs. */
export function tourRunning() {
  return tourStep !== null;
}

function clearTarget() {
  for (const node of all('.tour-target')) node.classList.remove('tour-target');
}

/** Shows the current step: its panel, outline, texts and the bubble under its target. */
export function showTourStep() {
  if (tourStep === null) return;
  const at = tourStep;
  const step = TOUR_STEPS[at];
  const last = at === TOUR_STEPS.length - 1;
  showPanel(step.panel);
  clearTarget();
  rekey(byId('tour-text'), step.key);
  byId('tour-step').textContent = translate('tour.step', { n: at + 1, total: TOUR_STEPS.length });
  byId('tour-back').hidden = at === 0;
  const next = byId('tour-next');
  rekey(next, last ? 'tour.done' : 'tour.next');

  const bubble = byId('tour');
  const target = /** @type {HTMLElement | null} */ (document.querySelector(step.target));
  if (target) {
    target.classList.add('tour-target');
    target.scrollIntoView({ block: 'nearest' });
    const box = target.getBoundingClientRect();
    const place = placeBubble(box, { innerWidth: window.innerWidth, scrollX: window.scrollX, scrollY: window.scrollY });
    bubble.style.width = `${place.width}px`;
    bubble.style.left = `${place.left}px`;
    bubble.style.top = `${place.top}px`;
    bubble.style.setProperty('--arrow', `${place.arrow}px`);
  }
  next.focus({ preventScroll: true });
  requestAnimationFrame(() => {
    if (tourStep === at) bubble.scrollIntoView({ block: 'nearest' });
  });
}

/**
 * Starts the tour at its first step, also when it already runs.
 * @param {boolean} [fromHelp] started by Help's button (else by the first run)
 */
export function startTour(fromHelp = false) {
  tourStep = 0;
  startedFromHelp = fromHelp;
  byId('tour').hidden = false;
  showTourStep();
}

/**
 * Done, Skip and Escape all end the tour alike and record it as seen. The
 * keyboard's focus was on the bubble, which goes: it lands where the user
 * goes on, on Help's button that started the tour (Help shown over the
 * captions tab), else in the captions tab's link box.
 */
function endTour() {
  tourStep = null;
  byId('tour').hidden = true;
  clearTarget();
  showPanel('captions');
  if (startedFromHelp) showPanel('help');
  byId(startedFromHelp ? 'tour-again' : 'captions-input').focus();
  api.tourSeen().catch(() => {});
}

/** @param {number} by */
function move(by) {
  if (tourStep === null) return;
  tourStep += by;
  showTourStep();
}

/** Connects the bubble's buttons, Escape, resizing and Help's button. */
export function wireTour() {
  byId('tour-next').addEventListener('click', () => {
    if (tourStep === null) return;
    if (tourStep === TOUR_STEPS.length - 1) endTour();
    else move(1);
  });
  byId('tour-back').addEventListener('click', () => {
    if (tourStep !== null && tourStep > 0) move(-1);
  });
  byId('tour-skip').addEventListener('click', () => {
    if (tourStep !== null) endTour();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && tourStep !== null) endTour();
  });
  window.addEventListener('resize', showTourStep);
  byId('tour-again').addEventListener('click', () => startTour(true));
}
