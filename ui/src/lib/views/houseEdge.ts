// The line shown beside the figures that look like an edge (the SNIPER's
// confidence, the suggested multiplier, the Monte Carlo's ruin probability):
// no staking method changes the house edge of a fair wheel, and what the
// current table's bias tests say about that.
import type { BiasEvidence } from '$lib/records';

/** The house edge of a fair single-zero wheel: 1/37. */
export const HOUSE_EDGE_TEXT =
  'Aucune méthode de mise ne change l’avantage de la maison : 2,7 % sur une roue équitable.';

/** Below this p-value a test of the table is read as saying the wheel is not fair. */
const SIGNIFICANCE = 0.05;

/**
 * Where the table's bias evidence comes from: the spin journal's answer over
 * the player's window when there is a journal, else the bias indicator's last
 * `bias_evidence` answer on the history.
 */
export interface EvidenceSource {
  readonly bias: { readonly state: { readonly evidence: BiasEvidence | null } };
  readonly journal?: {
    readonly state: {
      readonly active: boolean;
      readonly evidence: { readonly evidence: BiasEvidence } | null;
    };
  } | null;
}

/** The one source of the table's bias evidence for the house-edge line. */
export function tableBiasEvidence(source: EvidenceSource): BiasEvidence | null {
  const journal = source.journal?.state;
  if (journal?.active && journal.evidence) return journal.evidence.evidence;
  return source.bias.state.evidence;
}

const pText = (p: number) =>
  p > 0 ? `p = ${String(Math.round(p * 10000) / 10000).replace('.', ',')}` : 'p < 0,0001';

/** Whether the evidence says the table departs from a fair wheel. */
export function evidenceAgainstFairWheel(e: BiasEvidence): boolean {
  return (
    e.sufficient_data &&
    ((e.significant_numbers ?? []).length > 0 ||
      e.chi_square_p_value < SIGNIFICANCE ||
      e.kuiper_p_value < SIGNIFICANCE)
  );
}

export function houseEdgeLine(evidence: BiasEvidence | null): string {
  if (!evidence)
    return `${HOUSE_EDGE_TEXT} Cette table n’a pas encore été testée (voir « Analyse »).`;
  if (!evidence.sufficient_data)
    return `${HOUSE_EDGE_TEXT} Cette table : ${evidence.valid_spins} spins, trop peu pour juger un biais (100 au moins).`;
  if (evidenceAgainstFairWheel(evidence)) {
    const sig = evidence.significant_numbers ?? [];
    const which = sig.length > 0 ? ` ; numéros ${sig.join(', ')}` : '';
    return `${HOUSE_EDGE_TEXT} Les tests de cette table s’écartent du hasard (χ² ${pText(evidence.chi_square_p_value)}${which}) : seul un biais réel de la roue, confirmé sur plus de spins, le changerait.`;
  }
  return `${HOUSE_EDGE_TEXT} Les tests de cette table ne montrent pas de biais (χ² ${pText(evidence.chi_square_p_value)}) : l’avantage reste à la maison.`;
}
