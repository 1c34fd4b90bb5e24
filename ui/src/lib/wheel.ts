// The European single-zero wheel as the interface sees it.

export const WHEEL_ORDER: readonly number[] = [
  0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13, 36, 11, 30, 8, 23, 10, 5, 24, 16, 33, 1, 20, 14,
  31, 9, 22, 18, 29, 7, 28, 12, 35, 3, 26
];

export const RED_NUMBERS: ReadonlySet<number> = new Set([
  1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36
]);

export type NumberColor = 'green' | 'red' | 'black';

export function isSpinNumber(n: unknown): n is number {
  return typeof n === 'number' && Number.isInteger(n) && n >= 0 && n <= 36;
}

export function numberColor(n: number): NumberColor {
  if (n === 0) return 'green';
  return RED_NUMBERS.has(n) ? 'red' : 'black';
}

// Index = number, value = its position in WHEEL_ORDER.
const POSITIONS: readonly number[] = (() => {
  const p = new Array<number>(37).fill(-1);
  WHEEL_ORDER.forEach((n, i) => (p[n] = i));
  return p;
})();

/** Index of a number in the wheel order, or -1 when it is not on the wheel. */
export function wheelPosition(n: number): number {
  return isSpinNumber(n) ? POSITIONS[n] : -1;
}

/** Signed distance from a to b on the wheel, -18..+18; 0 when either is off the wheel. */
export function signedWheelDistance(a: number, b: number): number {
  const pa = wheelPosition(a);
  const pb = wheelPosition(b);
  if (pa < 0 || pb < 0) return 0;
  let d = pb - pa;
  if (d > 18) d -= 37;
  if (d < -18) d += 37;
  return d;
}

/** Unsigned wheel distance, 0..18. */
export function wheelDistance(a: number, b: number): number {
  return Math.abs(signedWheelDistance(a, b));
}

/** Rows of the number table, top to bottom: 3..36, 2..35, 1..34. */
export const TABLE_ROWS: readonly (readonly number[])[] = [3, 2, 1].map((start) =>
  Array.from({ length: 12 }, (_, i) => start + 3 * i)
);

// Named sectors in wheel order (the racetrack labels them).
export const VOISINS = [22, 18, 29, 7, 28, 12, 35, 3, 26, 0, 32, 15, 19, 4, 21, 2, 25] as const;
export const TIERS = [27, 13, 36, 11, 30, 8, 23, 10, 5, 24, 16, 33] as const;
export const ORPHELINS = [1, 20, 14, 31, 9, 17, 34, 6] as const;
export const ZERO_SECTOR = [12, 35, 3, 26, 0, 32, 15] as const;

/** The number at any signed position, wrapped onto the wheel (−1 → 26, 37 → 0). */
export function numberAt(position: number): number {
  return WHEEL_ORDER[((position % 37) + 37) % 37];
}
