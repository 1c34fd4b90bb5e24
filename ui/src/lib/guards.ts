// Guards for values whose shape nothing has checked yet: stored records, remote
// documents, native replies.

/** A number that is neither NaN nor infinite. */
export function isFiniteNumber(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

/** `v` when it is a finite number, else 0. */
export function finiteOrZero(v: unknown): number {
  return isFiniteNumber(v) ? v : 0;
}

/** `v` when it is a finite number, else null. */
export function finiteOrNull(v: unknown): number | null {
  return isFiniteNumber(v) ? v : null;
}

/** An object that is neither null nor an array. */
export function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** An object made by `{}` or `Object.create(null)`: not an array, a date or a class instance. */
export function isPlainObject(v: unknown): v is Record<string, unknown> {
  if (!isObject(v) || v instanceof Date) return false;
  const proto: unknown = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
}
