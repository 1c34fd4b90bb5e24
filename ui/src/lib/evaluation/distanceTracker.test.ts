import { describe, expect, it } from 'vitest';
import {
  heatmapLayout,
  loadDistanceHeatmap,
  segmentFill,
  signedOneDecimal,
  targetRange
} from './distanceTracker';
import type { DistanceHeatmapData } from '$lib/records';
import { WHEEL_ORDER } from '$lib/wheel';
import { testEnv } from '$test/sessionEnv';

function heatmap(over: Partial<DistanceHeatmapData> = {}): DistanceHeatmapData {
  const counts = new Array(37).fill(0);
  counts[18 + 5] = 10; // +5 the most frequent
  counts[18 - 3] = 4;
  counts[18] = 1;
  return {
    distance_counts: counts,
    total_spins: 16,
    hot_distances: [5, -3],
    avg_distance: 2.6,
    std_dev: 1.5,
    ...over
  };
}

/** Numbers of an SVG path, in order. */
const coords = (d: string) => (d.match(/-?\d+(\.\d+)?/g) ?? []).map(Number);

describe('loading the heatmap', () => {
  it('needs 10 spins, and logs a failure as no result', async () => {
    const env = testEnv(() => Promise.reject('bridge down'));
    expect(await loadDistanceHeatmap(new Array(9).fill(1), env.native, env.logger)).toBeNull();
    expect(env.calls).toEqual([]);
    expect(await loadDistanceHeatmap(new Array(10).fill(1), env.native, env.logger)).toBeNull();
    expect(env.calls).toHaveLength(1);
    expect(env.lines).toEqual(['[NATIVE HEATMAP] Error: bridge down']);
  });

  it('live session: "Charger" stores the record in the analysis cache', async () => {
    const { createLiveSession } = await import('$lib/live');
    const env = testEnv((cmd) =>
      cmd === 'get_distance_heatmap' ? Promise.resolve(heatmap()) : Promise.reject('no')
    );
    const s = createLiveSession(env);
    s.update((st) => void (st.history = Array.from({ length: 12 }, (_, i) => i)));
    await s.evaluation.loadHeatmap();
    expect(s.state.analysisCache.heatmap).toEqual(heatmap());
    s.dispose();
  });
});

describe('ring of distances', () => {
  const layout = heatmapLayout(heatmap(), 0, [], 180);

  it('37 segments, −18 first, each with its tooltip and opacity', () => {
    expect(layout.segments).toHaveLength(37);
    expect(layout.segments.map((s) => s.distance)).toEqual(
      Array.from({ length: 37 }, (_, i) => i - 18)
    );
    const plus5 = layout.segments[23];
    expect(plus5.tooltip).toBe('Distance +5: 10 fois');
    expect(layout.segments[15].tooltip).toBe('Distance -3: 4 fois');
    expect(layout.segments[18].tooltip).toBe('Distance 0: 1 fois');
    expect(plus5.opacity).toBe(1);
    expect(layout.segments[0].opacity).toBe(0.3);
  });

  it('segments start at 0.35 R and reach out by 0.24 R × (0.2 + 0.8 t), clockwise from the top', () => {
    const R = 84;
    const c = 90;
    const radius = (x: number, y: number) => Math.hypot(x - c, y - c);
    // Outer arc start (first point) and inner arc end (last point) of the -18 segment.
    const empty = coords(layout.segments[0].path);
    expect(radius(empty[0], empty[1])).toBeCloseTo(0.35 * R + 0.24 * R * 0.2, 1);
    const full = coords(layout.segments[23].path);
    expect(radius(full[0], full[1])).toBeCloseTo(0.35 * R + 0.24 * R, 1);
    const inner = full.slice(-2);
    expect(radius(inner[0], inner[1])).toBeCloseTo(0.35 * R, 1);
    // The first segment begins just right of the top (x > c, y < c), covering 84 % of its slot.
    expect(empty[0]).toBeGreaterThan(c);
    expect(empty[1]).toBeLessThan(c);
    const angle = (x: number, y: number) => Math.atan2(x - c, c - y);
    const slot = (2 * Math.PI) / 37;
    expect(angle(empty[0], empty[1])).toBeCloseTo(0.08 * slot, 2);
    expect(angle(empty[7], empty[8])).toBeCloseTo(0.92 * slot, 2);
  });

  it.each([
    [1, true, 'hsl(50, 95%, 70%)'],
    [0, false, 'hsl(220, 70%, 30%)'],
    [0.29, false, 'hsl(220, 70%, 38.7%)'],
    [0.3, false, 'hsl(180, 70%, 40%)'],
    [0.59, false, 'hsl(180, 70%, 51.6%)'],
    [0.6, false, 'hsl(30, 85%, 50%)'],
    [1, false, 'hsl(0, 85%, 58%)']
  ])('t = %f, hot %s → %s', (t, hot, fill) => {
    expect(segmentFill(t, hot)).toBe(fill);
  });

  it('hot distances are yellow whatever their share', () => {
    expect(layout.segments[15].fill).toBe(segmentFill(0.4, true));
    expect(layout.segments[18].fill).toBe(segmentFill(0.1, false));
  });

  it('an all-zero record draws the smallest ring without dividing by zero', () => {
    const flat = heatmapLayout(heatmap({ distance_counts: new Array(37).fill(0) }), null, [], 180);
    expect(flat.segments.every((s) => s.opacity === 0.3 && !s.path.includes('NaN'))).toBe(true);
    expect(flat.arrow).toBeNull();
    expect(flat.targetPositions).toEqual([]);
  });
});

describe('numbers, target range and centre', () => {
  it('the range runs from floor(avg − std) to ceil(avg + std) around the last spin', () => {
    // avg 2.6 ± 1.5 → k = 1..5; 26 sits at the last wheel position, so the range wraps.
    expect(targetRange(26, 2.6, 1.5)).toEqual([0, 1, 2, 3, 4]);
    expect(targetRange(0, -2.5, 0.4)).toEqual([34, 35]);
    expect(targetRange(0, 0, 40)).toHaveLength(37);
  });

  it('colours the numbers: last spin, range or predicted sector, red, others', () => {
    const layout = heatmapLayout(heatmap(), 0, [13], 180);
    const label = (n: number) => layout.labels.find((l) => l.number === n)!;
    expect(layout.labels.map((l) => l.number)).toEqual(WHEEL_ORDER);
    expect(label(0).kind).toBe('last');
    expect(label(0).fontSize).toBeGreaterThan(label(32).fontSize);
    // Positions 1..5 from 0: 32, 15, 19, 4, 21.
    for (const n of [32, 15, 19, 4, 21, 13]) expect([n, label(n).kind]).toEqual([n, 'target']);
    expect(label(25).kind).toBe('red');
    expect(label(26).kind).toBe('other');
    // Labels sit at 0.95 R + 8 from the centre; 0 is at the top.
    expect(Math.hypot(label(25).x - 90, label(25).y - 90)).toBeCloseTo(0.95 * 84 + 8, 1);
    expect(label(0).y).toBeLessThan(90);
  });

  it('the arrow runs from the last spin to the middle of the range at 0.65 R, bent inwards', () => {
    const layout = heatmapLayout(heatmap(), 0, [], 180);
    const [x0, y0, qx, qy, x1, y1] = coords(layout.arrow!);
    const r = (x: number, y: number) => Math.hypot(x - 90, y - 90);
    expect(r(x0, y0)).toBeCloseTo(0.65 * 84, 1);
    expect(r(x1, y1)).toBeCloseTo(0.65 * 84, 1);
    // The middle of positions 1..5 is position 3 (number 19).
    const slot = (2 * Math.PI) / 37;
    expect(Math.atan2(x1 - 90, 90 - y1)).toBeCloseTo(3.5 * slot, 2);
    expect(r(qx, qy)).toBeLessThan(r((x0 + x1) / 2, (y0 + y1) / 2));
  });

  it('centre and legend texts', () => {
    const layout = heatmapLayout(heatmap(), 0, [], 180);
    expect([layout.averageText, layout.deviationText, layout.topText]).toEqual([
      '+2,6',
      '±1,5',
      'Top: +5, -3'
    ]);
    expect(heatmapLayout(heatmap({ hot_distances: [] }), 0, [], 180).topText).toBe('');
    expect(signedOneDecimal(-0.04)).toBe('0,0');
    expect(signedOneDecimal(-0.75)).toBe('-0,7');
  });
});
