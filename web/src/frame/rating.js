// The rating moment: once the queue has gone idle, `rating_moment` is asked
// 3 s after the user's last input, while the window is visible and focused.
import * as api from '../api.js';

const WAIT_MS = 3000;
let armed = false;
/** @type {ReturnType<typeof setTimeout> | undefined} */
let pending;

function schedule() {
  clearTimeout(pending);
  pending = undefined;
  if (!armed || document.hidden || !document.hasFocus()) return;
  pending = setTimeout(() => {
    pending = undefined;
    armed = false;
    api.ratingMoment().catch(() => {});
  }, WAIT_MS);
}

/** The queue has just gone idle. */
export function armRatingMoment() {
  armed = true;
  schedule();
}

/** Every input anywhere in the window starts the wait again; installed when the script loads. */
export function installRatingListeners() {
  const opts = { capture: true, passive: true };
  for (const ev of ['pointerdown', 'keydown', 'wheel']) window.addEventListener(ev, schedule, opts);
  window.addEventListener('focus', schedule);
}
