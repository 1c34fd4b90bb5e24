import { describe, expect, it } from 'vitest';
import { gammaVariate, standardNormal } from '../random';
import { ThompsonArms, THOMPSON_CATEGORIES } from './thompson';

/** 32-bit linear congruential source: x ← (1664525 x + 1013904223) mod 2³², u = x / 2³². */
function lcg(seed: number): () => number {
  let x = seed;
  return () => {
    x = (1664525 * x + 1013904223) % 4294967296;
    return x / 4294967296;
  };
}

// Expected values come from a separate transcription of the draw formulas in
// Python (not from this code), fed with the same LCG:
//   normal: u1, u2 → sqrt(-2 ln u1) cos(2π u2)
//   gamma(a < 1): gamma(a + 1) * u^(1/a), the gamma first
//   gamma(a ≥ 1): d = a − 1/3, c = 1/sqrt(9d); loop { repeat z = normal, t = 1 + cz until t > 0;
//                 t = t³; u; accept d·t if u < 1 − 0.0331 z⁴ or ln u < z²/2 + d(1 − t + ln t) }
//   beta(α, β) = X / (X + Y), X = gamma(α) drawn before Y = gamma(β); arms in category order,
//   then each weight divided by the sum.
describe('Thompson draws through the injected random source', () => {
  it('draws the normalised arm weights in category order', () => {
    const arms = new ThompsonArms();
    const setup: [number, number][] = [
      [2, 8],
      [3.5, 1.2],
      [1, 1],
      [12, 30],
      [1.05, 2.4]
    ];
    THOMPSON_CATEGORIES.forEach((c, i) => {
      arms.arms[c].alpha = setup[i][0];
      arms.arms[c].beta = setup[i][1];
    });
    const w = arms.sampleWeights(lcg(20240611));
    const expected = {
      PATTERN: 0.1722614084733183,
      SECTEUR: 0.20489989199254688,
      VOISINS: 0.42217519923841457,
      MARKOV: 0.1347557094900271,
      SIGNATURE: 0.06590779080569312
    };
    for (const c of THOMPSON_CATEGORIES) expect(w[c]).toBeCloseTo(expected[c], 12);
    expect(Object.values(w).reduce((a, b) => a + b, 0)).toBeCloseTo(1, 12);
  });

  it('draws Box–Muller normals and small-shape Gamma variates', () => {
    const r = lcg(7);
    expect(standardNormal(r)).toBeCloseTo(1.448549429460077, 12);
    expect(standardNormal(r)).toBeCloseTo(0.8877774512823162, 12);
    const g = lcg(7);
    expect(gammaVariate(0.5, g)).toBeCloseTo(3.0375493627446892, 12);
    expect(gammaVariate(0.5, g)).toBeCloseTo(0.010386841680869117, 12);
    expect(gammaVariate(0.5, g)).toBeCloseTo(0.1276786436959966, 12);
  });

  it('the same seed gives the same weights; a broken source does not hang', () => {
    const a = new ThompsonArms().sampleWeights(lcg(99));
    const b = new ThompsonArms().sampleWeights(lcg(99));
    expect(a).toEqual(b);
    expect(Number.isFinite(gammaVariate(2, () => 0))).toBe(true);
  });
});

describe('Thompson arm updates', () => {
  it('counts hits and misses and forgets slowly past 50 pulls, every 20th pull', () => {
    const arms = new ThompsonArms();
    for (let i = 0; i < 59; i++) arms.update('SECTEUR', i % 2 === 0);
    const before = { ...arms.arms.SECTEUR };
    expect(before).toEqual({ alpha: 2 + 30, beta: 8 + 29, totalPulls: 59 });
    arms.update('SECTEUR', true); // 60th pull: > 50 and a multiple of 20
    expect(arms.arms.SECTEUR.alpha).toBeCloseTo(1 + (33 - 1) * 0.95, 12);
    expect(arms.arms.SECTEUR.beta).toBeCloseTo(1 + (37 - 1) * 0.95, 12);
    arms.update('SECTEUR', true); // 61st: no decay
    expect(arms.arms.SECTEUR.alpha).toBeCloseTo(1 + 32 * 0.95 + 1, 12);
  });

  it('ignores an unknown category; soft reset halves the evidence, reset restores 2/8', () => {
    const arms = new ThompsonArms();
    arms.update('RECENCY', true);
    arms.update(null, false);
    expect(arms.arms).toEqual(new ThompsonArms().arms);
    arms.update('PATTERN', true);
    arms.softReset();
    expect(arms.arms.PATTERN).toEqual({ alpha: 2, beta: 4.5, totalPulls: 1 });
    arms.reset();
    expect(arms.arms.PATTERN).toEqual({ alpha: 2, beta: 8, totalPulls: 0 });
  });
});
