import { describe, expect, it } from 'vitest';
import { method } from '$test/sessionEnv';
import type { MethodRecord } from '../session/types';
import { AlertTracker, alertList, type MethodGapStats } from './alerts';

function state(methods: MethodRecord[], over: Record<string, unknown> = {}) {
  return {
    methods,
    totalReturn: 0,
    stopLoss: -100,
    history: [1, 2, 3],
    trackedNumbers: [],
    playZero: false,
    playRepetition: false,
    lastSpun: 1,
    ...over
  };
}

const stats =
  (table: Record<string, MethodGapStats>) =>
  (m: MethodRecord): MethodGapStats =>
    table[m.name] ?? { currentGap: 0, theo: 10, actual: 10 };

describe('alert list', () => {
  it('gap and performance rows per enabled method (not Suiveuse Pro), then the capital row', () => {
    const weak = { ...method('Weak', 'fixed13', [1]), hits: 2, misses: 18 };
    const young = { ...method('Young', 'fixed13', [1]), hits: 1, misses: 10 };
    const rows = alertList(
      state([
        method('Gap', 'fixed13', [1]),
        weak,
        young,
        method('Off', 'fixed13', [1], false),
        method('Suiveuse Pro', 'suiveusePro', [])
      ]),
      stats({
        Gap: { currentGap: 10, theo: 35.1, actual: 30 },
        Weak: { currentGap: 9, theo: 35.14, actual: 17.5 },
        Young: { currentGap: 0, theo: 35, actual: 5 },
        Off: { currentGap: 40, theo: 35, actual: 0 },
        'Suiveuse Pro': { currentGap: 40, theo: 35, actual: 0 }
      })
    );
    expect(rows).toEqual([
      { type: 'warning', method: 'Gap', message: 'Écart de 10 spins sans gain!' },
      { type: 'danger', method: 'Weak', message: 'Performance faible: 17.5% (théo: 35.1%)' }
    ]);
  });

  it('holds the capital alert alone when no method is enabled', () => {
    const spent = { ...method('Off', 'fixed13', [1], false), stakeSpent: 85 };
    expect(alertList(state([spent]), stats({}))).toEqual([
      { type: 'danger', method: 'Capital', message: 'Proche du stop loss! (-85,00€)' }
    ]);
  });

  it('is recomputed after a change of a non-empty history only', () => {
    const tracker = new AlertTracker();
    const m = { ...method('Off', 'fixed13', [1], false), stakeSpent: 85 };
    const s = state([m]);
    expect(tracker.update(s, stats({}))).toHaveLength(1);
    m.stakeSpent = 0; // same history: kept
    expect(tracker.update(s, stats({}))).toHaveLength(1);
    s.history = [];
    expect(tracker.update(s, stats({}))).toHaveLength(1);
    s.history = [4];
    expect(tracker.update(s, stats({}))).toEqual([]);
  });
});
