// Work handed to the page other than by typing: caption files and links
// dropped on the window, caption files opened with the application, and the
// already-filed cards that come before filing a second note.
import { byId, el } from '../dom.js';
import { errorText, translate } from '../i18n/page-texts.js';
import { invoke } from '../seam.js';
import { state } from '../state.js';
import { DRAFT_KEYS, store } from '../storage.js';
import { submitCaptions } from '../tabs/captions.js';
import { submitDistill } from '../tabs/distill.js';
import { refreshQueue } from '../frame/refresh.js';
import { showPanel } from '../frame/panels.js';
import { runBusy, showMessage } from '../frame/ui.js';
import { CAPTION_FILE_LIMIT, isCaptionFileName, LINK_FILE_LIMIT, linkInText } from './links.js';

/** @typedef {'captions' | 'distill'} Kind */

const KINDS = /** @type {const} */ ({
  captions: { card: 'filed-card-captions', line: 'captions-msg', box: 'captions-input', button: 'captions-btn' },
  distill: { card: 'filed-card-distill', line: 'capture-msg', box: 'link-input', button: 'distill-btn' },
});

/** Per card: the link it speaks of, and a link the next submit files without asking. */
const cards = {
  captions: { link: /** @type {string | null} */ (null), again: /** @type {string | null} */ (null) },
  distill: { link: /** @type {string | null} */ (null), again: /** @type {string | null} */ (null) },
};
/** The caption file whose filing waits on the captions card. */
let held = /** @type {{name: string, text: string} | null} */ (null);
let draining = false;
/** An event came while the drain ran. */
let askAgain = false;

/** @param {Kind} kind */
function card(kind) {
  return byId(KINDS[kind].card);
}

/** @param {Kind} kind */
export function hideFiledCard(kind) {
  card(kind).hidden = true;
  cards[kind].link = null;
}

/**
 * Before filing `link`: when a note of this kind exists, shows the card and
 * answers true (the submit stops there).
 * @param {Kind} kind
 * @param {string} link
 */
export async function checkFiled(kind, link) {
  if (cards[kind].again === link) {
    cards[kind].again = null;
    hideFiledCard(kind);
    return false;
  }
  const name = await invoke('filed_note', { url: link, captions: kind === 'captions' });
  if (name === null || name === undefined) {
    hideFiledCard(kind);
    return false;
  }
  cards[kind].link = link;
  showMessage(byId(KINDS[kind].line), '');
  const node = card(kind);
  /** @type {HTMLElement} */ (node.querySelector('.filed-title b')).textContent = translate('filed.title', { name: String(name) });
  node.hidden = false;
  /** @type {HTMLElement} */ (node.querySelector('.filed-open')).focus();
  return true;
}

/**
 * The inside of an already-filed card: its title, what it means, and its two
 * buttons. Both cards are the same.
 * @param {HTMLElement} node
 */
function fillCard(node) {
  /** @param {string} key @param {import('../dom.js').Props} [props] */
  const keyed = (key, props = {}) => ({ ...props, text: translate(key), data: { i18n: key } });
  node.replaceChildren(
    el('p', { class: 'filed-title' }, el('b')),
    el('p', keyed('filed.body')),
    el('div', { class: 'row' },
      el('button', keyed('filed.open', { type: 'button', class: 'filed-open' })),
      el('button', keyed('filed.again', { type: 'button', class: 'filed-again' }))));
}

/**
 * Connects a card's buttons and its tab's box.
 * @param {Kind} kind
 * @param {HTMLInputElement} box
 * @param {HTMLElement} line
 * @param {() => Promise<void>} submit
 */
export function wireFiledCard(kind, box, line, submit) {
  const node = card(kind);
  fillCard(node);
  const open = /** @type {HTMLButtonElement} */ (node.querySelector('.filed-open'));
  const again = /** @type {HTMLButtonElement} */ (node.querySelector('.filed-again'));
  open.addEventListener('click', async () => {
    const link = cards[kind].link;
    if (link === null) return;
    await runBusy(open, () => invoke('open_filed_note', { url: link, captions: kind === 'captions' }), line);
    if (open.classList.contains('ok')) {
      hideFiledCard(kind);
      held = null;
      showMessage(line, translate('filed.opened'), 'ok');
    }
  });
  again.addEventListener('click', () => {
    const link = cards[kind].link;
    if (link === null) return;
    if (kind === 'captions' && link.startsWith('file:') && held) {
      const file = held;
      held = null;
      runBusy(again, () => fileCaptionFile(file.name, file.text, line, true));
    } else {
      cards[kind].again = link;
      runBusy(again, submit, line);
    }
  });
  box.addEventListener('input', () => {
    if (cards[kind].link !== null && cards[kind].link !== box.value.trim()) hideFiledCard(kind);
  });
}

/**
 * Files one caption file, unless its note exists (then the captions card
 * holds it).
 * @param {string} name
 * @param {string} text
 * @param {HTMLElement} line
 * @param {boolean} [force] file without the already-filed check
 */
export async function fileCaptionFile(name, text, line, force = false) {
  try {
    if (!force && (await checkFiled('captions', 'file:' + name))) {
      held = { name, text };
      showMessage(line, '');
      return;
    }
    showMessage(line, translate('drop.reading', { name }), 'info');
    const note = await invoke('file_transcript', { name, text });
    hideFiledCard('captions');
    showMessage(line, translate('drop.filed', { name: String(note) }), 'ok');
    await refreshQueue(true);
  } catch (e) {
    showMessage(line, errorText(e), 'err');
  }
}

/** @param {string} name */
function reportUnreadable(name) {
  showMessage(byId('captions-msg'), translate('drop.unreadable', { name }), 'err');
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
  const line = byId('captions-msg');
  try {
    for (;;) {
      askAgain = false;
      const files = await invoke('take_opened_files');
      if (!Array.isArray(files) || files.length === 0) {
        if (askAgain) continue;
        break;
      }
      showPanel('captions');
      for (const f of files) {
        if (f.readable) await fileCaptionFile(f.name, f.text, line);
        else reportUnreadable(f.name);
      }
    }
  } catch (e) {
    showMessage(line, errorText(e), 'err');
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
 * Puts a link into a tab's box and runs that tab's submit.
 * @param {Kind} kind
 * @param {string} link
 */
function submitLink(kind, link) {
  const k = KINDS[kind];
  const box = /** @type {HTMLInputElement} */ (byId(k.box));
  box.value = link;
  store(DRAFT_KEYS[kind], link);
  const submit = kind === 'distill' ? submitDistill : submitCaptions;
  return runBusy(/** @type {HTMLButtonElement} */ (byId(k.button)), submit, byId(k.line));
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
    const line = byId('captions-msg');
    for (const f of captionFiles) {
      let text;
      try {
        if (f.size > CAPTION_FILE_LIMIT) throw new Error('too large');
        text = await f.text();
      } catch {
        reportUnreadable(f.name);
        continue;
      }
      await fileCaptionFile(f.name, text, line);
    }
    return;
  }
  const link = await linkFromDrop(uriList, plain, files);
  if (link) {
    if (state.panel === 'distill') return submitLink('distill', link);
    showPanel('captions');
    return submitLink('captions', link);
  }
  if (files.length > 0) {
    const line = byId(state.panel === 'distill' ? 'capture-msg' : 'captions-msg');
    showMessage(line, translate('drop.unsupported', { name: files[0].name }), 'err');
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
    wireFiledCard(kind, /** @type {HTMLInputElement} */ (byId(k.box)), byId(k.line), kind === 'captions' ? submitCaptions : submitDistill);
  }
}
