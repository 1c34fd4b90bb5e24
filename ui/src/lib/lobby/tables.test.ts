import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { JournalLobbyRanking, JournalTableRanking } from '$lib/records';
import { typedNative } from '$lib/session/env';
import { createTablesModel, rankArgs } from './tables';

const row = (name: string, over: Partial<JournalTableRanking> = {}): JournalTableRanking => ({
  name,
  spins: 2000,
  chi_square_p_value: 0.5,
  kuiper_p_value: 0.5,
  strongest_number: 17,
  strongest_count: 100,
  strongest_ratio: 1.85,
  adjusted_p_value: 1,
  flagged: false,
  spins_for_detection: 0,
  counts: Array.from({ length: 37 }, () => 54),
  lastNumbers: [17, 3, 0],
  ...over
});

const ranking = (tables: JournalTableRanking[]): JournalLobbyRanking => ({
  tables,
  tests: tables.length * 39,
  message: 'résumé',
  window: 'all',
  leftOut: 0
});

describe('the Tables screen model', () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it.each([
    ['session', 'j1', { window: 'session', session: 'j1' }],
    ['session', '', null],
    ['last', 'j1', { window: 'last', last: 1000 }],
    ['all', 'j1', { window: 'all' }]
  ] as const)('window %s (session %j) asks %j', (w, session, args) => {
    expect(rankArgs(w, session)).toEqual(args);
  });

  it('shows the ranking in its order, asks again while shown, and says why it fails', async () => {
    const answers: (JournalLobbyRanking | string)[] = [
      ranking([row('Salon 2', { flagged: true, adjusted_p_value: 0.003 }), row('Salon 1')]),
      'Journal des spins indisponible'
    ];
    const native = vi.fn(async () => {
      const a = answers.shift() ?? ranking([]);
      if (typeof a === 'string') throw a;
      return a;
    });
    const model = createTablesModel(
      { native: typedNative(native), timers: globalThis, session: () => 'j1', refreshMs: 1000 },
      'all'
    );
    model.start();
    await vi.advanceTimersByTimeAsync(0);
    const lines = model.state.screen!.lines;
    expect(lines.map((l) => [l.name, l.verdict])).toEqual([
      ['Salon 2', '17 sort 1,9 fois plus que prévu — p ajusté 0,003'],
      ['Salon 1', "Rien d'anormal après correction pour 2 tables et 78 tests"]
    ]);
    expect(lines[0]!.lastNumbers).toEqual([17, 3, 0]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(model.state).toMatchObject({ status: 'error', error: 'Journal des spins indisponible' });
    model.setWindow('last');
    await vi.advanceTimersByTimeAsync(0);
    expect(native).toHaveBeenLastCalledWith('journal_rank_tables', { window: 'last', last: 1000 });
    model.stop();
    const calls = native.mock.calls.length;
    await vi.advanceTimersByTimeAsync(5000);
    expect(native.mock.calls.length).toBe(calls);
  });
});
