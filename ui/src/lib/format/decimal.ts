// Numbers in the fields the player types into, French whatever the system's
// locale: a decimal comma shown, a comma or a point accepted.

/** "250,5", "0,2", "-50"; at most `maxDecimals` decimals when given; "" for a non-finite value. */
export function formatDecimal(value: number, maxDecimals?: number): string {
  if (!Number.isFinite(value)) return '';
  const x = maxDecimals === undefined ? value : Number(value.toFixed(maxDecimals));
  const text = String(Object.is(x, -0) ? 0 : x);
  // Very large or small values would read "1e+21": written out instead.
  const plain = /e/i.test(text) ? x.toFixed(maxDecimals ?? 0) : text;
  return plain.replace('.', ',');
}

/**
 * A typed number: "250,5", "250.5", " 1 000,25 " (spaces between thousands);
 * undefined for blank text or anything else.
 */
export function parseDecimal(text: string): number | undefined {
  const t = text.replace(/[\s\u00a0\u202f]/g, '');
  if (!/^[-+]?(\d+([.,]\d*)?|[.,]\d+)$/.test(t)) return undefined;
  const x = Number(t.replace(',', '.'));
  return Number.isFinite(x) ? x : undefined;
}

/** "1 spin", "2 spins": French takes the singular for 0 and 1. */
export function countOf(n: number, one: string, many = `${one}s`): string {
  return `${n} ${Math.abs(n) < 2 ? one : many}`;
}

/** The noun alone, for a count shown apart ("Pertes" under "2", "Perte" under "1"). */
export function nounFor(n: number, one: string, many = `${one}s`): string {
  return Math.abs(n) < 2 ? one : many;
}
