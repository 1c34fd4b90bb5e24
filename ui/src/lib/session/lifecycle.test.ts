import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { method, testEnv, useFakeClock, type TestEnv } from '$test/sessionEnv';
import { createSession } from './session';
import { LIFECYCLE_STAGES, type LifecycleOwner, type LifecycleStageName } from './lifecycle';
import type { SessionFields } from './types';
import { createLiveSession, type LiveSession } from '../live';
import { LAST_RESET_TIME_KEY, STATE_KEY } from '../storage/keys';

const START = Date.UTC(2025, 2, 14, 9, 5);
let env: TestEnv;
beforeEach(() => {
  useFakeClock(START);
  env = testEnv();
});
afterEach(() => vi.useRealTimers());

const options = {
  capitalOrigin: '500',
  stopGain: 0,
  stopLoss: -80,
  chipIndex: 4,
  playZero: false,
  martingaleType: 'aggressive',
  maxHistorySize: 37
};

describe('the stage table', () => {
  it('takes a handler only from the stage’s owner', () => {
    const session = createSession(env);
    expect(() => session.useLifecycleStage('remote', 'remoteRecord', () => {})).not.toThrow();
    const plug = session.useLifecycleStage as (
      owner: LifecycleOwner,
      stage: LifecycleStageName,
      handler: () => void
    ) => () => void;
    expect(() => plug('staking', 'commit', () => {})).toThrow(/belongs to session/);
    expect(() => plug('remote', 'resetMoney', () => {})).toThrow(/belongs to staking/);
  });

  it.each([
    {
      run: 'a new session without the spins',
      kind: 'newSession' as const,
      keepHistory: false,
      skipped: []
    },
    {
      run: 'a new session keeping the spins',
      kind: 'newSession' as const,
      keepHistory: true,
      skipped: ['clearHistory', 'resetTime']
    },
    {
      run: 'a counter reset',
      kind: 'resetCounters' as const,
      keepHistory: false,
      skipped: ['endingSummary', 'sessionStamp', 'sessionOptions', 'resetTime']
    }
  ])('$run runs its stages in the order of the table', ({ kind, keepHistory, skipped }) => {
    const session = createSession(env, { fields: { history: [3, 2, 1], tour: 3 } });
    const ran: string[] = [];
    for (const def of LIFECYCLE_STAGES)
      if (def.owner !== 'session')
        (session.useLifecycleStage as (o: string, n: string, h: () => void) => void)(
          def.owner,
          def.name,
          () => void ran.push(def.name)
        );
    // The session's own stages show in the state: the spins go, the commit tells the subscribers.
    session.subscribe(() => void ran.push(`commit:${session.state.history.length}`));
    ran.length = 0;
    if (kind === 'newSession') session.startNewSession({ ...options, keepHistory });
    else session.resetSessionCounters();
    const expected = LIFECYCLE_STAGES.filter(
      (d) => d.owner !== 'session' && !(skipped as string[]).includes(d.name)
    ).map((d) => d.name as string);
    expected.splice(expected.indexOf('flush'), 0, `commit:${keepHistory ? 3 : 0}`);
    expect(ran).toEqual(expected);
  });

  it('a throwing handler is logged and the rest of the operation goes on', () => {
    const session = createSession(env, { fields: { history: [5] } });
    const after = vi.fn();
    session.useLifecycleStage('sniper', 'resetSniper', () => {
      throw new Error('broken monitor');
    });
    session.useLifecycleStage('methods', 'resetMethods', after);
    session.resetSessionCounters();
    expect(env.lines).toContain('[Session] resetSniper: Error: broken monitor');
    expect(after).toHaveBeenCalledTimes(1);
    expect(session.state.history).toEqual([]);
  });
});

/** A live session that has played four spins, with money, streaks and counters moved. */
function played(fields: Partial<SessionFields> = {}): LiveSession {
  const live = createLiveSession(env, {
    fields: {
      methods: [
        method('SNIPER', 'sniperAI', [], false),
        method('Douzaine Or', 'fixed13', [1, 2, 3], true),
        method('Suiveuse Pro', 'suiveusePro', [], false)
      ],
      ...fields
    }
  });
  live.persistence.mount();
  for (const n of [1, 2, 3, 4]) live.onNumber(n);
  live.update((s) => {
    Object.assign(s, {
      totalReturn: 36,
      currentSessionProfit: 12,
      capitalOrigin: 400,
      capitalCurrent: 312,
      capitalMax: 320,
      capitalMin: 290,
      paused: true,
      martingaleLevel: 3,
      martingaleLossSum: 1.5,
      bonusMultiplier: 50,
      consecutiveLosses: 2,
      lastSniperSpin: 4,
      lastSniperNumbers: [5],
      trackedNumbers: [{ n: 7, chips: 2, tour: 1 }],
      gapCounters: { 'Douzaine Or': 3 }
    });
    Object.assign(s.methods[1], {
      hits: 3,
      misses: 1,
      stakeSpent: 4,
      currentGap: 1,
      maxGap: 2,
      lastHitTour: 3,
      followTarget: 4
    });
  });
  return live;
}

function stored(): Record<string, unknown> | null {
  const text = env.storage.getItem(STATE_KEY);
  return text === null ? null : JSON.parse(text);
}

// What every subsystem's stage does, seen through the live session.
describe('a new session', () => {
  it('without keeping the history: fresh history, money and counters, reset time and guard', () => {
    const live = played();
    vi.advanceTimersByTime(5000);
    live.startNewSession({ ...options, keepHistory: false });
    expect(live.state).toMatchObject({
      history: [],
      tour: 0,
      lastSpun: null,
      spinOutcomes: [],
      capitalOrigin: 500,
      capitalCurrent: 500,
      capitalMax: 500,
      capitalMin: 500,
      stopGain: 0,
      stopLoss: -80,
      chipIndex: 4,
      playZero: false,
      playRepetition: true,
      martingaleType: 'aggressive',
      limitHistory: true,
      maxHistorySize: 37,
      totalReturn: 0,
      currentSessionProfit: 0,
      paused: false,
      martingaleLevel: 1,
      martingaleLossSum: 0,
      bonusMultiplier: 1,
      lastCapital: 500,
      consecutiveLosses: 0,
      lastSniperSpin: -1,
      lastSniperNumbers: [],
      trackedNumbers: [],
      gapCounters: {}
    });
    expect(live.state.methods[1]).toMatchObject({
      enabled: true,
      hits: 0,
      misses: 0,
      stakeSpent: 0,
      currentGap: 0,
      maxGap: 0,
      lastHitTour: 0,
      followTarget: null
    });
    expect(live.persistence.state.lastResetTime).toBe(START + 5000);
    expect(env.storage.getItem(LAST_RESET_TIME_KEY)).toBe(String(START + 5000));
    // A restart finds the new session with its capital and stops.
    expect(stored()).toMatchObject({
      history: [],
      capitalOrigin: 500,
      capitalCurrent: 500,
      stopGain: 0
    });
    expect(live.persistence.state.manualResetGuard).toBe(true);
    vi.advanceTimersByTime(29_999);
    expect(live.persistence.state.manualResetGuard).toBe(true);
    vi.advanceTimersByTime(1);
    expect(live.persistence.state.manualResetGuard).toBe(false);
    expect(env.lines).toContain('[Quillet] Manual reset protection expired (30s)');
  });

  it('keeping the history: spins and tour stay, money and counters start over, reset time unchanged', () => {
    const live = played();
    live.startNewSession({ ...options, keepHistory: true });
    expect(live.state).toMatchObject({
      history: [4, 3, 2, 1],
      tour: 4,
      lastSpun: 4,
      capitalCurrent: 500,
      currentSessionProfit: 0,
      totalReturn: 0
    });
    expect(live.state.methods[1].hits).toBe(0);
    expect(live.persistence.state.lastResetTime).toBe(0);
    expect(live.persistence.state.manualResetGuard).toBe(false);
    expect(env.storage.getItem(LAST_RESET_TIME_KEY)).toBeNull();
  });

  it.each([
    { typed: '', capital: 300 },
    { typed: '0', capital: 300 },
    { typed: '-50', capital: 300 },
    { typed: 'abc', capital: 300 },
    { typed: '250,50', capital: 250.5 },
    { typed: 1000, capital: 1000 }
  ])('typed capital $typed starts at $capital', ({ typed, capital }) => {
    const live = played();
    live.startNewSession({ ...options, capitalOrigin: typed, keepHistory: false });
    expect(live.state.capitalOrigin).toBe(capital);
    expect(live.state.capitalCurrent).toBe(capital);
  });
});

describe('the counter reset', () => {
  it('empties the session but keeps the capital and the reset time', () => {
    const live = played();
    live.resetSessionCounters();
    expect(live.state).toMatchObject({
      history: [],
      tour: 0,
      lastSpun: null,
      totalReturn: 0,
      paused: false,
      martingaleLevel: 1,
      martingaleLossSum: 0,
      currentSessionProfit: 0,
      bonusMultiplier: 50,
      capitalOrigin: 400,
      capitalCurrent: 312,
      capitalMax: 320,
      capitalMin: 290,
      lastCapital: 312,
      lastSniperSpin: -1,
      trackedNumbers: [],
      gapCounters: {}
    });
    expect(live.state.methods[1]).toMatchObject({
      enabled: true,
      hits: 0,
      misses: 0,
      stakeSpent: 0,
      currentGap: 0,
      maxGap: 2,
      lastHitTour: 3,
      followTarget: null
    });
    expect(live.persistence.state.lastResetTime).toBe(0);
    expect(stored()).toMatchObject({ history: [], tour: 0, capitalCurrent: 312 });
  });
});
