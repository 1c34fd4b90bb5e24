// A screen position, shared by the calibration, the bet placement and the
// screen reading.

/** Integer screen coordinates as `get_cursor_position` reports them. */
export interface Point {
  x: number;
  y: number;
}

export function isPoint(value: unknown): value is Point {
  if (value === null || typeof value !== 'object') return false;
  const { x, y } = value as Record<string, unknown>;
  return typeof x === 'number' && Number.isFinite(x) && typeof y === 'number' && Number.isFinite(y);
}
