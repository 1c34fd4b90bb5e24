// The interface's own copy of the wheel: pocket order, colours and distances.

/** The 37 pockets in the order they stand on the wheel; the index is the position. */
export const WHEEL_ORDER: readonly number[] = Object.freeze([
	0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13, 36, 11, 30, 8, 23, 10, 5, 24, 16, 33, 1, 20, 14,
	31, 9, 22, 18, 29, 7, 28, 12, 35, 3, 26
]);

export const RED_NUMBERS: ReadonlySet<number> = new Set([
	1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36
]);

const POSITION: readonly number[] = (() => {
	const table = new Array<number>(37);
	WHEEL_ORDER.forEach((n, i) => (table[n] = i));
	return table;
})();

export function isSpinNumber(value: unknown): value is number {
	return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= 36;
}

/** Position of a number on the wheel, or -1 when it is not a pocket. */
export function wheelPosition(n: number): number {
	return isSpinNumber(n) ? POSITION[n] : -1;
}

/** The number at any signed position, wrapped onto the wheel. */
export function numberAt(position: number): number {
	return WHEEL_ORDER[((position % 37) + 37) % 37];
}

/** Signed distance from a to b in -18..+18; 0 when either is not a pocket. */
export function signedWheelDistance(a: number, b: number): number {
	const pa = wheelPosition(a);
	const pb = wheelPosition(b);
	if (pa < 0 || pb < 0) return 0;
	let d = pb - pa;
	if (d > 18) d -= 37;
	if (d < -18) d += 37;
	return d;
}

/** Unsigned distance 0..18. */
export function wheelDistance(a: number, b: number): number {
	return Math.abs(signedWheelDistance(a, b));
}

export type PocketColour = 'green' | 'red' | 'black';

export function pocketColour(n: number): PocketColour {
	if (n === 0) return 'green';
	return RED_NUMBERS.has(n) ? 'red' : 'black';
}
