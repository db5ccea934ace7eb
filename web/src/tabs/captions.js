// The captions tab: a video link queued for a captions note, or transcript
// text pasted into the same box and filed at once.
import * as api from '../api.js';
import { byId } from '../dom.js';
import { translate } from '../i18n/page-texts.js';
import { checkFiled } from '../intake/filed.js';
import { DRAFT_KEYS, load, store } from '../storage.js';
import { refreshQueue } from '../queue/refresh.js';
import { runBusy, selectOnFocus, showMessage } from '../frame/ui.js';
import { looksLikeTranscript } from './pasted.js';

const box = () => /** @type {HTMLInputElement} */ (byId('captions-input'));
const line = () => byId('captions-msg');

/**
 * Shows a success text once the running submit has ended. The submit runs
 * under `runBusy` (from the form, a drop or File again), which clears the
 * line when the action succeeds; a task posted as the submit's last step
 * runs after that, and, unlike a timer, is not held back by a paused clock.
 * @param {string} text
 */
function reportWhenDone(text) {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    showMessage(line(), text, 'ok');
  };
  channel.port2.postMessage(null);
}

/** The box and its draft emptied after the text was taken. */
function clearBox() {
  box().value = '';
  store(DRAFT_KEYS.captions, '');
}

/** Connects the form, the box and its draft (at start-up). */
export function wireCaptions() {
  const input = box();
  input.value = load(DRAFT_KEYS.captions) ?? '';
  input.addEventListener('input', () => store(DRAFT_KEYS.captions, input.value));
  selectOnFocus(input);
  byId('captions-form').addEventListener('submit', (e) => {
    e.preventDefault();
    void runBusy(/** @type {HTMLButtonElement} */ (byId('captions-btn')), submitCaptions, line());
  });
}

/**
 * The form's submit: files pasted transcript text, or queues the link after
 * the already-filed check. Runs under `runBusy`; a failure leaves the box
 * and the draft as they were.
 */
export async function submitCaptions() {
  const text = box().value.trim();
  if (text === '') throw new Error(translate('link.paste_first'));
  if (looksLikeTranscript(text)) {
    const note = await api.fileTranscript(`${translate('paste.name')}.txt`, text);
    clearBox();
    await refreshQueue(true);
    reportWhenDone(translate('drop.filed', { name: String(note) }));
    return;
  }
  if (await checkFiled('captions', text)) return;
  await api.enqueueCaptions(text);
  clearBox();
  await refreshQueue(true);
  reportWhenDone(translate('drop.link_queued'));
}
