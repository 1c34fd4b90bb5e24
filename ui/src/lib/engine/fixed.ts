/** x with d decimals, rounded like the page's Math.round (halves towards +∞). */
export function fixed(x: number, d: number): string {
  const f = 10 ** d;
  return (Math.round(x * f) / f).toFixed(d);
}
