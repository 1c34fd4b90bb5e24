import { describe, expect, it } from 'vitest';
import { CusumDetector, HitRatePosterior, SprtTest } from './edge';

describe('hit-rate posterior', () => {
  it.each([
    // [alpha, beta, expectedHitRate, n, expected]
    { a: 2, b: 2, rate: 0.189, n: 5, want: 0.04 * Math.min(0.95, (0.5 * 5) / 7) + (0.96 * 5) / 37 },
    { a: 30, b: 90, rate: 7 / 37, n: 12, want: Math.min(0.95, (0.25 * 12) / 7) },
    // an expected rate of 0 stands for 5 numbers
    { a: 10, b: 40, rate: 0, n: 3, want: 0.5 * ((0.2 * 3) / 5) + (0.5 * 3) / 37 },
    // the scaled rate is capped at 0.95
    { a: 90, b: 10, rate: 2 / 37, n: 10, want: 0.95 }
  ])('rate for $n numbers at α=$a β=$b', ({ a, b, rate, n, want }) => {
    const p = new HitRatePosterior();
    p.alpha = a;
    p.beta = b;
    p.expectedHitRate = rate;
    expect(p.getPosteriorHitRateForN(n)).toBeCloseTo(want, 12);
  });

  it('lower bound is mean − 1.28 sd; soft reset pulls towards the prior, reset keeps the coverage', () => {
    const p = new HitRatePosterior();
    p.setCoverage(11);
    for (let i = 0; i < 8; i++) p.update(i < 2);
    expect([p.alpha, p.beta]).toEqual([4, 8]);
    const v = (4 * 8) / (144 * 13);
    expect(p.getLowerBound90()).toBeCloseTo(4 / 12 - 1.28 * Math.sqrt(v), 12);
    p.softReset(0.3);
    expect(p.alpha).toBeCloseTo(2.6, 12);
    expect(p.beta).toBeCloseTo(3.8, 12);
    p.softReset();
    expect(p.alpha).toBeCloseTo(2.3, 12);
    p.reset();
    expect([p.alpha, p.beta, p.expectedHitRate]).toEqual([2, 2, 11 / 37]);
  });

  it('the gate warms up for 16 outcomes after a reset; a soft reset can restart the warm-up', () => {
    const p = new HitRatePosterior();
    for (let i = 0; i < 15; i++) p.update(false);
    expect(p.observations).toBe(19);
    p.update(true);
    expect(p.observations).toBe(20);
    p.softReset(0.5);
    expect(p.observations).toBe(12);
  });
});

describe('SPRT', () => {
  it('adds the log-likelihood ratio of a 5 % edge against random', () => {
    const t = new SprtTest();
    t.addObservation(true, 7);
    const p0 = 7 / 37;
    const p1 = (7 / 36) * 1.05;
    expect(t.logLR).toBeCloseTo(Math.log(p1 / p0), 12);
    t.addObservation(false, 7);
    expect(t.logLR).toBeCloseTo(Math.log(p1 / p0) + Math.log((1 - p1) / (1 - p0)), 12);
    expect(t.observations).toBe(2);
    expect(t.upperBound).toBeCloseTo(2.7726, 4);
    expect(t.lowerBound).toBeCloseTo(-1.5581, 4);
  });

  it.each([
    { logLR: 2.78, want: 'edge' },
    { logLR: Math.log(16), want: 'edge' },
    { logLR: 0, want: 'undecided' },
    { logLR: -1.55, want: 'undecided' },
    { logLR: Math.log(0.2 / 0.95), want: 'random' }
  ])('logLR $logLR → $want', ({ logLR, want }) => {
    const t = new SprtTest();
    t.logLR = logLR;
    expect(t.getDecision()).toBe(want);
  });

  it('an empty bet leaves the ratio unchanged and never produces NaN', () => {
    const t = new SprtTest();
    t.addObservation(false, 0);
    t.addObservation(true, 0);
    expect(t.logLR).toBe(0);
    expect(t.observations).toBe(2);
    t.reset();
    expect([t.logLR, t.observations]).toEqual([0, 0]);
  });
});

describe('CUSUM', () => {
  /** Feeds 0 for `quiet` observations, then `step` until an alarm; returns the count at the alarm. */
  function firstAlarm(c: CusumDetector, step: number, limit = 200): number | null {
    for (let i = 0; i < limit; i++) {
      c.addObservation(step);
      if (c.isChangeDetected()) return c.observations;
    }
    return null;
  }

  it('cannot raise its first alarm before 40 observations', () => {
    const c = new CusumDetector();
    // A large constant shift from the start: the sums would cross 15 well before 40.
    for (let i = 0; i < 24; i++) c.addObservation(0);
    expect(firstAlarm(c, 18)).toBe(40);
  });

  it('nothing accumulates below 25 observations; a second alarm waits 40 more', () => {
    const c = new CusumDetector();
    for (let i = 0; i < 24; i++) c.addObservation(18);
    expect([c.upperSum, c.lowerSum]).toEqual([0, 0]);
    expect(firstAlarm(c, 18)).toBe(40);
    c.reset();
    expect(c.lastAlarmAt).toBe(40);
    expect(firstAlarm(c, -18)).toBe(80);
    c.fullReset();
    expect([c.observations, c.lastAlarmAt, c.targetEMA, c.upperSum]).toEqual([0, 0, 0, 0]);
  });
});
