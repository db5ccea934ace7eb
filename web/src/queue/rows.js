// The queue rows as the lists show them: order, Latest selection, status
// sentences, countdowns and titles. No DOM here.
import { VIDEO_MAIN_DOMAIN, VIDEO_SHORT_HOST } from '../site.js';

/** @typedef {import('../i18n/text.js').Texts} Texts */
/** @typedef {import('../api.js').Row} Row */

/** The queue's limit of attempts, shown in the status sentences. */
export const MAX_ATTEMPTS = 5;

const ACTIVE = new Set(['queued', 'working', 'waiting']);

/** @param {Row} row */
export function isActive(row) {
  return ACTIVE.has(row.status);
}

/** @param {Row} row */
export function isCaptionsRow(row) {
  return row.mode === 'captions';
}

/** @param {Row} row */
export function isFileRow(row) {
  return typeof row.url === 'string' && row.url.startsWith('file:');
}

/**
 * Newest first: the snapshot reversed, then a stable sort by `created_at`,
 * larger first; rows without one count as 0.
 * @param {readonly Row[]} rows in insertion order
 */
export function newestFirst(rows) {
  return rows
    .slice()
    .reverse()
    .sort((a, b) => (b.created_at ?? 0) - (a.created_at ?? 0));
}

/**
 * The rows a Latest list shows: the running ones, then the most recent
 * finished one.
 * @param {readonly Row[]} newest rows of one kind, newest first
 */
export function latestSelection(newest) {
  const out = newest.filter(isActive);
  const finished = newest.find((r) => r.status === 'done' || r.status === 'failed');
  if (finished) out.push(finished);
  return out;
}

/**
 * The three lists of the page from one snapshot.
 * @param {readonly Row[]} rows in insertion order
 */
export function queueLists(rows) {
  const newest = newestFirst(rows);
  return {
    captions: latestSelection(newest.filter(isCaptionsRow)),
    distill: latestSelection(newest.filter((r) => !isCaptionsRow(r))),
    history: newest,
  };
}

/**
 * Seconds until a waiting row's next attempt, rounded up, never below 0
 * (0 without a due time).
 * @param {Row} row
 * @param {number} now milliseconds
 */
export function secondsLeft(row, now) {
  if (row.next_attempt_at === undefined || row.next_attempt_at === null) return 0;
  return Math.max(0, Math.ceil((row.next_attempt_at - now) / 1000));
}

/**
 * A duration for the countdown: minutes, rounded up, above 60 seconds.
 * @param {Texts} t
 * @param {number} seconds
 */
export function countdownText(t, seconds) {
  return seconds > 60 ? t.translate('time.min', { n: Math.ceil(seconds / 60) }) : t.translate('time.sec', { n: seconds });
}

/**
 * A note path's folder and file name, split at runs of "/" or "\".
 * @param {string} path
 */
export function splitNotePath(path) {
  const parts = String(path).split(/[/\\]+/).filter((p) => p !== '');
  const name = parts.length > 0 ? parts[parts.length - 1] : String(path);
  const folder = parts.length > 1 ? parts[parts.length - 2] : '';
  return { folder, name };
}

/**
 * The status sentence of a row.
 * @param {Texts} t
 * @param {Row} row
 * @param {string | null} reason a friendly text that replaces `last_error`
 * @param {number} now milliseconds
 */
export function statusText(t, row, reason, now) {
  const attempts = row.attempts ?? 0;
  const attempt = () => t.translate('status.attempt', { n: attempts, max: MAX_ATTEMPTS });
  const why = () => reason ?? row.last_error ?? t.translate('status.no_reason');
  switch (row.status) {
    case 'queued':
      return t.translate('status.queued');
    case 'working':
      return attempts > 1 ? t.translate('status.working_again', { attempt: attempt() }) : t.translate('status.working');
    case 'waiting':
      return t.translate('status.retrying', { when: countdownText(t, secondsLeft(row, now)), attempt: attempt(), reason: why() });
    case 'done': {
      const { folder, name } = splitNotePath(row.note_path ?? '');
      if (row.fell_back && row.fetched_by) return t.translate('status.done_via', { folder, name, by: row.fetched_by });
      return t.translate('status.done', { folder, name });
    }
    case 'failed':
      return t.plural('status.failed', attempts, { reason: why() });
    default:
      return row.status;
  }
}

/** @param {string} domain @param {string} host */
function inDomain(domain, host) {
  return host === domain || host.endsWith('.' + domain);
}

/**
 * The title of a row that has none: a caption file's name, else "Video" and
 * the video id (the host when no id is found). A text that is not a URL is
 * shown unchanged.
 * @param {Texts} t
 * @param {string} url
 */
export function rowTitle(t, url) {
  if (url.startsWith('file:')) return url.slice('file:'.length);
  let parsed;
  try {
    parsed = new URL(url);
  } catch {
    return url;
  }
  const host = parsed.hostname.toLowerCase().replace(/^(www|m|music)\./, '');
  const segments = parsed.pathname.split('/').filter((s) => s !== '');
  const last = segments.length > 0 ? segments[segments.length - 1] : '';
  let id;
  if (host === VIDEO_SHORT_HOST) id = segments[0] ?? '';
  else if (inDomain(VIDEO_MAIN_DOMAIN, host)) id = parsed.searchParams.get('v') || last;
  else id = last;
  return t.translate('row.video_id', { id: id || host });
}

/**
 * The parts of a row's meta line.
 * @param {Texts} t
 * @param {Row} row
 * @param {boolean} inHistory
 * @param {(id: string) => string} providerLabel
 * @param {(ms: number) => string} formatTime
 */
export function metaParts(t, row, inHistory, providerLabel, formatTime) {
  const parts = [];
  if (isCaptionsRow(row)) parts.push(t.translate('row.mode_captions'));
  else if (row.provider && row.model) parts.push(t.translate('row.provider_model', { provider: providerLabel(row.provider), model: row.model }));
  if (inHistory) {
    if (row.created_at !== undefined && row.created_at !== null) parts.push(t.translate('row.queued', { when: formatTime(row.created_at) }));
    if (row.finished_at !== undefined && row.finished_at !== null) parts.push(t.translate('row.finished', { when: formatTime(row.finished_at) }));
  }
  return parts;
}

/** The separator of the meta line's parts. */
export const META_JOIN = '  \u00b7  ';

/**
 * Whether two rows draw the same: every field the lists read is equal.
 * Written out field by field: this runs for every row of the history at
 * every poll, and named reads are several times faster than a loop over names.
 * @param {Row} a
 * @param {Row} b
 */
export function sameRow(a, b) {
  return a.id === b.id && a.status === b.status && a.url === b.url && a.title === b.title &&
    a.note_path === b.note_path && a.fetched_by === b.fetched_by && a.fell_back === b.fell_back &&
    a.last_error === b.last_error && a.attempts === b.attempts && a.next_attempt_at === b.next_attempt_at &&
    a.provider === b.provider && a.model === b.model && a.created_at === b.created_at &&
    a.finished_at === b.finished_at && a.mode === b.mode &&
    sameSourceWords(a.source_words, b.source_words);
}

/** @param {Row['source_words']} a @param {Row['source_words']} b */
function sameSourceWords(a, b) {
  if (!a || !b) return (a ?? null) === (b ?? null);
  if (a.found !== b.found || a.total !== b.total) return false;
  const ma = a.missed ?? [];
  const mb = b.missed ?? [];
  if (ma.length !== mb.length) return false;
  for (let i = 0; i < ma.length; i++) if (ma[i] !== mb[i]) return false;
  return true;
}

/**
 * The next snapshot with every row that did not change replaced by the row
 * object already held, so that what was drawn for it can be kept. Answers the
 * previous array itself when nothing changed.
 * @param {readonly Row[]} prev
 * @param {Row[]} next
 * @returns {{rows: readonly Row[], changed: boolean}}
 */
export function reuseRows(prev, next) {
  // Between two polls nearly always nothing changed: compare in place first.
  let i = 0;
  if (prev.length === next.length) {
    while (i < next.length && sameRow(prev[i], next[i])) i++;
    if (i === next.length) return { rows: prev, changed: false };
  }
  /** @type {Map<string, Row>} */
  const byId = new Map();
  for (const r of prev) byId.set(r.id, r);
  const rows = next.map((r, k) => {
    if (k < i) return prev[k];
    const old = byId.get(r.id);
    return old && sameRow(old, r) ? old : r;
  });
  return { rows, changed: true };
}
