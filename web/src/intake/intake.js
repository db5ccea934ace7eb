// Work handed to the page other than by typing: caption files and links
// dropped on the window, and caption files opened with the application. A
// dropped link goes through its tab's submit; a caption file is filed after
// the already-filed check.
import * as api from '../api.js';
import { byId } from '../dom.js';
import { errorText, translate } from '../i18n/page-texts.js';
import { DRAFT_KEYS, store } from '../storage.js';
import { submitCaptions } from '../tabs/captions.js';
import { submitDistill } from '../tabs/distill.js';
import { currentPanel, showPanel } from '../frame/panels.js';
import { isBusy, runBusy, showMessage } from '../frame/ui.js';
import { fileCaptionFile, wireFiledCard } from './filed.js';
import { CAPTION_FILE_LIMIT, isCaptionFileName, LINK_FILE_LIMIT, linkInText } from './links.js';
import { batchReport } from './report.js';

/** @typedef {import('./filed.js').Kind} Kind */

const KINDS = /** @type {const} */ ({
  captions: { line: 'captions-msg', box: 'captions-input', button: 'captions-btn', submit: submitCaptions },
  distill: { line: 'capture-msg', box: 'link-input', button: 'distill-btn', submit: submitDistill },
});

let draining = false;
/** An event came while the drain ran. */
let askAgain = false;

/** @param {import('./report.js').Report} report @param {string} name */
function reportUnreadable(report, name) {
  report(translate('drop.unreadable', { name }), 'err');
}

/**
 * Takes and files every file the system handed over; one drain at a time.
 * An event that comes during a drain makes it ask once more before it ends:
 * the event may have been sent just after the back end answered the drain's
 * last, empty, take.
 */
export async function drainOpenedFiles() {
  if (draining) {
    askAgain = true;
    return;
  }
  draining = true;
  const report = batchReport(byId('captions-msg'));
  try {
    for (;;) {
      askAgain = false;
      const files = await api.takeOpenedFiles();
      if (!Array.isArray(files) || files.length === 0) {
        if (askAgain) continue;
        break;
      }
      showPanel('captions');
      for (const f of files) {
        if (f.readable) await fileCaptionFile(f.name, f.text, report);
        else reportUnreadable(report, f.name);
      }
    }
  } catch (e) {
    report(errorText(e), 'err');
  } finally {
    draining = false;
  }
}

/**
 * The first link in what was dropped: the URI list, the plain text, then
 * the text of each small dropped file.
 * @param {string} uriList
 * @param {string} plain
 * @param {File[]} files
 */
export async function linkFromDrop(uriList, plain, files) {
  const found = linkInText(uriList) ?? linkInText(plain);
  if (found) return found;
  for (const f of files) {
    if (f.size > LINK_FILE_LIMIT) continue;
    try {
      const link = linkInText(await f.text());
      if (link) return link;
    } catch {
      /* a file that cannot be read holds no link */
    }
  }
  return null;
}

/**
 * Puts a link into a tab's box and runs that tab's submit. While that tab's
 * button is busy the drop changes nothing: the running submit keeps its own
 * link, and writing this one into the box and the draft first would lose it
 * when that submit empties them.
 * @param {Kind} kind
 * @param {string} link
 */
function submitLink(kind, link) {
  const k = KINDS[kind];
  const button = /** @type {HTMLButtonElement} */ (byId(k.button));
  if (isBusy(button)) return;
  if (kind === 'captions') showPanel('captions');
  const box = /** @type {HTMLInputElement} */ (byId(k.box));
  box.value = link;
  store(DRAFT_KEYS[kind], link);
  return runBusy(button, k.submit, byId(k.line));
}

/**
 * What a drop does, once its data has been read out of the event.
 * @param {File[]} files
 * @param {string} uriList
 * @param {string} plain
 */
async function takeDrop(files, uriList, plain) {
  const captionFiles = files.filter((f) => isCaptionFileName(f.name));
  if (captionFiles.length > 0) {
    showPanel('captions');
    const report = batchReport(byId('captions-msg'));
    for (const f of captionFiles) {
      let text;
      try {
        if (f.size > CAPTION_FILE_LIMIT) throw new Error('too large');
        text = await f.text();
      } catch {
        reportUnreadable(report, f.name);
        continue;
      }
      await fileCaptionFile(f.name, text, report);
    }
    return;
  }
  const link = await linkFromDrop(uriList, plain, files);
  if (link) return submitLink(currentPanel() === 'distill' ? 'distill' : 'captions', link);
  if (files.length > 0) {
    // Said on the distill tab when it shows, else on the captions tab, brought
    // forward so that the message is seen.
    const distill = currentPanel() === 'distill';
    if (!distill) showPanel('captions');
    showMessage(byId(distill ? 'capture-msg' : 'captions-msg'), translate('drop.unsupported', { name: files[0].name }), 'err');
  }
}

/** Drag and drop on the whole window. */
export function wireDrop() {
  const body = document.body;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let leaving;
  /** @param {DragEvent} e */
  const over = (e) => {
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
    clearTimeout(leaving);
    body.classList.add('dropping');
  };
  window.addEventListener('dragenter', over);
  window.addEventListener('dragover', over);
  // A leave with no element entered ends the outline. The web view may also
  // report such a leave between two elements of the page, so the outline
  // goes only when no enter or over follows at once.
  window.addEventListener('dragleave', (e) => {
    if (e.relatedTarget !== null) return;
    clearTimeout(leaving);
    leaving = setTimeout(() => body.classList.remove('dropping'), 100);
  });
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    clearTimeout(leaving);
    body.classList.remove('dropping');
    const dt = e.dataTransfer;
    if (!dt) return;
    // The drop's data is readable only during the event.
    takeDrop(Array.from(dt.files), dt.getData('text/uri-list'), dt.getData('text/plain'));
  });
}

/** Wires both cards to their tabs' boxes, lines and submits. */
export function wireFiledCards() {
  for (const kind of /** @type {Kind[]} */ (['captions', 'distill'])) {
    const k = KINDS[kind];
    wireFiledCard(kind, /** @type {HTMLInputElement} */ (byId(k.box)), byId(k.line), k.submit);
  }
}
