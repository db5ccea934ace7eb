// A long history for the benchmarks: the text of a "queue.json" holding `n`
// finished rows, a minute apart and ending now, of both modes, every seventh
// failed with a provider's refusal; with `waiting`, the newest row waits for
// its retry `waitMs` from `now` (55 s unless given).
/** @param {number} n @param {number} now @param {boolean} waiting @param {number} [waitMs] */
export function queueFile(n, now, waiting, waitMs = 55_000) {
  const keyed = (/** @type {string} */ k, /** @type {object} */ v) => '\uE000' + JSON.stringify({ k, v });
  const refusal = keyed('err.status', { context: keyed('err.distill.api', { provider: 'OpenAI' }), status: '401 Unauthorized', detail: 'Incorrect API key provided' });
  const rows = [];
  for (let i = 0; i < n; i++) {
    const created = now - (n - i) * 60_000;
    const captions = i % 3 === 0;
    const failed = i % 7 === 0;
    rows.push({
      id: `r${i.toString(16).padStart(8, '0')}`,
      url: `https://www.youtube.com/watch?v=${String(i).padStart(11, 'x')}`,
      status: failed ? 'failed' : 'done',
      title: failed ? null : `A talk about caching, part ${i}`,
      note_path: failed ? null : `/home/me/Notes/2026-12-01-a-talk-about-caching-part-${i}.md`,
      fetched_by: failed ? null : keyed('fetch.direct', {}),
      fell_back: false,
      source_words: !failed && !captions ? { found: 3, total: 4, missed: ['A point whose words were not found'] } : null,
      last_error: failed ? refusal : null,
      attempts: 1,
      next_attempt_at: null,
      provider: captions ? null : 'openai',
      model: captions ? null : 'gpt-test',
      created_at: created,
      finished_at: created + 30_000,
      mode: captions ? 'captions' : 'distill',
    });
  }
  if (waiting) {
    const last = rows[rows.length - 1];
    Object.assign(last, { status: 'waiting', note_path: null, title: null, source_words: null, finished_at: null, last_error: keyed('err.transcript.caption_fetch_failed', {}), next_attempt_at: now + waitMs });
  }
  return JSON.stringify(rows);
}
