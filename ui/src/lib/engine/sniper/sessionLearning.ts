// Session learning (recent wheel distances and the running hit rate of the
// played numbers) and the dealer-change check built on it.
import type { Logger } from '../../session/env';
import { fixed } from '../fixed';
import { wheelDistance, wheelPosition } from '../../wheel';

const DISTANCES_KEPT = 30;
const OUTCOMES_KEPT = 50;

export class SessionLearning {
  signatureDistances: number[] = [];
  predictionHistory: number[] = [];
  totalSpins = 0;
  confidence = 0.5;

  constructor(private readonly logger?: Logger) {}

  /**
   * `updateSessionLearning`, with the new spin, the spin before it (null when the
   * history holds a single spin) and the numbers that were played on it.
   */
  update(spin: number, previous: number | null, played: readonly number[]): void {
    this.totalSpins += 1;
    if (previous !== null) {
      this.signatureDistances.push(wheelDistance(previous, spin));
      if (this.signatureDistances.length > DISTANCES_KEPT) this.signatureDistances.shift();
    }
    if (played.length === 0) return;
    const correct = played.includes(spin);
    this.predictionHistory.push(correct ? 1 : 0);
    if (this.predictionHistory.length > OUTCOMES_KEPT) this.predictionHistory.shift();
    if (this.predictionHistory.length >= 10) {
      const last = this.predictionHistory.slice(-20);
      this.confidence = last.reduce((a, b) => a + b, 0) / last.length;
      this.logger?.log(
        `[Quillet AI] Learning update: spin=${spin}, correct=${correct}, confidence=${fixed(this.confidence * 100, 1)}%`
      );
    }
  }

  /** Rounded mean of the kept distances; null below 5 of them. */
  meanSignatureDistance(): number | null {
    const d = this.signatureDistances;
    if (d.length < 5) return null;
    return Math.round(d.reduce((a, b) => a + b, 0) / d.length);
  }

  clearDistances(): void {
    this.signatureDistances = [];
  }

  /** Start values only; `resetSessionLearning` also resets the maluses (see the monitors). */
  restart(): void {
    this.signatureDistances = [];
    this.predictionHistory = [];
    this.totalSpins = 0;
    this.confidence = 0.5;
  }
}

/** Variance (divisor n, two passes) of the unsigned distances among the 16 newest spins. */
export function recentDistanceVariance(history: readonly number[]): number {
  const pairs = Math.min(15, history.length - 1);
  if (pairs <= 0) return 0;
  const d: number[] = [];
  for (let i = 0; i < pairs; i++) {
    const a = history[i + 1];
    const b = history[i];
    d.push(wheelPosition(a) < 0 || wheelPosition(b) < 0 ? 18 : wheelDistance(a, b));
  }
  const m = d.reduce((x, y) => x + y, 0) / d.length;
  return d.reduce((s, x) => s + (x - m) * (x - m), 0) / d.length;
}

export interface DealerBaseline {
  signature: number;
  variance: number;
}

/** `checkDealerChange`: a shift of both the mean distance and its variance. */
export class DealerChangeCheck {
  baseline: DealerBaseline | null = null;
  /** `tour` at the last detected change; null before any. */
  lastChangeTour: number | null = null;

  constructor(private readonly logger?: Logger) {}

  check(history: readonly number[], tour: number, meanSignature: number | null): boolean {
    if (history.length < 20) return false;
    if (this.lastChangeTour !== null && tour - this.lastChangeTour < 15) return false;
    const s = meanSignature;
    if (s === null) return false;
    const v = recentDistanceVariance(history);
    if (!this.baseline) {
      this.baseline = { signature: s, variance: v };
      return false;
    }
    const b = this.baseline;
    if (Math.abs(s - b.signature) >= 5 && Math.abs(v - b.variance) >= 6) {
      this.logger?.log(
        `[SNIPER v9.1] 🔄 Changement de croupier! Sig: ${fixed(b.signature, 1)} → ${fixed(s, 1)} | Var: ${fixed(b.variance, 1)} → ${fixed(v, 1)}`
      );
      this.baseline = { signature: s, variance: v };
      this.lastChangeTour = tour;
      return true;
    }
    b.signature = 0.9 * b.signature + 0.1 * s;
    b.variance = 0.9 * b.variance + 0.1 * v;
    return false;
  }
}
