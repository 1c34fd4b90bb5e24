import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { method, testEnv, useFakeClock, type TestEnv } from '$test/sessionEnv';
import { createLiveSession, type LiveSession } from './live';
import { stakePerSpin } from './staking/stake';
import { formatMoney } from './format';
import { MONITOR_FIELDS } from './engine/sniper/sessionRecord';
import { PLAYER_SETTINGS, UNDO_DEPTH, deepCopy } from './session/undo';

let env: TestEnv;
beforeEach(() => {
  useFakeClock();
  let seed = 7;
  env = testEnv();
  // A varied random source, so that the SNIPER's draws move its state.
  env.random = () => ((seed = (seed * 16807) % 2147483647) - 1) / 2147483646;
});
afterEach(() => vi.useRealTimers());

// 24 numbers without 7 (nor 0): 2,40 € at chip 0,10 and level 1.
const TWENTY_FOUR = [
  1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25
];

function page(fields: Record<string, unknown> = {}): LiveSession {
  const live = createLiveSession(env, {
    fields: {
      methods: [
        method('SNIPER', 'sniperAI', [], false),
        method('Plein 24', 'fixed18', TWENTY_FOUR)
      ],
      playZero: false,
      playRepetition: false,
      ...fields
    }
  });
  live.persistence.mount();
  return live;
}

/** Everything a spin may change: the session's state and the engines' own state. */
function everything(live: LiveSession) {
  const s = { ...live.state } as Record<string, unknown>;
  for (const k of PLAYER_SETTINGS) delete s[k];
  delete s.methodsRevision;
  const monitors = Object.fromEntries(
    Object.entries(MONITOR_FIELDS).map(([name, fields]) => [
      name,
      Object.fromEntries(
        fields.map((f) => [f, (live.sniper.monitors as never)[name][f] as unknown])
      )
    ])
  );
  return deepCopy({ state: s, sniper: live.sniper.state, monitors, ai: live.ai.state });
}

describe('undo puts the session back as it was before the spin', () => {
  it('a losing spin of 7: balance, martingale, stake and loss sum come back', () => {
    const live = page({ capitalCurrent: 312.1, capitalOrigin: 300, stopGain: 100, stopLoss: -200 });
    live.update((s) => void (s.autoSniper = false));
    const stakeBefore = stakePerSpin(live.state);
    live.onNumber(7);
    expect(formatMoney(live.state.capitalCurrent)).toBe('309,70');
    expect(live.state.martingaleLevel).toBe(2);
    expect(live.state.martingaleLossSum).toBeCloseTo(2.4);
    expect(stakePerSpin(live.state)).toBeCloseTo(4.8);

    expect(live.undoLastSpin()).toBe('restored');
    expect(formatMoney(live.state.capitalCurrent)).toBe('312,10');
    expect(live.state).toMatchObject({
      martingaleLevel: 1,
      martingaleLossSum: 0,
      currentSessionProfit: 0,
      totalReturn: 0,
      tour: 0,
      history: [],
      lastSpun: null,
      consecutiveLosses: 0
    });
    expect(live.state.methods[1]).toMatchObject({ misses: 0, stakeSpent: 0 });
    expect(stakePerSpin(live.state)).toBe(stakeBefore);
  });

  it('a winning spin undone with the stops out of reach: the gain goes back', () => {
    const live = page({ capitalCurrent: 322.4, stopGain: 1000, stopLoss: -1000 });
    live.update((s) => void (s.autoSniper = false));
    live.onNumber(14);
    expect(formatMoney(live.state.capitalCurrent)).not.toBe('322,40');
    expect(live.state.paused).toBe(false);
    live.undoLastSpin();
    expect(formatMoney(live.state.capitalCurrent)).toBe('322,40');
    expect(live.state.methods[1].hits).toBe(0);
  });

  it('several spins back: SNIPER, AI, monitors, trackers and counters as they were at each step', () => {
    const live = page({ capitalCurrent: 300, stopGain: 1000, stopLoss: -1000 });
    live.update((s) => {
      s.methods.push(method('Quillet AI', 'halvexAI', [], true));
      s.aiLearningEnabled = true;
    });
    const spins = [3, 17, 26, 0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13, 36, 11, 30, 8];
    const states: ReturnType<typeof everything>[] = [];
    for (const n of spins) {
      states.push(everything(live));
      live.onNumber(n);
    }
    // The spins did move the engines (otherwise the comparison below proves nothing).
    expect(everything(live)).not.toEqual(states[10]);
    for (let i = spins.length - 1; i >= 0; i--) {
      expect(live.undoLastSpin()).toBe('restored');
      expect(everything(live), `after withdrawing spin ${i + 1}`).toEqual(states[i]);
    }
    expect(live.undoLastSpin()).toBe('none');
  });

  it('a spin entered after an undo is booked as if the withdrawn one never fell', () => {
    const a = page({ capitalCurrent: 300, stopGain: 1000, stopLoss: -1000 });
    a.update((s) => void (s.autoSniper = false));
    a.onNumber(7);
    a.undoLastSpin();
    a.onNumber(9);
    env = testEnv();
    const b = page({ capitalCurrent: 300, stopGain: 1000, stopLoss: -1000 });
    b.update((s) => void (s.autoSniper = false));
    b.onNumber(9);
    expect(a.state.capitalCurrent).toBe(b.state.capitalCurrent);
    expect(a.state.martingaleLevel).toBe(b.state.martingaleLevel);
    expect(a.state.tour).toBe(1);
  });

  it('the player’s settings changed after the spin stay; the stop it reached is lifted', () => {
    const live = page({ capitalCurrent: 300, stopGain: 1, stopLoss: -1000 });
    live.update((s) => void (s.autoSniper = false));
    live.onNumber(14); // a win above the stop gain pauses the session
    expect(live.state.paused).toBe(true);
    live.update((s) => {
      s.chipIndex = 3;
      s.stopGain = 50;
    });
    live.undoLastSpin();
    expect(live.state).toMatchObject({ paused: false, chipIndex: 3, stopGain: 50, tour: 0 });
  });

  it(`keeps ${UNDO_DEPTH} spins; beyond them, or after another change of the history, only the number goes`, () => {
    const live = page({ capitalCurrent: 300, stopGain: 1000, stopLoss: -1000 });
    live.update((s) => void (s.autoSniper = false));
    for (let i = 0; i < UNDO_DEPTH + 2; i++) live.onNumber(7);
    for (let i = 0; i < UNDO_DEPTH; i++) expect(live.undoLastSpin()).toBe('restored');
    const capital = live.state.capitalCurrent;
    expect(live.undoLastSpin()).toBe('withdrawn');
    expect(live.state.tour).toBe(1);
    expect(live.state.capitalCurrent).toBe(capital);

    live.onNumber(7);
    live.persistence.importCsv('1\n2');
    expect(live.undoLastSpin()).toBe('withdrawn');
  });

  it('a new session forgets the copies of the old one', () => {
    const live = page({ capitalCurrent: 300, stopGain: 1000, stopLoss: -1000 });
    live.update((s) => void (s.autoSniper = false));
    live.onNumber(7);
    live.startNewSession({
      capitalOrigin: 300,
      stopGain: 10,
      stopLoss: -100,
      chipIndex: 0,
      keepHistory: true
    });
    expect(live.undoLastSpin()).not.toBe('restored');
    expect(live.state.capitalCurrent).toBe(300);
  });
});
