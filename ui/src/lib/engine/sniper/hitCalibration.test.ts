import { describe, expect, it } from 'vitest';
import { extractFeatures, FEATURE_NAMES, HitCalibrator } from './hitCalibration';

const sigmoid = (z: number) => 1 / (1 + Math.exp(-z));

function logger() {
  const lines: string[] = [];
  return { lines, log: (...a: unknown[]) => void lines.push(a.join(' ')), warn() {}, error() {} };
}

describe('calibration features', () => {
  it('scales the raw values; missing ones count as 0', () => {
    expect(
      extractFeatures({
        neighborsZ: 1.5,
        sectorZ: -3,
        momentumZ: 3,
        hotZoneZ: 6,
        hasRepeat: true,
        signalCount: 2,
        dealerConsistency: 40,
        biasLevel: 'Moderate',
        streakWins: 7,
        streakLosses: 4,
        markovConf: 30,
        sigConf: 55
      })
    ).toEqual({
      neighborsZ: 0.5,
      sectorZ: -1,
      momentumZ: 1,
      hotZoneZ: 2,
      hasRepeat: 1,
      signalCount: 0.5,
      dealerConsistency: 0.4,
      biasLevel: 0.5,
      streakWins: 1,
      streakLosses: -0.4,
      markovConf: 0.3,
      sigConf: 0.55
    });
    const empty = extractFeatures({ biasLevel: 'Weak', streakLosses: 25 });
    expect(empty.biasLevel).toBe(0);
    expect(empty.streakLosses).toBe(-1);
    expect(extractFeatures({ biasLevel: 'Strong' }).biasLevel).toBe(1);
    expect(FEATURE_NAMES.every((n) => Number.isFinite(empty[n]))).toBe(true);
  });
});

describe('calibration model', () => {
  it('starts from a bias of −1.85 and takes one SGD step with forgetting and L2', () => {
    const m = new HitCalibrator();
    const f = extractFeatures({ neighborsZ: 3, signalCount: 4 });
    const p = sigmoid(-1.85);
    expect(m.predict(f)).toBeCloseTo(p, 12);
    expect(m.getBrierScore()).toBe(1);
    m.update(f, true);
    const e = p - 1;
    expect(m.weights.neighborsZ).toBeCloseTo(-0.01 * e * 1, 12);
    expect(m.weights.signalCount).toBeCloseTo(-0.01 * e * 1, 12);
    expect(m.weights.sectorZ).toBe(0);
    expect(m.bias).toBeCloseTo(-1.85 * 0.995 - 0.01 * e, 12);
    expect(m.getBrierScore()).toBeCloseTo(e * e, 12);
    expect(m.logLossSum).toBeCloseTo(-Math.log(p), 12);
    expect(m.predictionHistory).toEqual([{ predicted: p, actual: 1 }]);
  });

  it('logs every 50th update and keeps 200 points', () => {
    const log = logger();
    const m = new HitCalibrator(log);
    for (let i = 0; i < 250; i++) m.update(extractFeatures({ sectorZ: 1 }), i % 3 === 0);
    expect(log.lines.filter((l) => l.startsWith('[CALIBRATION v11.0] Brier='))).toHaveLength(5);
    expect(log.lines[0]).toMatch(
      /^\[CALIBRATION v11\.0\] Brier=0\.\d{4} LogLoss=\d\.\d{4} \(50 updates\)$/
    );
    expect(m.predictionHistory).toHaveLength(200);
  });

  it('restarts from a bias of −0.5 after reset, not −1.85', () => {
    const m = new HitCalibrator();
    m.update(extractFeatures({ hotZoneZ: 3 }), false);
    m.reset();
    expect(m.bias).toBe(-0.5);
    expect(m.predict(extractFeatures({ hotZoneZ: 3 }))).toBeCloseTo(sigmoid(-0.5), 12);
    expect([m.totalUpdates, m.brierCount, m.predictionHistory.length]).toEqual([0, 0, 0]);
    expect(m.getBrierScore()).toBe(1);
  });
});
