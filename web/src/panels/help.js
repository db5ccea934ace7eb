// The Help panel: the sections (static catalog texts), the provider notes
// painted from the catalogue, the feedback form, and the rate section for a
// copy that has a store page.
import * as api from '../api.js';
import { all, byId, el } from '../dom.js';
import { errorText, renderText, translate } from '../i18n/page-texts.js';
import { state } from '../state.js';
import { rekey, runBusy, showError, showMessage, tellExpanded } from '../frame/ui.js';

/** @typedef {'feedback' | 'bug'} FeedbackKind */

/** The kind the form is set up for. */
let feedbackKind = /** @type {FeedbackKind} */ ('feedback');
/** Counts paintings, so that a slow answer does not overwrite a later one. */
let paintings = 0;
/**
 * How the feedback form's line says what it shows, so that a change of
 * language says it again in the new one; none while the line is empty.
 */
let feedbackSays = /** @type {(() => void) | null} */ (null);

/** Shows `say`'s text in the feedback line, or clears it. @param {(() => void) | null} say */
function sayInFeedbackLine(say) {
  feedbackSays = say;
  if (say) say();
  else showMessage(byId('fb-msg'), '');
}

/** A new language: the feedback line in it. */
export function relabelFeedback() {
  feedbackSays?.();
}

/** One block per catalogue card: its label, its model notes and its note. */
function providerBlocks() {
  return state.catalogue.map((card) => el('div', { class: 'help-provider' },
    el('h3', { text: renderText(card.label) }),
    el('dl', { class: 'muted model-help' }, ...(Array.isArray(card.model_help) ? card.model_help : []).flatMap((m) => [
      el('dt', { text: renderText(m.id) }),
      el('dd', { text: renderText(m.what) }),
    ])),
    el('p', { class: 'muted', text: renderText(card.model_note) })));
}

/** Paints the provider notes and the as-of date (each time Help shows). */
export async function paintHelp() {
  const painting = ++paintings;
  byId('help-providers').replaceChildren(...providerBlocks());
  let text;
  try {
    text = translate('help.as_of', { date: await api.helpAsOf() });
  } catch (e) {
    text = errorText(e);
  }
  if (painting === paintings) byId('help-as-of').textContent = text;
}

/** Shows the form set up for a kind; what was typed stays. @param {FeedbackKind} kind */
function openFeedback(kind) {
  const bug = kind === 'bug';
  feedbackKind = kind;
  rekey(byId('fb-heading'), bug ? 'feedback.open_bug' : 'feedback.open_feedback');
  byId('fb-private-row').hidden = bug;
  byId('fb-bug-note').hidden = !bug;
  byId('fb-form').hidden = false;
  sayInFeedbackLine(null);
  byId('fb-text').focus();
}

/** Sends the form (the web view has already checked the e-mail box's form). */
async function sendFeedback() {
  const send = /** @type {HTMLButtonElement} */ (byId('fb-send'));
  const text = /** @type {HTMLTextAreaElement} */ (byId('fb-text'));
  const line = byId('fb-msg');
  const kind = feedbackKind;
  /** @type {unknown} */
  let failure;
  const sent = await runBusy(send, async () => {
    try {
      await api.sendFeedback(kind, text.value, /** @type {HTMLInputElement} */ (byId('fb-email')).value,
        /** @type {HTMLInputElement} */ (byId('fb-private')).checked);
    } catch (e) {
      failure = e instanceof Error ? e.message : e;
      throw e;
    }
    text.value = '';
  });
  if (sent) sayInFeedbackLine(() => showMessage(line, translate(kind === 'bug' ? 'feedback.sent_bug' : 'feedback.sent'), 'ok'));
  else if (failure !== undefined) sayInFeedbackLine(() => showError(line, failure));
}

/** Connects the two opening buttons, Cancel and the form's submission. */
function wireFeedback() {
  byId('fb-open-feedback').addEventListener('click', () => openFeedback('feedback'));
  byId('fb-open-bug').addEventListener('click', () => openFeedback('bug'));
  byId('fb-cancel').addEventListener('click', () => {
    byId('fb-form').hidden = true;
  });
  byId('fb-form').addEventListener('submit', (e) => {
    e.preventDefault();
    void sendFeedback();
  });
}

/**
 * Sets up the rate section from `review_page`'s answer (shown only for a copy
 * with a store page), the sections' summaries and the feedback form; at
 * start-up.
 * @param {unknown} reviewPage
 */
export function wireHelp(reviewPage) {
  byId('help-rate').hidden = typeof reviewPage !== 'string' || reviewPage === '';
  for (const section of all('details', byId('help'))) tellExpanded(/** @type {HTMLDetailsElement} */ (section));
  wireFeedback();
  const rate = /** @type {HTMLButtonElement} */ (byId('rate-korvanel'));
  rate.addEventListener('click', () => void runBusy(rate, api.openReviewPage, byId('rate-msg')));
}
