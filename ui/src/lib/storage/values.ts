// Readers for values coming out of a stored record: each says whether the
// value is usable, so that the caller can take its default and report it.

/** `undefined` and `null`: the key is absent. */
export function isAbsent(v: unknown): v is null | undefined {
  return v === undefined || v === null;
}

/**
 * A finite amount: a number, or the text of one (the new-session panel stores
 * what was typed; a decimal comma is accepted). `undefined` when unusable.
 */
export function readAmount(v: unknown): number | undefined {
  if (typeof v === 'number') return Number.isFinite(v) ? v : undefined;
  if (typeof v === 'string') {
    const t = v.trim().replace(',', '.');
    if (t === '') return undefined;
    const n = Number(t);
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

/** An integer within [min, max] (a number, not text). */
export function readInteger(v: unknown, min: number, max: number): number | undefined {
  return typeof v === 'number' && Number.isInteger(v) && v >= min && v <= max ? v : undefined;
}

export function readBoolean(v: unknown): boolean | undefined {
  return typeof v === 'boolean' ? v : undefined;
}

export { isObject as isRecord } from '$lib/guards';
