// Replies of `bias_evidence` for the bias indicator's evidence line.
import type { BiasEvidence, NumberEvidence } from '$lib/records';

function numbers(counts: number[], significant: number[]): NumberEvidence[] {
  const m = counts.reduce((a, b) => a + b, 0);
  const e = m / 37;
  const sd = Math.sqrt((m * 36) / 37 / 37);
  return counts.map((count, number) => ({
    number,
    count,
    expected: Math.round(e * 100) / 100,
    z: Math.round(((count - e) / sd) * 1e4) / 1e4,
    p_value: significant.includes(number) ? 0 : 0.5,
    significant: significant.includes(number)
  }));
}

/** 370 spins, ten of each number: nothing stands out. */
export const fairEvidence: BiasEvidence = {
  total_spins: 370,
  valid_spins: 370,
  sufficient_data: true,
  chi_square: 0,
  degrees_of_freedom: 36,
  chi_square_p_value: 1,
  numbers: numbers(new Array(37).fill(10), []),
  significant_numbers: [],
  kuiper_v: 0,
  kuiper_p_value: 1,
  spins_for_detection: 1282,
  message:
    'χ²=0 (p=1). Aucun numéro significatif après correction (37 tests). Regroupement sur la roue: V=0 (p=1).'
};

/** 406 spins: 17 fell 46 times and 32 fell 40 times, the others ten times each. */
export const biasedEvidence: BiasEvidence = {
  total_spins: 406,
  valid_spins: 406,
  sufficient_data: true,
  chi_square: 226.57,
  degrees_of_freedom: 36,
  chi_square_p_value: 0,
  numbers: numbers(
    Array.from({ length: 37 }, (_, n) => (n === 17 ? 46 : n === 32 ? 40 : 10)),
    [17, 32]
  ),
  significant_numbers: [17, 32],
  kuiper_v: 0.0837,
  kuiper_p_value: 0.0412,
  spins_for_detection: 1282,
  message:
    'χ²=226.57 (p<0.0001). Numéros significatifs après correction (37 tests): 17, 32. Regroupement sur la roue: V=0.0837 (p=0.0412).'
};

/** 40 spins: too few for the tests. */
export const collectingEvidence: BiasEvidence = {
  total_spins: 40,
  valid_spins: 40,
  sufficient_data: false,
  chi_square: 0,
  degrees_of_freedom: 36,
  chi_square_p_value: 0,
  numbers: [],
  significant_numbers: [],
  kuiper_v: 0,
  kuiper_p_value: 0,
  spins_for_detection: 1282,
  message:
    'Données insuffisantes pour les tests (40/100 spins). Un numéro sorti 1,5 fois plus souvent que la normale demande environ 1282 spins pour être repéré.'
};
