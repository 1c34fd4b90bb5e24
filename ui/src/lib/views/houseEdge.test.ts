import { describe, expect, it } from 'vitest';
import { biasedEvidence, collectingEvidence, fairEvidence } from '$test/biasEvidence';
import { HOUSE_EDGE_TEXT, houseEdgeLine } from './houseEdge';

describe('house-edge line', () => {
  it.each([
    { name: 'no answer yet', evidence: null, says: 'pas encore été testée' },
    { name: 'too few spins', evidence: collectingEvidence, says: '40 spins, trop peu' },
    {
      name: 'a fair table',
      evidence: fairEvidence,
      says: 'ne montrent pas de biais (χ² p = 1) : l’avantage reste à la maison.'
    },
    {
      name: 'a table whose tests depart from chance',
      evidence: biasedEvidence,
      says: 's’écartent du hasard (χ² p < 0,0001 ; numéros 17, 32)'
    },
    {
      name: 'a wheel-clustering test alone',
      evidence: { ...fairEvidence, kuiper_p_value: 0.01 },
      says: 's’écartent du hasard (χ² p = 1)'
    }
  ])('$name', ({ evidence, says }) => {
    const line = houseEdgeLine(evidence);
    expect(line.startsWith(HOUSE_EDGE_TEXT)).toBe(true);
    expect(line).toContain(says);
  });
});
