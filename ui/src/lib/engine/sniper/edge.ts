// The edge monitors: a Beta posterior of the hit rate, the sequential probability
// ratio test that gates live betting, and the CUSUM detector of dealer change.

/** Beta posterior of the hit rate of the numbers played. */
export class HitRatePosterior {
  alpha = 2;
  beta = 2;
  /** Random hit rate of the last observed bet (coverage / 37); never reset. */
  expectedHitRate = 0.189;

  get mean(): number {
    return this.alpha / (this.alpha + this.beta);
  }

  get variance(): number {
    const s = this.alpha + this.beta;
    return (this.alpha * this.beta) / (s * s * (s + 1));
  }

  /** alpha + beta: the prior counts for 4. */
  get observations(): number {
    return this.alpha + this.beta;
  }

  setCoverage(coverage: number): void {
    this.expectedHitRate = coverage / 37;
  }

  update(hit: boolean): void {
    if (hit) this.alpha += 1;
    else this.beta += 1;
  }

  getLowerBound90(): number {
    return this.mean - 1.28 * Math.sqrt(this.variance);
  }

  /**
   * Hit rate expected for n numbers: the observed rate scaled from the last
   * coverage to n numbers gains weight as evidence accumulates, the random rate
   * n / 37 fills the rest.
   */
  getPosteriorHitRateForN(n: number): number {
    const w = this.alpha + this.beta;
    const rate = this.expectedHitRate === 0 ? 5 / 37 : this.expectedHitRate;
    const k = Math.max(1, Math.round(rate * 37));
    const s = Math.min(0.95, (this.mean * n) / k);
    const q = Math.min(1, w / 100);
    return q * s + ((1 - q) * n) / 37;
  }

  softReset(factor = 0.5): void {
    this.alpha = 2 + (this.alpha - 2) * factor;
    this.beta = 2 + (this.beta - 2) * factor;
  }

  reset(): void {
    this.alpha = 2;
    this.beta = 2;
  }
}

export type SprtDecision = 'edge' | 'random' | 'undecided';

/** Sequential test of "a 5 % edge over break-even" against "random". */
export class SprtTest {
  logLR = 0;
  observations = 0;
  readonly alphaError = 0.05;
  readonly betaError = 0.2;
  /** ln((1 − β) / α) = ln 16. */
  readonly upperBound = Math.log((1 - 0.2) / 0.05);
  /** ln(β / (1 − α)). */
  readonly lowerBound = Math.log(0.2 / (1 - 0.05));

  addObservation(hit: boolean, coverage: number): void {
    const p0 = coverage / 37;
    const p1 = Math.min(0.95, (coverage / 36) * 1.05);
    this.observations += 1;
    // An empty bet (p0 = p1 = 0) leaves the ratio unchanged on a miss; an outcome
    // the bet cannot produce (a hit on no number) must not poison it either.
    const step = hit ? Math.log(p1 / p0) : Math.log((1 - p1) / (1 - p0));
    if (p0 === p1 || !Number.isFinite(step)) return;
    this.logLR += step;
  }

  getDecision(): SprtDecision {
    if (this.logLR >= this.upperBound) return 'edge';
    if (this.logLR <= this.lowerBound) return 'random';
    return 'undecided';
  }

  reset(): void {
    this.logLR = 0;
    this.observations = 0;
  }
}

/** Two-sided CUSUM on the signed wheel distances between consecutive spins. */
export class CusumDetector {
  upperSum = 0;
  lowerSum = 0;
  targetEMA = 0;
  observations = 0;
  lastAlarmAt = 0;
  readonly threshold = 15;
  readonly drift = 1.5;
  readonly minObservations = 25;
  readonly cooldownSpins = 40;
  readonly emaAlpha = 0.05;

  addObservation(x: number): void {
    this.observations += 1;
    this.targetEMA = this.emaAlpha * x + (1 - this.emaAlpha) * this.targetEMA;
    if (this.observations < this.minObservations) return;
    const d = x - this.targetEMA;
    this.upperSum = Math.max(0, this.upperSum + d - this.drift);
    this.lowerSum = Math.max(0, this.lowerSum - d - this.drift);
  }

  isChangeDetected(): boolean {
    if (this.observations < this.minObservations) return false;
    if (this.observations - this.lastAlarmAt < this.cooldownSpins) return false;
    return this.upperSum > this.threshold || this.lowerSum > this.threshold;
  }

  /** After an alarm: the sums restart and the cooldown counts from here. */
  reset(): void {
    this.upperSum = 0;
    this.lowerSum = 0;
    this.lastAlarmAt = this.observations;
  }

  fullReset(): void {
    this.upperSum = 0;
    this.lowerSum = 0;
    this.targetEMA = 0;
    this.observations = 0;
    this.lastAlarmAt = 0;
  }
}
