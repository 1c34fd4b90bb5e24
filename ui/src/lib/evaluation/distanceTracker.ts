// "Traqueur de Distance": loads the native distance heatmap into the analysis
// cache and lays out the heatmap widget (a ring of the 37 signed distances,
// the wheel's numbers around it, the target range and its arrow).
//
//   await loadDistanceHeatmap(history, native, logger)   → the record, or null
//   heatmapLayout(data, lastSpin, predicted, size)       → everything the SVG draws
import type { Logger, NativeCaller } from '../session/env';
import type { DistanceHeatmapData } from '../records';
import { RED_NUMBERS, WHEEL_ORDER, wheelPosition } from '../wheel';

export const MIN_HEATMAP_SPINS = 10;

export async function loadDistanceHeatmap(
  history: readonly number[],
  native: NativeCaller,
  logger: Logger
): Promise<DistanceHeatmapData | null> {
  if (history.length < MIN_HEATMAP_SPINS) return null;
  try {
    const result = await native('get_distance_heatmap', { history: [...history] });
    if (!result || !Array.isArray(result.distance_counts)) throw new Error('réponse invalide');
    return result;
  } catch (e) {
    logger.error('[NATIVE HEATMAP] Error:', e);
    return null;
  }
}

/** "+3", "-5", "0". */
export function signedDistance(d: number): string {
  return d > 0 ? `+${d}` : String(d);
}

/** One decimal with a decimal comma and a sign: "+2,4", "-0,7", "0,0". */
export function signedOneDecimal(x: number): string {
  const r = Math.round(x * 10) / 10;
  return ((r > 0 ? '+' : '') + r.toFixed(1)).replace('.', ',').replace(/^-0,0$/, '0,0');
}

export interface RingSegment {
  distance: number;
  count: number;
  path: string;
  fill: string;
  opacity: number;
  tooltip: string;
}

export interface NumberLabel {
  number: number;
  x: number;
  y: number;
  color: string;
  bold: boolean;
  fontSize: number;
  kind: 'last' | 'target' | 'red' | 'other';
}

export interface HeatmapLayout {
  size: number;
  center: number;
  segments: RingSegment[];
  labels: NumberLabel[];
  /** Wheel positions of the target range (empty without a last spin). */
  targetPositions: number[];
  /** Quadratic curve from the last spin to the middle of the range, or null. */
  arrow: string | null;
  averageText: string;
  deviationText: string;
  /** "Top: +3, -5" when there are hot distances, else "". */
  topText: string;
}

const SLOT = (2 * Math.PI) / 37;
export const LAST_SPIN_COLOR = '#facc15';
export const TARGET_COLOR = '#22c55e';
const RED_COLOR = '#ef4444';
const GREY_COLOR = '#9ca3af';

function round2(x: number): number {
  return Math.round(x * 100) / 100;
}

/** Point at `radius` and `angle` (radians clockwise from the top). */
function polar(c: number, radius: number, angle: number): [number, number] {
  return [round2(c + radius * Math.sin(angle)), round2(c - radius * Math.cos(angle))];
}

/** Fill of a distance's segment, by its share t of the largest count. */
export function segmentFill(t: number, hot: boolean): string {
  const pct = (x: number) => `${round2(x)}%`;
  if (hot) return `hsl(50, 95%, ${pct(40 + 30 * t)})`;
  if (t < 0.3) return `hsl(220, 70%, ${pct(30 + 30 * t)})`;
  if (t < 0.6) return `hsl(180, 70%, ${pct(40 + 40 * (t - 0.3))})`;
  return `hsl(${round2(30 - 75 * (t - 0.6))}, 85%, ${pct(50 + 20 * (t - 0.6))})`;
}

function annulusSector(c: number, r0: number, r1: number, a0: number, a1: number): string {
  const [x0, y0] = polar(c, r1, a0);
  const [x1, y1] = polar(c, r1, a1);
  const [x2, y2] = polar(c, r0, a1);
  const [x3, y3] = polar(c, r0, a0);
  const r1s = round2(r1);
  const r0s = round2(r0);
  return (
    `M${x0} ${y0} A${r1s} ${r1s} 0 0 1 ${x1} ${y1} ` +
    `L${x2} ${y2} A${r0s} ${r0s} 0 0 0 ${x3} ${y3} Z`
  );
}

/**
 * The target range: from the last spin's wheel position p, the positions p + k
 * for k from floor(avg − std) to ceil(avg + std), wrapped around the wheel.
 */
export function targetRange(lastSpin: number, avg: number, std: number): number[] {
  const p = wheelPosition(lastSpin);
  if (p < 0) return [];
  const from = Math.floor(avg - std);
  const to = Math.ceil(avg + std);
  const out: number[] = [];
  for (let k = from; k <= to && out.length < 37; k++) out.push((((p + k) % 37) + 37) % 37);
  return out;
}

export function heatmapLayout(
  data: DistanceHeatmapData,
  lastSpin: number | null,
  predicted: readonly number[],
  size: number
): HeatmapLayout {
  const c = size / 2;
  const R = size / 2 - 6;
  const counts = Array.from({ length: 37 }, (_, i) => Number(data.distance_counts?.[i]) || 0);
  const max = Math.max(1, ...counts);
  const hot = new Set(data.hot_distances ?? []);
  const inner = 0.35 * R;

  const segments: RingSegment[] = counts.map((count, i) => {
    const distance = i - 18;
    const t = count / max;
    const a0 = i * SLOT + 0.08 * SLOT;
    const a1 = a0 + 0.84 * SLOT;
    return {
      distance,
      count,
      path: annulusSector(c, inner, inner + 0.24 * R * (0.2 + 0.8 * t), a0, a1),
      fill: segmentFill(t, hot.has(distance)),
      opacity: round2(0.3 + 0.7 * t),
      tooltip: `Distance ${signedDistance(distance)}: ${count} fois`
    };
  });

  const avg = Number(data.avg_distance) || 0;
  const std = Number(data.std_dev) || 0;
  const targetPositions = lastSpin === null ? [] : targetRange(lastSpin, avg, std);
  const inTarget = new Set(targetPositions);
  const predictedSet = new Set(predicted);
  const labelRadius = 0.95 * R + 8;
  const labels: NumberLabel[] = WHEEL_ORDER.map((number, pos) => {
    const [x, y] = polar(c, labelRadius, pos * SLOT + SLOT / 2);
    const base = { number, x, y };
    if (number === lastSpin)
      return { ...base, color: LAST_SPIN_COLOR, bold: true, fontSize: 10, kind: 'last' as const };
    if (inTarget.has(pos) || predictedSet.has(number))
      return { ...base, color: TARGET_COLOR, bold: true, fontSize: 7.5, kind: 'target' as const };
    if (RED_NUMBERS.has(number))
      return { ...base, color: RED_COLOR, bold: false, fontSize: 7, kind: 'red' as const };
    return { ...base, color: GREY_COLOR, bold: false, fontSize: 7, kind: 'other' as const };
  });

  let arrow: string | null = null;
  if (lastSpin !== null && targetPositions.length > 0) {
    const from = wheelPosition(lastSpin);
    const to = targetPositions[Math.floor(targetPositions.length / 2)];
    if (from !== to) {
      const r = 0.65 * R;
      const [x0, y0] = polar(c, r, from * SLOT + SLOT / 2);
      const [x1, y1] = polar(c, r, to * SLOT + SLOT / 2);
      // Control point: the chord's midpoint pulled halfway towards the centre.
      const qx = round2(((x0 + x1) / 2 + c) / 2);
      const qy = round2(((y0 + y1) / 2 + c) / 2);
      arrow = `M${x0} ${y0} Q${qx} ${qy} ${x1} ${y1}`;
    }
  }

  const hotList = data.hot_distances ?? [];
  return {
    size,
    center: c,
    segments,
    labels,
    targetPositions,
    arrow,
    averageText: signedOneDecimal(avg),
    deviationText: `±${(Math.round(std * 10) / 10).toFixed(1).replace('.', ',')}`,
    topText: hotList.length > 0 ? `Top: ${hotList.map(signedDistance).join(', ')}` : ''
  };
}
