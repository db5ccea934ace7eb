// Work handed to the page other than by typing: caption files and links
// dropped on the window, and caption files opened with the application. A
// dropped link goes through its tab's submit; a caption file is filed after
// the already-filed check. Files come dropped in two ways, under one set of
// rules: through the web view's drop event, and, for local files dragged
// from another application (which the web view hands the page without
// them), from the window, which takes such a drop and says "files-dropped".
import * as api from '../api.js';
import { byId } from '../dom.js';
import { errorText, translate } from '../i18n/page-texts.js';
import { DRAFT_KEYS, store } from '../storage.js';
import { currentPanel, showPanel } from '../frame/panels.js';
import { isBusy, runBusy, showMessage } from '../frame/ui.js';
import { fileCaptionFile, wireFiledCard } from './filed.js';
import { CAPTION_FILE_LIMIT, isCaptionFileName, LINK_FILE_LIMIT, linkInText } from './links.js';
import { batchReport } from './report.js';

/** @typedef {import('./filed.js').Kind} Kind */

const KINDS = /** @type {const} */ ({
  captions: { line: 'captions-msg', box: 'captions-input', button: 'captions-btn' },
  distill: { line: 'capture-msg', box: 'link-input', button: 'distill-btn' },
});

/**
 * The tabs' submits, which a dropped link and File again run: handed in
 * when the intake is wired.
 * @typedef {Record<Kind, () => Promise<void>>} Submits
 * @type {Submits}
 */
let submits = { captions: async () => {}, distill: async () => {} };

/**
 * A dropped file as the intake sees it, whichever way it came: its name, and
 * its whole text read as UTF-8 when it is a readable file of at most `limit`
 * bytes (a rejection otherwise; nothing larger is read).
 * @typedef {{name: string, read: (limit: number) => Promise<string>}} DroppedFile
 */

/** @param {import('./report.js').Report} report @param {string} name */
function reportUnreadable(report, name) {
  report(translate('drop.unreadable', { name }), 'err');
}

/**
 * A worker that takes a batch and files it until a take answers none, one
 * run at a time. A call while it runs makes it ask once more before it
 * ends: the back end may have told of new work just after answering the
 * run's last, empty, take.
 * @param {(report: import('./report.js').Report) => Promise<boolean>} takeAndFile files one batch; false when there was none
 */
function drain(takeAndFile) {
  let running = false;
  let askAgain = false;
  return async () => {
    if (running) {
      askAgain = true;
      return;
    }
    running = true;
    const report = batchReport(byId('captions-msg'));
    try {
      for (;;) {
        askAgain = false;
        if (!(await takeAndFile(report)) && !askAgain) break;
      }
    } catch (e) {
      report(errorText(e), 'err');
    } finally {
      running = false;
    }
  };
}

/** Takes and files every file the system handed over; one drain at a time. */
export const drainOpenedFiles = drain(async (report) => {
  const files = await api.takeOpenedFiles();
  if (!Array.isArray(files) || files.length === 0) return false;
  showPanel('captions');
  for (const f of files) {
    if (f.readable) await fileCaptionFile(f.name, f.text, report);
    else reportUnreadable(report, f.name);
  }
  return true;
});

/**
 * Takes the drops of local files that the window took from the web view and
 * deals with each as with a drop on the page, one after another.
 */
export const drainWindowDrops = drain(async () => {
  const drops = await api.takeDrops();
  if (!Array.isArray(drops) || drops.length === 0) return false;
  document.body.classList.remove('dropping');
  for (const d of drops) {
    /** @type {DroppedFile[]} */
    const files = d.files.map((f) => ({ name: f.name, read: (limit) => api.readDroppedFile(f.id, limit) }));
    await takeDrop(files, d.uri_list, d.text);
  }
  return true;
});

/** A file of the web view's drop event. @param {File} f @returns {DroppedFile} */
function fromWebView(f) {
  return { name: f.name, read: (limit) => (f.size > limit ? Promise.reject(new Error('too large')) : f.text()) };
}

/**
 * The first link in what was dropped: the URI list, the plain text, then
 * the text of each small dropped file.
 * @param {string} uriList
 * @param {string} plain
 * @param {DroppedFile[]} files
 */
async function linkFromDrop(uriList, plain, files) {
  const found = linkInText(uriList) ?? linkInText(plain);
  if (found) return found;
  for (const f of files) {
    try {
      const link = linkInText(await f.read(LINK_FILE_LIMIT));
      if (link) return link;
    } catch {
      /* a file too large or that cannot be read holds no link */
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
  return runBusy(button, submits[kind], byId(k.line));
}

/**
 * What a drop does, once its data has been read out of the event.
 * @param {DroppedFile[]} files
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
        text = await f.read(CAPTION_FILE_LIMIT);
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

/**
 * Wires the intake: the already-filed cards to their tabs' boxes, lines
 * and submits, and drag and drop on the whole window.
 * @param {Submits} tabSubmits
 */
export function wireIntake(tabSubmits) {
  submits = tabSubmits;
  wireFiledCards();
  wireDrop();
}

/** Drag and drop on the whole window. */
function wireDrop() {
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
    takeDrop(Array.from(dt.files, fromWebView), dt.getData('text/uri-list'), dt.getData('text/plain'));
  });
}

/** Wires both cards to their tabs' boxes, lines and submits. */
function wireFiledCards() {
  for (const kind of /** @type {Kind[]} */ (['captions', 'distill'])) {
    const k = KINDS[kind];
    wireFiledCard(kind, /** @type {HTMLInputElement} */ (byId(k.box)), byId(k.line), submits[kind]);
  }
}
