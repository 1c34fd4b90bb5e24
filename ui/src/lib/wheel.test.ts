import { describe, expect, it } from 'vitest';
import { WHEEL_ORDER, TABLE_ROWS, numberColor, signedWheelDistance, wheelDistance } from './wheel';

describe('wheel', () => {
  it('holds every number once', () => {
    expect([...WHEEL_ORDER].sort((a, b) => a - b)).toEqual(Array.from({ length: 37 }, (_, i) => i));
    expect(TABLE_ROWS.flat().sort((a, b) => a - b)).toEqual(
      Array.from({ length: 36 }, (_, i) => i + 1)
    );
  });

  it.each([
    [0, 32, 1],
    [32, 0, -1],
    [26, 0, 1],
    [0, 10, 18],
    [0, 5, -18],
    [3, 15, 4],
    [7, 7, 0],
    [40, 5, 0]
  ])('distance %i → %i is %i', (a, b, d) => {
    expect(signedWheelDistance(a, b)).toBe(d);
    expect(wheelDistance(a, b)).toBe(Math.abs(d));
  });

  it.each([
    [0, 'green'],
    [1, 'red'],
    [2, 'black'],
    [19, 'red'],
    [29, 'black'],
    [36, 'red']
  ] as const)('colour of %i is %s', (n, c) => expect(numberColor(n)).toBe(c));
});
