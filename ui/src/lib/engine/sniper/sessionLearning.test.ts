import { describe, expect, it } from 'vitest';
import { DealerChangeCheck, recentDistanceVariance, SessionLearning } from './sessionLearning';
import { numberAt } from '../../wheel';

function logger() {
  const lines: string[] = [];
  return { lines, log: (...a: unknown[]) => void lines.push(a.join(' ')), warn() {}, error() {} };
}

/** A history (newest first) of `length` spins whose consecutive wheel distances cycle through `steps`. */
function walk(length: number, steps: number[]): number[] {
  const out: number[] = [];
  let p = 0;
  for (let i = 0; i < length; i++) {
    out.push(numberAt(p));
    p += steps[i % steps.length];
  }
  return out;
}

describe('session learning', () => {
  it('keeps 30 distances and 50 outcomes; the confidence is the mean of the last 20 once 10 are held', () => {
    const log = logger();
    const l = new SessionLearning(log);
    l.update(32, null, [1, 2]); // first spin: no distance
    expect(l.signatureDistances).toEqual([]);
    expect(l.confidence).toBe(0.5);
    for (let i = 0; i < 40; i++)
      l.update(numberAt(i + 1), numberAt(i), i % 4 === 0 ? [numberAt(i + 1)] : []);
    expect(l.totalSpins).toBe(41);
    expect(l.signatureDistances).toHaveLength(30);
    expect(l.signatureDistances.every((d) => d === 1)).toBe(true);
    // Only 10 non-empty predictions were made (+ the first one): 11 outcomes, the last 20 of them.
    expect(l.predictionHistory).toHaveLength(11);
    expect(l.confidence).toBeCloseTo(10 / 11, 12);
    expect(log.lines).toHaveLength(2);
    expect(log.lines[1]).toBe(
      `[Quillet AI] Learning update: spin=${numberAt(37)}, correct=true, confidence=90.9%`
    );
  });

  it('gives no mean signature distance below 5 distances, then the rounded mean', () => {
    const l = new SessionLearning();
    const dists = [3, 4, 4, 5];
    let prev = 0;
    let p = 0;
    for (const d of dists) {
      p += d;
      l.update(numberAt(p), prev, []);
      prev = numberAt(p);
    }
    expect(l.meanSignatureDistance()).toBeNull();
    l.update(numberAt(p + 5), prev, []);
    expect(l.meanSignatureDistance()).toBe(Math.round(21 / 5));
    l.restart();
    expect([l.signatureDistances, l.predictionHistory, l.totalSpins, l.confidence]).toEqual([
      [],
      [],
      0,
      0.5
    ]);
  });
});

describe('dealer-change check', () => {
  const calm = walk(50, [2]); // every distance 2: variance 0
  const wild = walk(50, [0, 18]); // alternating 0 and 18: variance 81

  it('reads the variance of the 15 newest distances; an unknown number counts 18', () => {
    expect(recentDistanceVariance(calm)).toBe(0);
    expect(recentDistanceVariance(wild)).toBeCloseTo(80.64, 10); // 15 pairs: 8 × 0 and 7 × 18
    expect(recentDistanceVariance([0, 99, 0])).toBe(0); // both pairs count 18
  });

  it.each([
    { name: 'fewer than 20 spins', history: calm.slice(0, 19), mean: 2 },
    { name: 'no mean signature distance', history: calm, mean: null }
  ])('answers false without a baseline: $name', ({ history, mean }) => {
    const c = new DealerChangeCheck();
    expect(c.check(history, 30, mean)).toBe(false);
    expect(c.baseline).toBeNull();
  });

  it('sets the baseline first, then detects a shift of both figures and logs it', () => {
    const log = logger();
    const c = new DealerChangeCheck(log);
    expect(c.check(calm, 20, 2)).toBe(false);
    expect(c.baseline).toEqual({ signature: 2, variance: 0 });
    expect(c.check(wild, 21, 9)).toBe(true);
    expect(log.lines).toEqual([
      '[SNIPER v9.1] 🔄 Changement de croupier! Sig: 2.0 → 9.0 | Var: 0.0 → 80.6'
    ]);
    expect(c.baseline).toEqual({ signature: 9, variance: recentDistanceVariance(wild) });
    expect(c.lastChangeTour).toBe(21);
  });

  it('drifts the baseline when only one figure moved', () => {
    const c = new DealerChangeCheck();
    c.check(calm, 20, 2);
    expect(c.check(calm, 21, 12)).toBe(false); // signature moved, variance did not
    expect(c.baseline!.signature).toBeCloseTo(0.9 * 2 + 0.1 * 12, 12);
    expect(c.baseline!.variance).toBe(0);
  });

  it('with a history capped at 50 spins, runs again once 15 spins have been entered after a change', () => {
    const c = new DealerChangeCheck();
    c.check(calm, 100, 2);
    expect(c.check(wild, 101, 9)).toBe(true);
    // 14 spins later, same capped length: still waiting, the baseline does not drift.
    expect(c.check(calm, 115, 2)).toBe(false);
    expect(c.baseline!.signature).toBe(9);
    expect(c.check(calm, 116, 2)).toBe(true);
  });
});
