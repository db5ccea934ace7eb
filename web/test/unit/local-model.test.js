import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { cardLook, isInstalled, progressLine, runningProgress } from '../../src/panels/local-model-look.js';

const recommended = { model: 'gemma4:e4b', size: '9.5 GB', download_url: 'https://ollama.com/download', memory_gb: 32, min_memory_gb: 16 };
const base = { provider: 'ollama', runtime: 'ready', models: ['llama3.2:3b'], recommended, downloading: false, lastFailed: false };
const offer = { key: 'ollama.download_model', vars: { model: 'gemma4:e4b' } };

describe('local-model card', () => {
  const cases = [
    { name: 'another provider hides it', c: { provider: 'openai' }, want: { hidden: true } },
    { name: 'no recommended answer hides it', c: { recommended: null }, want: { hidden: true } },
    { name: 'an unknown runtime state hides it', c: { runtime: null }, want: { hidden: true } },
    {
      name: 'runtime down: Get Ollama only',
      c: { runtime: 'down' },
      want: { hidden: false, text: { key: 'ollama.down' }, get: true, pull: null },
    },
    {
      name: 'other models only: the recommended one offered with its size',
      c: {},
      want: { hidden: false, text: { key: 'ollama.recommended', vars: { model: 'gemma4:e4b', size: '9.5 GB' } }, get: false, pull: offer },
    },
    { name: 'an empty runtime offers it too', c: { runtime: 'empty', models: [] }, want: { hidden: false, text: { key: 'ollama.recommended', vars: { model: 'gemma4:e4b', size: '9.5 GB' } }, get: false, pull: offer } },
    { name: 'installed under a suffix: hidden', c: { models: ['gemma4:e4b-q4_K_M'] }, want: { hidden: true } },
    {
      name: 'installed while a download runs: ready, no offer',
      c: { models: ['gemma4:e4b'], downloading: true },
      want: { hidden: false, text: { key: 'ollama.ready', vars: { model: 'gemma4:e4b' } }, get: false, pull: null },
    },
    {
      name: 'installed after a failed download: stays visible',
      c: { models: ['gemma4:e4b'], lastFailed: true },
      want: { hidden: false, text: { key: 'ollama.ready', vars: { model: 'gemma4:e4b' } }, get: false, pull: null },
    },
    {
      name: 'too little memory: the too-small text and no Download',
      c: { recommended: { ...recommended, memory_gb: 8 } },
      want: { hidden: false, text: { key: 'ollama.too_small', vars: { model: 'gemma4:e4b', min: 16, have: 8 } }, get: false, pull: null },
    },
    { name: 'exactly the minimum is enough', c: { recommended: { ...recommended, memory_gb: 16 } }, want: { hidden: false, text: { key: 'ollama.recommended', vars: { model: 'gemma4:e4b', size: '9.5 GB' } }, get: false, pull: offer } },
    { name: 'unknown memory is never too small', c: { recommended: { ...recommended, memory_gb: null } }, want: { hidden: false, text: { key: 'ollama.recommended', vars: { model: 'gemma4:e4b', size: '9.5 GB' } }, get: false, pull: offer } },
  ];
  for (const c of cases) test(c.name, () => assert.deepEqual(cardLook({ ...base, ...c.c }), c.want));

  test('a model whose id only starts like the recommended one is not it', () => {
    assert.equal(isInstalled(['gemma4:e4bx', 'gemma4'], 'gemma4:e4b'), false);
    assert.equal(isInstalled(['gemma4:e4b-'], 'gemma4:e4b'), true);
  });
});

describe('download progress line', () => {
  const pull = { model: 'gemma4:e4b', status: 'pulling', completed: 0, total: 0, done: false, error: null };
  const cases = [
    { name: 'no download clears the line', p: null, want: null },
    {
      name: 'a total of 0: the status without a percent',
      p: runningProgress(pull),
      want: { key: 'ollama.downloading', vars: { model: 'gemma4:e4b', status: 'pulling' }, kind: 'info' },
    },
    {
      name: 'the percent is rounded down',
      p: runningProgress({ ...pull, completed: 2, total: 3 }),
      want: { key: 'ollama.downloading_pct', vars: { model: 'gemma4:e4b', status: 'pulling', pct: 66 }, kind: 'info' },
    },
    { name: 'done', p: { kind: 'done', model: 'gemma4:e4b' }, want: { key: 'ollama.downloaded', vars: { model: 'gemma4:e4b' }, kind: 'ok' } },
    { name: 'failed', p: { kind: 'failed', error: 'boom' }, want: { key: 'ollama.failed', vars: { error: 'boom' }, kind: 'err' } },
  ];
  for (const c of cases) test(c.name, () => assert.deepEqual(progressLine(/** @type {any} */ (c.p)), c.want));
});
