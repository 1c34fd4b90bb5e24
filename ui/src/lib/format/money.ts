// Money helpers. Amounts are euros held as floating-point numbers; sums are
// formed in whole cents so that repeated additions never drift.

/** Integer number of cents, rounding halves upwards. */
export function toCents(amount: number): number {
  return Math.round(amount * 100);
}

/** Euros from a whole number of cents. */
export function fromCents(cents: number): number {
  return cents / 100;
}

function readAmount(amount: unknown): number {
  return typeof amount === 'number' && Number.isFinite(amount) ? amount : 0;
}

/**
 * Two decimals with a decimal comma and no thousands separator: 1234.5 → "1234,50".
 * A missing, non-numeric or non-finite amount reads as "0,00"; an amount that
 * rounds to zero never shows a minus sign.
 */
export function formatMoney(amount: unknown): string {
  let text = readAmount(amount).toFixed(2);
  if (text === '-0.00') text = '0.00';
  return text.replace('.', ',');
}

/** `formatMoney` with a leading "+" for amounts that are not negative. */
export function formatSignedMoney(amount: unknown): string {
  const text = formatMoney(amount);
  return text.startsWith('-') ? text : `+${text}`;
}

/** Chip label: `formatMoney` without a trailing ",00" ("0,10", "1", "25"). */
export function formatChip(value: unknown): string {
  const text = formatMoney(value);
  return text.endsWith(',00') ? text.slice(0, -3) : text;
}
