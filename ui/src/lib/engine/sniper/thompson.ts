// Thompson-sampling arms, one per signal category; their draws weight the
// SNIPER's boosts.
import { betaVariate, type RandomSource } from '../random';

export const THOMPSON_CATEGORIES = [
  'PATTERN',
  'SECTEUR',
  'VOISINS',
  'MARKOV',
  'SIGNATURE'
] as const;
export type Category = (typeof THOMPSON_CATEGORIES)[number];

export interface ThompsonArm {
  alpha: number;
  beta: number;
  totalPulls: number;
}

export type ThompsonWeights = Record<Category, number>;

export function isCategory(name: unknown): name is Category {
  return typeof name === 'string' && (THOMPSON_CATEGORIES as readonly string[]).includes(name);
}

export class ThompsonArms {
  arms: Record<Category, ThompsonArm>;

  constructor() {
    this.arms = ThompsonArms.fresh();
  }

  private static fresh(): Record<Category, ThompsonArm> {
    const arms = {} as Record<Category, ThompsonArm>;
    for (const c of THOMPSON_CATEGORIES) arms[c] = { alpha: 2, beta: 8, totalPulls: 0 };
    return arms;
  }

  /** One Beta draw per arm in category order, normalised to sum 1 when the sum is positive. */
  sampleWeights(random: RandomSource): ThompsonWeights {
    const w = {} as ThompsonWeights;
    let sum = 0;
    for (const c of THOMPSON_CATEGORIES) {
      const arm = this.arms[c];
      w[c] = betaVariate(arm.alpha, arm.beta, random);
      sum += w[c];
    }
    if (sum > 0) for (const c of THOMPSON_CATEGORIES) w[c] /= sum;
    return w;
  }

  update(category: unknown, hit: boolean): void {
    if (!isCategory(category)) return;
    const arm = this.arms[category];
    arm.totalPulls += 1;
    if (hit) arm.alpha += 1;
    else arm.beta += 1;
    // Slow forgetting once the arm has some history.
    if (arm.totalPulls > 50 && arm.totalPulls % 20 === 0) {
      arm.alpha = 1 + (arm.alpha - 1) * 0.95;
      arm.beta = 1 + (arm.beta - 1) * 0.95;
    }
  }

  softReset(): void {
    for (const c of THOMPSON_CATEGORIES) {
      const arm = this.arms[c];
      arm.alpha = 1 + (arm.alpha - 1) * 0.5;
      arm.beta = 1 + (arm.beta - 1) * 0.5;
    }
  }

  reset(): void {
    this.arms = ThompsonArms.fresh();
  }
}
