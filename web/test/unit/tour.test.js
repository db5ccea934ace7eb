import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { placeBubble } from '../../src/panels/tour-steps.js';

describe('tour bubble placement', () => {
  const still = { scrollX: 0, scrollY: 0 };
  const cases = [
    {
      name: 'a wide window: 340 px, centred under the target',
      target: { left: 500, width: 100, bottom: 80 }, view: { innerWidth: 1200, ...still },
      want: { width: 340, left: 380, top: 92, arrow: 170 },
    },
    {
      name: 'a window 300 px wide: 276 px, 12 px from both sides',
      target: { left: 100, width: 40, bottom: 50 }, view: { innerWidth: 300, ...still },
      want: { width: 276, left: 12, top: 62, arrow: 108 },
    },
    {
      name: 'a target at the left edge: held 12 px in, the pointer 16 px from the bubble\'s end',
      target: { left: 0, width: 20, bottom: 30 }, view: { innerWidth: 1200, ...still },
      want: { width: 340, left: 12, top: 42, arrow: 16 },
    },
    {
      name: 'a target at the right edge: held 12 px in, the pointer 16 px from the bubble\'s end',
      target: { left: 1180, width: 20, bottom: 30 }, view: { innerWidth: 1200, ...still },
      want: { width: 340, left: 848, top: 42, arrow: 324 },
    },
    {
      name: 'near the right edge but not beyond it: the pointer follows the centre',
      target: { left: 1100, width: 40, bottom: 30 }, view: { innerWidth: 1200, ...still },
      want: { width: 340, left: 848, top: 42, arrow: 272 },
    },
    {
      name: 'too narrow for both margins: the left one wins',
      target: { left: 0, width: 10, bottom: 0 }, view: { innerWidth: 30, ...still },
      want: { width: 6, left: 12, top: 12, arrow: -10 },
    },
    {
      name: 'scrolled: placed in the document, not in the window',
      target: { left: 500, width: 100, bottom: 80 }, view: { innerWidth: 1200, scrollX: 7, scrollY: 400 },
      want: { width: 340, left: 387, top: 492, arrow: 170 },
    },
  ];
  for (const c of cases) test(c.name, () => assert.deepEqual(placeBubble(c.target, c.view), c.want));
});

