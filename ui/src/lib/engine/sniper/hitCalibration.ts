// Online logistic calibration: turns the SNIPER's raw signal values into a hit
// probability, with its running Brier score and log loss.
import type { Logger } from '../../session/env';

/** Feature names in the order of the weights table (the order z is summed in). */
export const FEATURE_NAMES = [
  'neighborsZ',
  'sectorZ',
  'momentumZ',
  'hotZoneZ',
  'hasRepeat',
  'signalCount',
  'dealerConsistency',
  'biasLevel',
  'streakWins',
  'streakLosses',
  'markovConf',
  'sigConf'
] as const;
export type FeatureName = (typeof FEATURE_NAMES)[number];
export type Features = Record<FeatureName, number>;

/** What the SNIPER hands over; missing values count as 0. */
export interface RawFeatures {
  neighborsZ?: number;
  sectorZ?: number;
  momentumZ?: number;
  hotZoneZ?: number;
  hasRepeat?: boolean;
  signalCount?: number;
  dealerConsistency?: number;
  biasLevel?: string;
  streakWins?: number;
  streakLosses?: number;
  markovConf?: number;
  sigConf?: number;
}

const num = (x: unknown): number => (typeof x === 'number' && Number.isFinite(x) ? x : 0);

export function extractFeatures(raw: RawFeatures): Features {
  return {
    neighborsZ: num(raw.neighborsZ) / 3,
    sectorZ: num(raw.sectorZ) / 3,
    momentumZ: num(raw.momentumZ) / 3,
    hotZoneZ: num(raw.hotZoneZ) / 3,
    hasRepeat: raw.hasRepeat ? 1 : 0,
    signalCount: num(raw.signalCount) / 4,
    dealerConsistency: num(raw.dealerConsistency) / 100,
    biasLevel: raw.biasLevel === 'Strong' ? 1 : raw.biasLevel === 'Moderate' ? 0.5 : 0,
    streakWins: Math.min(num(raw.streakWins), 5) / 5,
    streakLosses: -Math.min(num(raw.streakLosses), 10) / 10,
    markovConf: num(raw.markovConf) / 100,
    sigConf: num(raw.sigConf) / 100
  };
}

export const INITIAL_BIAS = -1.85;
export const RESET_BIAS = -0.5;
const HISTORY_KEPT = 200;

export interface CalibrationPoint {
  predicted: number;
  actual: number;
}

export class HitCalibrator {
  bias = INITIAL_BIAS;
  weights: Features = HitCalibrator.zeroWeights();
  readonly learningRate = 0.01;
  readonly forgettingFactor = 0.995;
  readonly l2Lambda = 0.001;
  totalUpdates = 0;
  brierSum = 0;
  brierCount = 0;
  logLossSum = 0;
  predictionHistory: CalibrationPoint[] = [];

  constructor(private readonly logger?: Logger) {}

  private static zeroWeights(): Features {
    return Object.fromEntries(FEATURE_NAMES.map((n) => [n, 0])) as Features;
  }

  predict(features: Partial<Features>): number {
    let z = this.bias;
    for (const name of FEATURE_NAMES) z += this.weights[name] * num(features[name]);
    return 1 / (1 + Math.exp(-z));
  }

  update(features: Partial<Features>, hit: boolean): void {
    const p = this.predict(features);
    const y = hit ? 1 : 0;
    const e = p - y;
    for (const name of FEATURE_NAMES) {
      const w = this.weights[name];
      const x = num(features[name]);
      this.weights[name] =
        w * this.forgettingFactor - this.learningRate * (e * x + this.l2Lambda * w);
    }
    this.bias = this.bias * this.forgettingFactor - this.learningRate * e;
    this.totalUpdates += 1;
    this.brierSum += (p - y) * (p - y);
    this.brierCount += 1;
    if (p > 0 && p < 1) this.logLossSum += -(y * Math.log(p) + (1 - y) * Math.log(1 - p));
    this.predictionHistory.push({ predicted: p, actual: y });
    if (this.predictionHistory.length > HISTORY_KEPT) this.predictionHistory.shift();
    if (this.totalUpdates % 50 === 0) {
      this.logger?.log(
        `[CALIBRATION v11.0] Brier=${(this.brierSum / this.brierCount).toFixed(4)} LogLoss=${(
          this.logLossSum / this.brierCount
        ).toFixed(4)} (${this.totalUpdates} updates)`
      );
    }
  }

  getBrierScore(): number {
    return this.brierCount > 0 ? this.brierSum / this.brierCount : 1;
  }

  /** Restarts from a bias of −0.5 (not the initial −1.85). */
  reset(): void {
    this.bias = RESET_BIAS;
    this.weights = HitCalibrator.zeroWeights();
    this.totalUpdates = 0;
    this.brierSum = 0;
    this.brierCount = 0;
    this.logLossSum = 0;
    this.predictionHistory = [];
  }
}
