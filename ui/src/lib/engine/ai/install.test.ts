import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSession, type Session } from '../../session/session';
import type { SessionFields } from '../../session/types';
import { method, testEnv, useFakeClock, type TestEnv } from '$test/sessionEnv';
import { installAi, isAiRefreshTour, type AiEngine } from './install';
import { AI_INITIAL_NUMBERS } from '../methods/catalogue';
import { provideSubsystemState } from '$test/subsystems';

let env: TestEnv;
beforeEach(() => {
  useFakeClock();
  env = testEnv();
});
afterEach(() => vi.useRealTimers());

const aiMethod = (enabled = false, numbers: number[] = [...AI_INITIAL_NUMBERS]) => ({
  ...method('Quillet AI', 'fixedAI', numbers, enabled),
  maxNumbers: 13
});

function live(fields: Partial<SessionFields> = {}): { session: Session; ai: AiEngine } {
  const session = provideSubsystemState(
    createSession(env, { fields: { methods: [aiMethod()], ...fields } })
  );
  const ai = installAi(session, env);
  return { session, ai };
}

const lines = (prefix: string) => env.lines.filter((l) => l.startsWith(prefix));
const spins = (n: number, from = 0) => Array.from({ length: n }, (_, i) => (from + i * 7) % 37);

describe('automatic regeneration (step 11)', () => {
  it.each([
    [9, false],
    [10, true],
    [50, true],
    [51, false],
    [60, true],
    [0, false]
  ])('tour %d is a refresh tour: %s', (tour, expected) => {
    expect(isAiRefreshTour(tour)).toBe(expected);
  });

  it('with the history capped at 50, regenerates every 10 spins entered, not every spin', () => {
    const { session, ai } = live();
    session.update((s) => void (s.aiAutoRefresh = true));
    const refreshTours: number[] = [];
    for (const n of spins(75)) {
      session.onNumber(n);
      if (ai.spinGenerations.some((g) => g.source === 'refresh'))
        refreshTours.push(session.state.tour);
    }
    expect(session.state.history).toHaveLength(50);
    expect(refreshTours).toEqual([10, 20, 30, 40, 50, 60, 70]);
    expect(lines('[Quillet AI] Smart AI generated:')).toHaveLength(7);
    const m = session.state.methods[0];
    expect(m.enabled).toBe(true);
    expect(m.fixedNumbers).toHaveLength(13);
    expect(m.fixedNumbers[0]).toBe(0);
  });

  it('does nothing with the switch off', () => {
    const { session } = live();
    for (const n of spins(20)) session.onNumber(n);
    expect(lines('[Quillet AI] Smart AI generated:')).toHaveLength(0);
    expect(session.state.methods[0].fixedNumbers).toEqual([...AI_INITIAL_NUMBERS]);
  });
});

describe('pre-spin prediction (step 2)', () => {
  it('runs only while a "halvexAI" method is enabled, and is empty on an empty history', () => {
    const { session, ai } = live({
      methods: [aiMethod(), method('Remote AI', 'halvexAI', [], true)]
    });
    session.onNumber(17);
    expect(ai.spinGenerations).toEqual([{ source: 'prediction', numbers: [], quality: 0 }]);
    session.onNumber(4);
    expect(ai.spinGenerations[0].numbers).toHaveLength(13);
    expect(ai.spinGenerations[0].numbers[0]).toBe(0);
    session.update((s) => void (s.methods[1].enabled = false));
    session.onNumber(9);
    expect(ai.spinGenerations).toEqual([]);
  });
});

describe('card operations', () => {
  it('"Lancer IA" needs 5 spins, then puts the numbers on the AI method and switches it on', () => {
    const { session, ai } = live({ history: [1, 2, 3, 4], tour: 4 });
    ai.generateAi();
    expect(lines('[Quillet] Ajoute au moins 5 spins.')).toHaveLength(1);
    expect(session.state.methods[0].enabled).toBe(false);
    session.onNumber(5);
    ai.cycleAiCount();
    const rev = session.state.methodsRevision;
    ai.generateAi();
    const m = session.state.methods[0];
    expect(m.enabled).toBe(true);
    expect(m.maxNumbers).toBe(17);
    expect(m.fixedNumbers).toHaveLength(17);
    expect(session.state.methodsRevision).toBe(rev + 1);
    expect(session.state.isProcessingSpin).toBe(false);
    expect(
      lines('[Quillet AI] Analysis: Zones chaudes, Anti-répétition, Dormants, Patterns')
    ).toHaveLength(1);
  });

  it('is ignored while a spin is processed', () => {
    const { session, ai } = live({ history: [1, 2, 3, 4, 5], tour: 5 });
    session.state.isProcessingSpin = true;
    ai.generateAi();
    expect(lines('[Quillet AI] Smart AI generated:')).toHaveLength(0);
    expect(session.state.isProcessingSpin).toBe(true);
  });

  it('the count button cycles and writes the method count', () => {
    const { session, ai } = live();
    const seen: number[] = [];
    for (let i = 0; i < 3; i++) {
      ai.cycleAiCount();
      seen.push(session.state.methods[0].maxNumbers!);
    }
    expect(seen).toEqual([17, 24, 13]);
  });

  it('learning: click switches it, learning scores the spin before it is recorded', () => {
    const { session, ai } = live({ history: [1, 2, 3, 4, 5], tour: 5 });
    ai.toggleLearning();
    expect(session.state.aiLearningEnabled).toBe(true);
    ai.generateAi();
    const played = session.state.methods[0].fixedNumbers;
    const winner = played.find((n) => ai.state.lastGeneration.reasons[n]?.includes('REP'))!;
    session.onNumber(winner);
    expect(ai.state.weights.REP.hits).toBe(1);
    expect(lines('[LEARNING] EMA Weights:')).toHaveLength(1);
    ai.resetAiWeights();
    expect(ai.state.weights.REP).toEqual({ base: 10, current: 10, hits: 0, ema: 0 });
  });
});

describe('strategy mode of the generation log', () => {
  it('counts a win on a number not seen before the spin as a dormant win', () => {
    // The AI method plays 7 only; 7 has never fallen.
    const { session, ai } = live({
      methods: [aiMethod(true, [7])],
      playZero: false,
      playRepetition: false,
      history: [1, 2, 3, 4, 5],
      tour: 5
    });
    session.onNumber(7);
    expect(ai.state.strategy).toMatchObject({ hotWins: 0, dormantWins: 1, consecutiveWins: 1 });
    for (const n of [1, 2, 3]) session.onNumber(n);
    expect(ai.state.strategy.mode).toBe('dormant');
    ai.generateAi();
    expect(lines('[Quillet V5] ').at(-1)).toMatch(/^\[Quillet V5\] 13 nums \| 💤DORM \| Qualité: /);
  });

  it('paused spins and spins without the AI method do not count', () => {
    const { session, ai } = live({ methods: [aiMethod(false, [7])], paused: false });
    for (const n of [1, 2, 3]) session.onNumber(n);
    session.update((s) => {
      s.methods[0].enabled = true;
      s.paused = true;
    });
    for (const n of [1, 2, 3]) session.onNumber(n);
    expect(ai.state.strategy).toMatchObject({ mode: 'balanced', consecutiveLosses: 0 });
  });

  it.each(['new session', 'counter reset'])('a %s starts balanced with base weights', (kind) => {
    const { session, ai } = live();
    ai.state.strategy.mode = 'hot';
    ai.state.weights.SEC.current = 6;
    if (kind === 'new session')
      session.startNewSession({
        capitalOrigin: 300,
        stopGain: 0,
        stopLoss: 0,
        chipIndex: 0,
        keepHistory: true
      });
    else session.resetSessionCounters();
    expect(ai.state.strategy.mode).toBe('balanced');
    expect(ai.state.weights.SEC.current).toBe(4);
  });
});
