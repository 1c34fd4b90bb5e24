import { describe, expect, it } from 'vitest';
import { readSpinOutcomes } from './spinOutcomes';

const good = {
  tour: 4,
  spin: 17,
  methods: ['Tiers'],
  covered: [17, 5, 5],
  stake: 0.3,
  net: -0.3,
  result: 'lost'
};

describe('stored spin records', () => {
  it('keeps usable records, normalised, and names the others', () => {
    const problems: string[] = [];
    const list = [
      good,
      { ...good, tour: 0 },
      { ...good, spin: 37 },
      { ...good, result: 'GAGNÉ' },
      { ...good, stake: -1 },
      { ...good, covered: 'x' },
      'record',
      { ...good, tour: 3, methods: ['A', 7], covered: [40, 2] }
    ];
    expect(readSpinOutcomes(list, problems)).toEqual([
      { ...good, covered: [5, 17] },
      { ...good, tour: 3, methods: ['A'], covered: [2] }
    ]);
    expect(problems).toEqual([
      'spinOutcomes[1]',
      'spinOutcomes[2]',
      'spinOutcomes[3]',
      'spinOutcomes[4]',
      'spinOutcomes[5]'
    ]);
  });

  it.each([
    { v: undefined, problems: [] },
    { v: null, problems: [] },
    { v: 'x', problems: ['spinOutcomes'] },
    { v: {}, problems: ['spinOutcomes'] }
  ])('$v gives no records', ({ v, problems }) => {
    const p: string[] = [];
    expect(readSpinOutcomes(v, p)).toEqual([]);
    expect(p).toEqual(problems);
  });
});
