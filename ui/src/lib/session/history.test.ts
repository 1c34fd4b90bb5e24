import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSession } from './session';
import {
  cycleHistoryLimit,
  historyLimitLabel,
  historyWithSpin,
  removeHistoryLimit
} from './history';
import { method, testEnv, useFakeClock } from '$test/sessionEnv';

const range = (n: number) => Array.from({ length: n }, (_, i) => i % 37);

describe('history cap', () => {
  it.each([
    { limit: true, size: 50, stored: 49, after: 50 },
    { limit: true, size: 50, stored: 50, after: 50 },
    { limit: true, size: 30, stored: 50, after: 30 },
    { limit: true, size: 100, stored: 120, after: 100 },
    { limit: false, size: 30, stored: 499, after: 500 },
    { limit: false, size: 30, stored: 500, after: 500 },
    // a damaged stored size never empties or reverses the history
    { limit: true, size: 0, stored: 60, after: 50 },
    { limit: true, size: -3, stored: 60, after: 50 },
    { limit: true, size: Number.NaN, stored: 10, after: 11 }
  ])(
    'limit=$limit size=$size with $stored stored keeps $after',
    ({ limit, size, stored, after }) => {
      const history = range(stored);
      const next = historyWithSpin({ history, limitHistory: limit, maxHistorySize: size }, 36);
      expect(next.length).toBe(after);
      expect(next[0]).toBe(36);
      expect(next.slice(1)).toEqual(history.slice(0, after - 1));
    }
  );
});

describe('history-limit button', () => {
  it.each([
    { from: [true, 30], to: [true, 50] },
    { from: [true, 50], to: [true, 100] },
    { from: [true, 100], to: [true, 30] },
    { from: [true, 75], to: [true, 30] },
    { from: [false, 100], to: [true, 100] }
  ] as const)('click $from → $to', ({ from, to }) => {
    const f = { limitHistory: from[0] as boolean, maxHistorySize: from[1] as number };
    cycleHistoryLimit(f);
    expect([f.limitHistory, f.maxHistorySize]).toEqual(to);
  });

  it('double-click removes the limit and the label shows ∞', () => {
    const f = { limitHistory: true, maxHistorySize: 30 };
    expect(historyLimitLabel(f)).toBe('30');
    removeHistoryLimit(f);
    expect(f).toEqual({ limitHistory: false, maxHistorySize: 30 });
    expect(historyLimitLabel(f)).toBe('∞');
  });
});

describe('session history and undo', () => {
  beforeEach(() => useFakeClock());
  afterEach(() => vi.useRealTimers());

  it('a new limit trims at the next spin, not at once', () => {
    const session = createSession(testEnv(), { fields: { history: range(50), tour: 50 } });
    session.cycleHistoryLimit(); // 50 → 100
    session.cycleHistoryLimit(); // 100 → 30
    expect(session.state.maxHistorySize).toBe(30);
    expect(session.state.history).toHaveLength(50);
    session.onNumber(7);
    expect(session.state.history).toHaveLength(30);
    expect(session.state.tour).toBe(51);
  });

  it('undo withdraws the newest spin with what it changed', () => {
    const env = testEnv();
    const session = createSession(env, {
      fields: { methods: [method('Douzaine Or', 'fixed13', [1, 2, 3])] }
    });
    const save = vi.fn();
    session.setPersistence({ saveState: save });
    session.useStage('staking', 'applySpinNet', (_, s) => void (s.capitalCurrent -= 1.3));
    session.useStage('staking', 'bookSpin', (_, s) => void (s.methods[0].misses += 1));
    session.onNumber(4);
    const before = structuredClone({ ...session.state });
    session.onNumber(9);
    const revision = session.state.methodsRevision;

    expect(session.undoLastSpin()).toBe('restored');
    expect(session.state.history).toEqual([4]);
    expect(session.state.tour).toBe(1);
    expect(session.state.methodsRevision).toBe(revision + 1);
    expect(save).toHaveBeenCalledTimes(1);
    expect(session.state.lastSpun).toBe(4);
    expect(session.state.capitalCurrent).toBe(before.capitalCurrent);
    expect(session.state.methods[0].misses).toBe(1);
    expect(session.state.gapCounters).toEqual(before.gapCounters);
  });

  it.each([
    { name: 'empty history', history: [], tour: 3 },
    { name: 'tour 0 with a restored history', history: [5, 6], tour: 0 }
  ])('undo does nothing with $name', ({ history, tour }) => {
    const session = createSession(testEnv(), { fields: { history, tour } });
    const save = vi.fn();
    session.setPersistence({ saveState: save });
    session.undoLastSpin();
    expect(session.state.history).toEqual(history);
    expect(session.state.tour).toBe(tour);
    expect(save).not.toHaveBeenCalled();
  });

  it('saves on history, method and variant changes only once the stored state was loaded', () => {
    const session = createSession(testEnv());
    const save = vi.fn();
    session.setPersistence({ saveState: save });
    session.onNumber(1);
    expect(save).not.toHaveBeenCalled();
    session.markStateLoaded();
    session.onNumber(2);
    session.update((s) => void (s.rouletteType = 'lightning'));
    session.update((s) => void (s.chipIndex = 2));
    expect(save).toHaveBeenCalledTimes(2);
  });
});
