import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSession, type Session } from '../../session/session';
import type { SniperGateReading } from '../../session/flow';
import { method, testEnv, useFakeClock, type TestEnv } from '$test/sessionEnv';
import { provideSubsystemState } from '$test/subsystems';
import { installSniper, type SniperEngine } from './install';

let env: TestEnv;
let draws: number;
beforeEach(() => {
  useFakeClock();
  env = testEnv();
  draws = 0;
  env.random = () => {
    draws++;
    return 0.5;
  };
});
afterEach(() => vi.useRealTimers());

function live(
  fields: Parameters<typeof createSession>[1] extends infer O
    ? O extends { fields?: infer F }
      ? F
      : never
    : never,
  auto = true
): { session: Session; sniper: SniperEngine } {
  const session = provideSubsystemState(createSession(env, { fields }));
  const sniper = installSniper(session, env);
  session.state.autoSniper = auto;
  return { session, sniper };
}

const sniperMethod = (enabled = false) => ({
  ...method('SNIPER', 'sniperAI', [], enabled),
  maxNumbers: 5
});
const lines = (prefix: string) => env.lines.filter((l) => l.startsWith(prefix));

describe('automatic SNIPER in the spin flow', () => {
  it('from the third spin picks numbers, warms the gate up and injects them', () => {
    const { session, sniper } = live({ methods: [sniperMethod()] });
    session.onNumber(10);
    session.onNumber(20);
    expect(draws).toBe(0); // no selection below 3 spins: no random draw
    session.onNumber(30);
    const s = session.state;
    expect(draws).toBeGreaterThan(0);
    expect(s.methods[0].fixedNumbers).toEqual(sniper.state.lastPredictions);
    expect(s.methods[0].fixedNumbers).toHaveLength(11);
    expect(s.methods[0].enabled).toBe(true);
    expect(s.lastSniperSpin).toBe(30);
    expect(lines('[SPRT v11.0] Warmup: 4/20 observations')).toHaveLength(1);
    expect(lines('[AUTO] 🎯 Cible verrouillée: ')).toHaveLength(1);
    expect(s.coveredNumbers.length).toBeGreaterThanOrEqual(11);
  });

  it('the same number twice keeps the numbers and skips the selection and the gate', () => {
    const { session, sniper } = live({ methods: [sniperMethod()], history: [1, 2], tour: 2 });
    session.onNumber(30);
    const first = session.state.methods[0].fixedNumbers.slice();
    const drawn = draws;
    session.onNumber(30);
    expect(draws).toBe(drawn);
    expect(session.state.methods[0].fixedNumbers).toEqual(first);
    expect(sniper.state.lastPredictions).toEqual(first);
    expect(lines('[SPRT v11.0] Warmup')).toHaveLength(1);
  });

  it('a "random" gate turns the pick into ghost numbers scored at the next spin', () => {
    const { session, sniper } = live({ methods: [sniperMethod(true)], history: [1, 2], tour: 2 });
    sniper.monitors.posterior.beta = 30;
    sniper.monitors.sprt.logLR = -2;
    session.onNumber(30);
    const s = session.state;
    const ghosts = sniper.state.lastPredictions;
    expect(s.methods[0].enabled).toBe(false);
    expect(s.methods[0].fixedNumbers).toEqual([]);
    expect(s.lastSniperNumbers).toEqual([]);
    expect(s.pendingGhostNumbers).toEqual(ghosts);
    expect(lines('[SPRT v13.3] 👻 GHOST: H0 accepted (logLR=')).toHaveLength(1);
    // The next spin scores the ghosts, although no method is enabled.
    const hit = ghosts[0];
    const beta = sniper.monitors.posterior.beta;
    session.onNumber(hit);
    expect(sniper.monitors.posterior.alpha).toBe(3);
    expect(sniper.monitors.posterior.beta).toBe(beta);
    expect(sniper.monitors.posterior.expectedHitRate).toBe(ghosts.length / 37);
    expect(s.consecutiveWins).toBe(1);
    expect(lines(`[GHOST VIRTUAL] Spin ${hit}`)).toHaveLength(1);
  });

  it('runs the defensive check stage on "undecided" and marks the gate line', () => {
    const { session, sniper } = live({ methods: [sniperMethod(true)], history: [1, 2], tour: 2 });
    sniper.monitors.posterior.beta = 20;
    sniper.monitors.sprt.logLR = -0.4;
    const seen: SniperGateReading[] = [];
    session.useStage('staking', 'defensiveCheck', (ctx, state) => {
      seen.push({ ...ctx.sniper.gate! });
      state.martingaleLevel = 1;
      ctx.sniper.gate!.defensive = 'LOW CONF';
    });
    session.state.martingaleLevel = 3;
    session.onNumber(30);
    expect(seen).toHaveLength(1);
    expect(seen[0]).toMatchObject({
      decision: 'undecided',
      observations: 22,
      logLR: -0.4,
      pickSize: 11,
      randomRate: 11 / 37,
      confidence: sniper.state.sniperConfidence,
      defensive: null
    });
    expect(lines('[SPRT v11.0] UNDECIDED: betting live [DEFENSIVE] (LB90=')).toHaveLength(1);
    expect(session.state.methods[0].fixedNumbers).toHaveLength(11);
    expect(session.state.martingaleLevel).toBe(1);
  });

  it('the stage is not run during warm-up, on "edge" or on "random"', () => {
    const { session, sniper } = live({ methods: [sniperMethod(true)], history: [1, 2], tour: 2 });
    let calls = 0;
    session.useStage('staking', 'defensiveCheck', () => void calls++);
    session.onNumber(30); // warm-up
    sniper.monitors.posterior.beta = 30;
    sniper.monitors.sprt.logLR = 3;
    session.onNumber(31); // edge
    sniper.monitors.sprt.logLR = -3;
    session.onNumber(32); // random
    expect(calls).toBe(0);
    expect(lines('[SPRT v11.0] EDGE CONFIRMED: logLR=')).toHaveLength(1);
  });

  it('the monitors score the prediction of the previous run with its attributes', () => {
    const { session, sniper } = live({ methods: [sniperMethod()], history: [1, 2], tour: 2 });
    session.onNumber(30);
    const category = sniper.state.currentCategory!;
    const miss = [...Array(37).keys()].find((n) => !session.state.coveredNumbers.includes(n))!;
    session.onNumber(miss);
    expect(sniper.monitors.thompson.arms[category].totalPulls).toBe(1);
    expect(sniper.monitors.calibrator.totalUpdates).toBe(1);
    expect(session.state.consecutiveLosses).toBe(1);
    expect(sniper.monitors.learning.signatureDistances).toHaveLength(2);
  });
});

describe('SNIPER follow-up', () => {
  it('manual mode regenerates after the spin and logs the injection once re-rendered', () => {
    const { session, sniper } = live(
      { methods: [sniperMethod(true)], history: [4, 5], tour: 2 },
      false
    );
    session.onNumber(30);
    expect(lines('[SNIPER] Generated:')).toHaveLength(1);
    expect(session.state.methods[0].fixedNumbers).toEqual(sniper.state.lastPredictions);
    expect(lines('[SPRT')).toEqual([]); // no gate in manual mode
    vi.runAllTimers();
    const injection = lines('[SNIPER] ✅ INJECTION KELLY FORCÉE:');
    expect(injection).toHaveLength(1);
    expect(injection[0]).toContain(
      `| coveredNumbers sync: ${session.state.coveredNumbers.length} nums`
    );
  });

  it.each([
    {
      auto: false,
      log: ['[SNIPER] Reset suite au changement de croupier'],
      streak: { wins: 2, losses: 0 }
    },
    {
      auto: true,
      log: [
        '[SNIPER AUTO] Reset session learning suite au changement de croupier',
        '[SNIPER AUTO] Malus + Bayes reset pour nouveau croupier'
      ],
      streak: { wins: 0, losses: 0 }
    }
  ])(
    'a dealer change (auto $auto) resets the learning distances, maluses, posterior and dealer key',
    ({ auto, log, streak }) => {
      const { session, sniper } = live(
        { methods: [sniperMethod(true)], history: [4, 5, 6], tour: 3 },
        auto
      );
      sniper.monitors.dealerCheck.check = () => true;
      sniper.state.sniperStreak.wins = 2;
      sniper.monitors.posterior.alpha = 12;
      sniper.monitors.malus.entries.SECTEUR.multiplier = 0.8;
      session.onNumber(30);
      for (const l of log) expect(env.lines).toContain(l);
      expect(sniper.state.currentDealerKey).toBe('Z1');
      expect(sniper.monitors.malus.entries.SECTEUR.multiplier).toBe(1);
      expect(sniper.monitors.learning.signatureDistances).toEqual([]);
      expect(sniper.monitors.posterior.alpha).toBeLessThan(12);
      if (auto) expect(sniper.state.sniperStreak).toEqual(streak);
    }
  );
});

describe('SNIPER card operations', () => {
  it('"Générer" needs 3 spins, then switches the SNIPER on with its numbers', () => {
    const { session, sniper } = live({
      methods: [sniperMethod(false), method('Lucky', 'fixed13', [1, 2, 3], true)]
    });
    sniper.generateSniper();
    expect(env.lines).toContain('[SNIPER] Ajoute au moins 3 spins.');
    session.update((s) => (s.history = [1, 2, 3]));
    sniper.generateSniper();
    const s = session.state;
    expect(s.methods[0].enabled).toBe(true);
    expect(s.methods[1].enabled).toBe(true); // no exclusivity rules here
    expect(s.isProcessingSpin).toBe(false);
    expect(lines('[SNIPER] ✅ INJECTION KELLY FORCÉE:')[0]).toContain(
      `sync: ${s.coveredNumbers.length} nums`
    );
  });

  it('cycles the count 5 → 6 → 7 → 5 on the method and switches AUTO-BET / MANUAL with a log', () => {
    const { session, sniper } = live({ methods: [sniperMethod()] });
    const seen: number[] = [];
    for (let i = 0; i < 4; i++) {
      sniper.cycleSniperCount();
      seen.push(sniper.sniperNumberCount());
    }
    expect(seen).toEqual([6, 7, 5, 6]);
    expect(session.state.methods[0].maxNumbers).toBe(6);
    expect(session.state.methodsRevision).toBe(4);
    sniper.toggleAutoSniper();
    expect(session.state.autoSniper).toBe(false);
    sniper.toggleAutoSniper();
    expect(lines('[AUTO-SNIPER] Mode ')).toEqual([
      '[AUTO-SNIPER] Mode DÉSACTIVÉ',
      '[AUTO-SNIPER] Mode ACTIVÉ'
    ]);
  });

  it('"Nouvelle session" resets the score and the monitors but keeps the learned memory', () => {
    const { session, sniper } = live({ methods: [sniperMethod()] });
    const st = sniper.state;
    Object.assign(st, {
      sessionWins: 4,
      sessionLosses: 20,
      sessionStopped: true,
      cycleState: 'cold'
    });
    st.recentResults = ['L', 'W'];
    st.modeWeights.sector = 2;
    st.lastPredictions = [1, 2];
    st.activeSignals = ['sector'];
    sniper.monitors.malus.entries.VOISINS.multiplier = 0.8;
    sniper.monitors.posterior.alpha = 9;
    sniper.monitors.calibrator.bias = 1;
    sniper.resetSniperSession();
    expect([
      st.sessionWins,
      st.sessionLosses,
      st.sessionStopped,
      st.cycleState,
      st.recentResults
    ]).toEqual([0, 0, false, 'neutral', []]);
    expect([st.activeSignals, st.lastFeatures]).toEqual([[], null]);
    expect([st.modeWeights.sector, st.lastPredictions]).toEqual([2, [1, 2]]);
    expect(sniper.monitors.malus.entries.VOISINS.multiplier).toBe(0.8);
    expect([sniper.monitors.posterior.alpha, sniper.monitors.calibrator.bias]).toEqual([2, -0.5]);
    expect(env.lines).toContain('[SNIPER v11.0] Session fully reset (all modules)');
    session.startNewSession({
      capitalOrigin: 300,
      stopGain: 0,
      stopLoss: 0,
      chipIndex: 0,
      keepHistory: true
    });
    expect(sniper.monitors.malus.entries.VOISINS.multiplier).toBe(1);
    expect(sniper.state.currentDealerKey).toBe('Z1');
  });

  it('reads the "sniperV4" memory when asked at start-up', () => {
    env.storage.setItem('sniperV4', JSON.stringify({ modeWeights: { neighbors: 2.4 } }));
    const { sniper } = live({ methods: [sniperMethod()] });
    sniper.loadSniperMemory();
    expect(sniper.state.modeWeights.neighbors).toBe(2.4);
    env.storage.setItem('sniperV4', '{broken');
    expect(() => live({ methods: [sniperMethod()] }).sniper.loadSniperMemory()).not.toThrow();
  });
});

// The SNIPER's parts of the flow around its selection (stand-in selections below).
describe('automatic SNIPER step', () => {
  const seeded = (history: number[], extra: { fields?: Record<string, unknown> } = {}) =>
    live({ history, tour: history.length, ...extra.fields }).session;

  const selector = (numbers: number[], ghost: number[] = []) =>
    vi.fn(
      (ctx: {
        sniper: { numbers: number[] | null; ghostNumbers: number[]; confidence: number };
      }) => {
        ctx.sniper.numbers = numbers;
        ctx.sniper.ghostNumbers = ghost;
        ctx.sniper.confidence = 0;
      }
    );

  it('injects the selection, and a repeated number reuses it without running the selection', () => {
    const session = seeded([1, 2, 3], { fields: { methods: [method('SNIPER', 'sniperAI', [])] } });
    const select = selector([4, 21, 2]);
    session.useStage('sniper', 'sniperSelection', select);
    session.onNumber(9);
    const sniper = session.state.methods[0];
    expect(sniper.fixedNumbers).toEqual([4, 21, 2]);
    expect(sniper.enabled).toBe(true);
    expect(session.state.lastSniperSpin).toBe(9);
    expect(env.lines).toContain(
      '[AUTO] ✅ Injection SYNCHRONE terminée - 3 numéros prêts pour Kelly'
    );
    expect(
      env.lines.some(
        (l) => l.startsWith('[AUTO] 🎯 Cible verrouillée: 4, 21, 2') && l.includes('50')
      )
    ).toBe(true);

    const revision = session.state.methodsRevision;
    let stepNumbers: number[] | null = null;
    session.useStage('staking', 'bookSpin', (ctx) => void (stepNumbers = ctx.sniper.numbers));
    session.onNumber(9);
    expect(select).toHaveBeenCalledTimes(1);
    expect(stepNumbers).toEqual([4, 21, 2]);
    // only the Suiveuse step bumps the revision on the repeated spin
    expect(session.state.methodsRevision).toBe(revision + 1);
  });

  it('needs three spins and the automatic mode', () => {
    const select = selector([1]);
    const short = seeded([1], { fields: { methods: [method('SNIPER', 'sniperAI', [])] } });
    short.useStage('sniper', 'sniperSelection', select);
    short.onNumber(5);
    expect(select).not.toHaveBeenCalled();
    expect(short.state.lastSniperSpin).toBe(-1);
  });

  it('scores ghost numbers at the following spin only, and drops them while paused', () => {
    const session = seeded([1, 2, 3], {
      fields: {
        methods: [method('SNIPER', 'sniperAI', [7, 8]), method('Douzaine Or', 'fixed13', [1, 2])]
      }
    });
    session.useStage('sniper', 'sniperSelection', selector([], [26, 0, 32]));
    const outcomes: unknown[] = [];
    session.useStage('sniper', 'monitors', (ctx) => void outcomes.push(ctx.monitorOutcome));
    let bookedSniper: number[] | undefined;
    session.useStage('staking', 'bookSpin', (ctx) => {
      bookedSniper ??= ctx.snapshot.find((e) => e.method.name === 'SNIPER')?.base;
    });

    session.onNumber(7); // turns to ghost, SNIPER bet placed before it is still booked
    expect(bookedSniper).toEqual([7, 8]);
    expect(session.state.methods[0].enabled).toBe(false);
    expect(session.state.pendingGhostNumbers).toEqual([26, 0, 32]);
    expect(outcomes[0]).toMatchObject({ ghost: false });

    session.onNumber(0);
    expect(outcomes[1]).toEqual({ hit: true, coverage: 3, ghost: true, ghostNumbers: [26, 0, 32] });
    expect(
      env.lines.some((l) => l.startsWith('[GHOST VIRTUAL] Spin 0') && l.includes('HIT ✅'))
    ).toBe(true);

    session.update((s) => void (s.paused = true));
    session.onNumber(5);
    expect(session.state.pendingGhostNumbers).toEqual([26, 0, 32]); // new ghosts from this spin
    session.useStage('sniper', 'sniperSelection', (ctx) => void (ctx.sniper.ghostNumbers = []));
    session.onNumber(6);
    expect(outcomes).toHaveLength(2);
  });

  it('skips the monitors with no enabled method and no pending ghost numbers', () => {
    const session = seeded([1, 2, 3]);
    const monitors = vi.fn();
    session.useStage('sniper', 'monitors', monitors);
    session.onNumber(4);
    expect(monitors).not.toHaveBeenCalled();
  });
});
