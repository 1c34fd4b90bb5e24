import { describe, expect, it } from 'vitest';
import { placeTip } from './tooltip';

const viewport = { width: 380, height: 520 };
const tip = { width: 200, height: 30 };

describe('where a tooltip goes', () => {
  it.each([
    { name: 'centred under a button in the middle', x: 170, y: 100, at: { left: 90, top: 136 } },
    { name: 'inside the right edge', x: 350, y: 10, at: { left: 176, top: 46 } },
    { name: 'inside the left edge', x: 2, y: 10, at: { left: 4, top: 46 } },
    { name: 'over a button at the bottom', x: 170, y: 490, at: { left: 90, top: 454 } }
  ])('$name', ({ x, y, at }) => {
    expect(placeTip({ left: x, top: y, width: 40, height: 30 }, tip, viewport)).toEqual(at);
  });

  it('a tip wider than the window starts at its left margin', () => {
    expect(
      placeTip({ left: 300, top: 10, width: 40, height: 20 }, { width: 500, height: 20 }, viewport)
        .left
    ).toBe(4);
  });
});
