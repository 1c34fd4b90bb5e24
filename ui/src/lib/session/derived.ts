// Values derived from the session fields; recomputed after each operation returns.
import { methodNumbers } from './methods';
import { CHIP_VALUES, ROULETTE_TYPES } from './state';
import type { DerivedValues, SessionFields, SpinStatistics } from './types';

export function chipValueOf(chipIndex: number): number {
  return CHIP_VALUES[chipIndex] ?? CHIP_VALUES[0];
}

export function effectivePayoutOf(rouletteType: string, bonusMultiplier: number): number {
  const variant = ROULETTE_TYPES[rouletteType] ?? ROULETTE_TYPES.classic;
  if (variant.hasMultipliers && typeof bonusMultiplier === 'number' && bonusMultiplier > 1) {
    return variant.basePayout * bonusMultiplier;
  }
  return variant.basePayout;
}

/** Union of the full number sets of the enabled methods, in list order. */
export function coveredNumbersOf(fields: SessionFields): number[] {
  const seen = new Set<number>();
  for (const m of fields.methods) {
    if (!m.enabled) continue;
    for (const n of methodNumbers(m, fields)) seen.add(n);
  }
  return [...seen];
}

export function coverageQualityOf(
  covered: readonly number[],
  stats: Pick<SpinStatistics, 'hotNumbers' | 'dormantNumbers' | 'maxGapAlerts'>
): number {
  if (covered.length === 0) return 0;
  const share = (list: readonly number[]) => {
    const set = new Set(list);
    let k = 0;
    for (const n of covered) if (set.has(n)) k++;
    return k / covered.length;
  };
  const q =
    0.5 +
    0.2 * share(stats.hotNumbers) +
    0.15 * share(stats.dormantNumbers) +
    0.15 * share(stats.maxGapAlerts);
  return Math.min(1, q);
}

export function computeDerived(fields: SessionFields, stats: SpinStatistics): DerivedValues {
  const coveredNumbers = coveredNumbersOf(fields);
  return {
    chipValue: chipValueOf(fields.chipIndex),
    effectivePayout: effectivePayoutOf(fields.rouletteType, fields.bonusMultiplier),
    coveredNumbers,
    coverageQuality: coverageQualityOf(coveredNumbers, stats)
  };
}
