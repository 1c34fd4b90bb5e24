import { describe, expect, it } from 'vitest';
import type { LobbyRanking, TableRanking } from '$lib/records';
import { deviations, tableVerdict, tablesScreen, wholeNumber } from './tablesView';

function table(over: Partial<TableRanking>): TableRanking {
  return {
    name: 'Table 1',
    spins: 2000,
    chi_square_p_value: 0.4,
    kuiper_p_value: 0.6,
    strongest_number: 17,
    strongest_count: 103,
    strongest_ratio: 1.9,
    adjusted_p_value: 1,
    flagged: false,
    spins_for_detection: 0,
    ...over
  };
}

function lobby(tables: TableRanking[]): LobbyRanking {
  return { tables, tests: tables.length * 39, message: 'résumé' };
}

describe('the tables screen', () => {
  it.each([
    {
      what: 'a flagged hot number',
      t: table({ flagged: true, adjusted_p_value: 0.003 }),
      verdict: '17 sort 1,9 fois plus que prévu — p ajusté 0,003'
    },
    {
      what: 'a flagged cold number',
      t: table({
        flagged: true,
        strongest_number: 0,
        strongest_ratio: 0.2,
        adjusted_p_value: 0.0001
      }),
      verdict: '0 sort 0,2 fois ce qui est prévu — p ajusté < 0,001'
    },
    {
      what: 'nothing after correction',
      t: table({}),
      verdict: "Rien d'anormal après correction pour 12 tables et 468 tests"
    },
    { what: 'a short table', t: table({ spins: 42 }), verdict: 'Pas encore testée : 42/100 spins' }
  ])('says $what in plain French', ({ t, verdict }) => {
    const twelve = lobby(Array.from({ length: 12 }, (_, i) => table({ name: `T${i}` })));
    expect(tableVerdict(t, twelve)).toBe(verdict);
  });

  it('keeps the ranking order and joins what the journal knows of each table', () => {
    const screen = tablesScreen(
      lobby([
        table({ name: 'B', flagged: true, adjusted_p_value: 0.01, spins_for_detection: 0 }),
        table({ name: 'A', spins: 300, spins_for_detection: 12345 })
      ]),
      [
        { name: 'A', lastNumbers: [1, 2, 3], counts: Array.from({ length: 37 }, () => 1) },
        { name: 'B', lastNumbers: Array.from({ length: 20 }, (_, i) => i), counts: [] }
      ]
    );
    expect(screen.lines.map((l) => l.name)).toEqual(['B', 'A']);
    expect(screen.lines[0].lastNumbers).toHaveLength(12);
    expect(screen.lines[1].needed).toBe(
      'Encore 12\u202f345 spins pour repérer un numéro sorti 2 fois plus souvent'
    );
    expect(screen.lines[1].deviations.every((d) => d === 0)).toBe(true);
    expect(screen.summary).toBe('résumé');
  });

  it('measures deviations in standard deviations of a fair wheel', () => {
    const counts = Array.from({ length: 37 }, () => 10);
    counts[17] = 10 + Math.sqrt(370 * (1 / 37) * (36 / 37)) * 2;
    const d = deviations(counts);
    expect(d[17]).toBeGreaterThan(1.9);
    expect(d[5]).toBeLessThan(0);
    expect(wholeNumber(1282)).toBe('1\u202f282');
    expect(wholeNumber(999)).toBe('999');
  });
});
