import { afterEach, describe, expect, it, vi } from 'vitest';
import { createLiveSession, type LiveSession } from '$lib/live';
import { mulberry32 } from '$lib/replay/random';
import { testEnv, useFakeClock, type TestEnv } from '$test/sessionEnv';
import type { Session } from '$lib/session/session';
import {
  defaultSimulationState,
  drawSimNumber,
  installSimulation,
  edgeProbability,
  installStressTestHook,
  normalCdf,
  simulationFigures,
  stressTestBayesian,
  type StressTestHook
} from './simulation';

afterEach(() => {
  vi.useRealTimers();
});

/**
 * A live session whose random source is a seeded generator (or a script of
 * uniforms), with stop limits out of reach so that only the case under test stops it.
 */
function liveSession(random: () => number = mulberry32(7)): { env: TestEnv; session: LiveSession } {
  useFakeClock();
  const env = testEnv();
  env.random = random;
  const session = createLiveSession(env);
  session.update((s) => {
    s.stopGain = 1e9;
    s.stopLoss = -1e9;
  });
  return { env, session };
}

/** A source that plays the given uniforms, then repeats the last one. */
function script(...values: number[]): () => number {
  let i = 0;
  return () => values[Math.min(i++, values.length - 1)];
}

describe('start', () => {
  it('switches every method off but the SNIPER, which plays in automatic mode', () => {
    const { env, session } = liveSession();
    session.update((s) => {
      for (const m of s.methods) m.enabled = true;
      s.autoSniper = false;
    });
    const kinds = session.state.methods.map((m) => m.kind);
    expect(kinds).toContain('suiveuse');
    expect(kinds).toContain('suiveusePro');

    session.simulation.startSimulation(500, 10);

    const run = session.simulation.session;
    expect(run).not.toBe(session);
    const on = run.state.methods.filter((m) => m.enabled).map((m) => m.name);
    expect(on).toEqual(['SNIPER']);
    expect(run.state.autoSniper).toBe(true);
    // The live session keeps its methods and its mode.
    expect(session.state.methods.every((m) => m.enabled)).toBe(true);
    expect(session.state.autoSniper).toBe(false);
    const sim = session.simulation.state;
    expect(sim).toMatchObject({
      simRunning: true,
      simCount: 0,
      simTarget: 500,
      simIntervalMs: 10,
      panelOpen: true,
      simLastNumber: -1
    });
    expect(sim.simDealerShift).toBeGreaterThanOrEqual(-5);
    expect(sim.simDealerShift).toBeLessThanOrEqual(4);
    expect(sim.simDealerSpread).toBeGreaterThanOrEqual(3);
    expect(sim.simDealerSpread).toBeLessThanOrEqual(6);
    expect(sim.simNextDealerChange).toBeGreaterThanOrEqual(50);
    expect(sim.simNextDealerChange).toBeLessThanOrEqual(149);
    expect(env.lines).toContain(
      `[SIM] 🎰 Démarrage CROUPIER BIAISÉ | 500 spins | 10ms | Dealer: dist=${sim.simDealerShift}, std=${sim.simDealerSpread}`
    );
    expect(env.lines).toContain('[SIM] ✅ SNIPER activé');
    session.simulation.stopSimulation();
  });

  it('draws the start dealer from the session random source and ignores a second start', () => {
    // shift: 0.0 → −5; spread: 0.99 → 3 + 3; next change: 0.5 → 50 + 50
    const { env, session } = liveSession(script(0, 0.99, 0.5));
    session.simulation.setBiasedDealer(false);
    session.simulation.startSimulation(1000, 200);
    expect(session.simulation.state).toMatchObject({
      simDealerShift: -5,
      simDealerSpread: 6,
      simNextDealerChange: 100
    });
    expect(env.lines).toContain(
      '[SIM] 🎰 Démarrage RANDOM | 1000 spins | 200ms | Dealer: dist=-5, std=6'
    );
    session.simulation.startSimulation(500, 10);
    expect(session.simulation.state.simTarget).toBe(1000);
    expect(env.lines.filter((l) => l.startsWith('[SIM] 🎰')).length).toBe(1);
    session.simulation.stopSimulation();
  });

  it('falls back to its defaults for a start without arguments and clamps the interval', () => {
    const { session } = liveSession();
    session.simulation.startSimulation();
    expect(session.simulation.state).toMatchObject({ simTarget: 100, simIntervalMs: 500 });
    session.simulation.stopSimulation();
    session.simulation.startSimulation(500, 3);
    expect(session.simulation.state.simIntervalMs).toBe(10);
    session.simulation.stopSimulation();
    session.simulation.startSimulation(500, 99999);
    expect(session.simulation.state.simIntervalMs).toBe(2000);
    session.simulation.stopSimulation();
  });
});

describe('dealer changes', () => {
  it('with "100% Random" still changes dealer every 50 to 149 spins, chained by its own log', () => {
    const { env, session } = liveSession(mulberry32(11));
    const sim = session.simulation;
    const changes: { count: number; next: number }[] = [];
    const log = env.logger.log;
    env.logger.log = (...a: unknown[]) => {
      const m =
        /^\[SIM\] 🔄 Nouveau croupier: dist=(-?\d+), std=(\d+), prochain changement à spin (\d+)$/.exec(
          String(a[0])
        );
      if (m) {
        expect(Number(m[1])).toBeGreaterThanOrEqual(-7);
        expect(Number(m[1])).toBeLessThanOrEqual(7);
        expect(Number(m[2])).toBeGreaterThanOrEqual(3);
        expect(Number(m[2])).toBeLessThanOrEqual(7);
        changes.push({ count: sim.state.simCount, next: Number(m[3]) });
      }
      log(...a);
    };
    sim.setBiasedDealer(false);
    sim.startSimulation(1000, 10);
    const firstChange = sim.state.simNextDealerChange;
    vi.advanceTimersByTime(1000 * 10 + 100);

    expect(sim.state.simRunning).toBe(false);
    expect(sim.state.simCount).toBe(1000);
    expect(changes.length).toBeGreaterThanOrEqual(6);
    expect(changes[0].count).toBe(firstChange);
    for (let i = 0; i < changes.length; i++) {
      const gap = changes[i].next - changes[i].count;
      expect(gap).toBeGreaterThanOrEqual(50);
      expect(gap).toBeLessThanOrEqual(149);
      if (i > 0) expect(changes[i].count).toBe(changes[i - 1].next);
    }
    // The spins all reached the history through the spin handler.
    expect(session.simulation.session.state.tour).toBe(1000);
  });

  // Wheel order: 0 32 15 19 4 21 2 25 17 34 6 27 13 36 11 30 8 23 10 5 24 16 33 1 20 14 31 9 22 18 29 7 28 12 35 3 26
  const zOne = Math.exp(-0.5); // Box–Muller with U2 = 0: z = √(−2 ln U1) = 1
  it.each([
    // last, shift, spread, uniforms, expected
    { name: 'first number is uniform', last: -1, shift: 3, spread: 5, u: [0.5], n: 18 },
    { name: 'backwards from 0', last: 0, shift: -5, spread: 3, u: [zOne, 0], n: 3 },
    { name: 'wraps past the last pocket', last: 26, shift: 4, spread: 3, u: [zOne, 0], n: 2 },
    { name: 'zero uniform lands on the mean', last: 0, shift: 2, spread: 7, u: [0, 0], n: 15 },
    { name: 'half-way rounds up', last: 0, shift: 0, spread: 0.5, u: [zOne, 0], n: 32 }
  ])('biased dealer: $name', ({ last, shift, spread, u, n }) => {
    const sim = {
      ...defaultSimulationState(),
      simLastNumber: last,
      simDealerShift: shift,
      simDealerSpread: spread
    };
    expect(drawSimNumber(sim, script(...u))).toBe(n);
    expect(sim.simLastNumber).toBe(n);
  });

  it('without the biased dealer every number is uniform, whatever the last one', () => {
    const sim = { ...defaultSimulationState(), simBiasedDealer: false, simLastNumber: 0 };
    expect([0, 0.999, 0.5].map((u) => drawSimNumber(sim, () => u))).toEqual([0, 36, 18]);
  });
});

describe('stop conditions', () => {
  it('stops at the target: the spins stay in the run’s copy, the live session is as it was', () => {
    const { env, session } = liveSession();
    session.persistence.mount();
    for (const n of [4, 21, 2]) session.onNumber(n);
    session.persistence.flush();
    const live = JSON.stringify(session.persistence.readLocalRecord());
    const before = { tour: session.state.tour, capital: session.state.capitalCurrent };
    const stored = env.storage.getItem('halvex_state');
    const sim = session.simulation;
    sim.startSimulation(500, 10);
    vi.advanceTimersByTime(500 * 10);
    expect(sim.state.simCount).toBe(500);
    expect(sim.state.simRunning).toBe(true); // the next tick notices the target
    vi.advanceTimersByTime(10);
    expect(sim.state.simRunning).toBe(false);
    vi.advanceTimersByTime(1000);
    expect(sim.state.simCount).toBe(500);
    expect(sim.session.state.tour).toBe(503);
    expect(sim.session.state.history[0]).toBe(sim.state.simLastNumber);
    expect(session.state.tour).toBe(before.tour);
    expect(session.state.capitalCurrent).toBe(before.capital);
    expect(session.state.history).toEqual([2, 21, 4]);
    expect(JSON.stringify(session.persistence.readLocalRecord())).toBe(live);
    expect(env.storage.getItem('halvex_state')).toBe(stored);
    expect(sim.figures().resultText).toMatch(
      /^Simulation terminée : 500 spins simulés, profit [+-]\d+,\d\d €\. Votre session réelle n’a pas changé\.$/
    );
  });

  it.each([
    {
      name: 'the session pauses',
      act: (s: LiveSession) => s.simulation.session.update((st) => void (st.paused = true)),
      extraTick: true
    },
    {
      name: 'the stop button',
      act: (s: LiveSession) => s.simulation.stopSimulation(),
      extraTick: false
    },
    {
      name: 'the panel closes',
      act: (s: LiveSession) => s.simulation.closePanel(),
      extraTick: false
    }
  ])('stops when $name', ({ act, extraTick }) => {
    const { session } = liveSession();
    const sim = session.simulation;
    sim.startSimulation(500, 100);
    vi.advanceTimersByTime(100 * 5);
    expect(sim.state.simCount).toBe(5);
    act(session);
    if (extraTick) {
      expect(sim.state.simRunning).toBe(true);
      vi.advanceTimersByTime(100);
    }
    expect(sim.state.simRunning).toBe(false);
    vi.advanceTimersByTime(100 * 20);
    expect(sim.state.simCount).toBe(5);
    expect(sim.session.state.tour).toBe(5);
    expect(session.state.tour).toBe(0);
  });

  it('ends at the tick after a stop gain paused the session', () => {
    const { session } = liveSession();
    session.update((s) => void (s.stopGain = 1));
    const sim = session.simulation;
    sim.startSimulation(500, 10);
    vi.advanceTimersByTime(500 * 10 + 10);
    expect(sim.session.state.paused).toBe(true);
    expect(session.state.paused).toBe(false);
    expect(sim.state.simRunning).toBe(false);
    expect(sim.state.simCount).toBeLessThan(500);
    // Nothing was entered after the pause.
    expect(sim.session.state.tour).toBe(sim.state.simCount);
    expect(sim.figures().resultText).toContain('(arrêtée par une limite de la session)');
  });

  it('keeps ticking when a subscriber throws', () => {
    const { env, session } = liveSession();
    const sim = session.simulation;
    sim.subscribe((s) => {
      if (s.simCount === 3) throw new Error('render failed');
    });
    sim.startSimulation(500, 100);
    vi.advanceTimersByTime(100 * 6);
    expect(sim.state.simCount).toBe(6);
    expect(env.lines.some((l) => l.startsWith('[SIM] Erreur'))).toBe(true);
    sim.stopSimulation();
  });

  it('counts a spin the busy handler drops', () => {
    const { session } = liveSession();
    const sim = session.simulation;
    sim.startSimulation(500, 100);
    vi.advanceTimersByTime(100);
    sim.session.state.isProcessingSpin = true;
    vi.advanceTimersByTime(100);
    sim.session.state.isProcessingSpin = false;
    expect(sim.state.simCount).toBe(2);
    expect(sim.session.state.tour).toBe(1);
    sim.stopSimulation();
  });

  it('keeps the panel settings while running and takes them again when idle', () => {
    const { session } = liveSession();
    const sim = session.simulation;
    sim.setTarget(2000);
    sim.setIntervalMs(250);
    expect(sim.state).toMatchObject({ simTarget: 2000, simIntervalMs: 250 });
    sim.setTarget(1234); // not one of the offered counts
    expect(sim.state.simTarget).toBe(2000);
    sim.startSimulation(sim.state.simTarget, sim.state.simIntervalMs);
    sim.setBiasedDealer(false);
    sim.setIntervalMs(10);
    expect(sim.state).toMatchObject({ simBiasedDealer: true, simIntervalMs: 250 });
    sim.stopSimulation();
  });
});

describe('refresh pacing at 10 ms per spin', () => {
  it('runs the native refresh at most once a second and the statistics only once the run has paused', async () => {
    const { env, session } = liveSession();
    const sim = session.simulation;
    sim.startSimulation(500, 10);
    const calls = (cmd: string) => env.calls.filter((c) => c.cmd === cmd).length;
    await vi.advanceTimersByTimeAsync(3000);
    expect(sim.state.simCount).toBe(300);
    // One heatmap call per started second at most (the first from 10 spins on).
    expect(calls('get_distance_heatmap')).toBeGreaterThan(0);
    expect(calls('get_distance_heatmap')).toBeLessThanOrEqual(3);
    // Every spin postpones the statistics refresh by another 100 ms.
    expect(calls('calculate_all_stats')).toBe(0);
    sim.stopSimulation();
    await vi.advanceTimersByTimeAsync(99);
    expect(calls('calculate_all_stats')).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls('calculate_all_stats')).toBe(1);
  });
});

describe('pace', () => {
  /**
   * A simulation on a hand-driven clock whose spin handler costs `cost` ms:
   * returns the times at which spins were entered.
   */
  function paced(intervalMs: number, cost: number, spins: number) {
    let now = 0;
    let queue: { at: number; fn: () => void; id: number }[] = [];
    let ids = 0;
    const env = testEnv();
    env.now = () => now;
    env.timers = {
      setTimeout: (fn, ms) => {
        queue.push({ at: now + Math.max(0, ms), fn, id: ++ids });
        return ids;
      },
      clearTimeout: (id) => void (queue = queue.filter((t) => t.id !== id))
    };
    const entered: number[] = [];
    const state = { paused: false, methods: [], autoSniper: false, methodsRevision: 0 };
    const session = {
      state,
      update: (fn: (s: typeof state) => void) => fn(state),
      onNumber: () => {
        entered.push(now);
        now += cost;
      }
    } as unknown as Session;
    const sim = installSimulation(session, env);
    sim.startSimulation(spins, intervalMs);
    while (sim.state.simRunning && queue.length > 0) {
      queue.sort((a, b) => a.at - b.at);
      const next = queue.shift()!;
      now = Math.max(now, next.at);
      next.fn();
    }
    return { entered, sim };
  }

  it('keeps the requested pace when a spin takes less than the interval', () => {
    const { entered, sim } = paced(10, 6, 100);
    expect(entered).toHaveLength(100);
    // On the intended timeline: start + 10, + 20, ... (not 16 ms apart).
    expect(entered).toEqual(Array.from({ length: 100 }, (_, i) => 10 * (i + 1)));
    expect(sim.state.simAchievedMs).toBe(10);
    expect(sim.figures().paceText).toBeNull();
  });

  it('shows the achieved pace when a spin takes longer than the interval, without bursts', () => {
    const { entered, sim } = paced(10, 25, 40);
    const gaps = entered.slice(1).map((t, i) => t - entered[i]);
    expect(new Set(gaps)).toEqual(new Set([25]));
    expect(sim.state.simAchievedMs).toBe(25);
    expect(sim.figures().paceText).toBe('Rythme réel : 25 ms/spin (demandé : 10 ms)');
  });
});

describe('running figures', () => {
  it.each([
    {
      name: 'before any spin',
      count: 0,
      target: 500,
      s: { capitalCurrent: 300, currentSessionProfit: 0, hits: [0], tour: 0 },
      want: {
        progressText: '0/500',
        progressPct: 0,
        capitalText: '300 €',
        profitText: '+0,00 €',
        winRateText: '0%'
      }
    },
    {
      name: 'mid-run with hits over several methods',
      count: 250,
      target: 1000,
      s: { capitalCurrent: 287.5, currentSessionProfit: -12.5, hits: [20, 7], tour: 200 },
      want: {
        progressText: '250/1000',
        progressPct: 25,
        capitalText: '288 €',
        profitText: '-12,50 €',
        winRateText: '14%'
      }
    }
  ])('$name', ({ count, target, s, want }) => {
    const sim = { ...defaultSimulationState(), simCount: count, simTarget: target };
    const methods = s.hits.map((hits) => ({ hits }));
    expect(
      simulationFigures(sim, { ...s, methods } as unknown as Parameters<
        typeof simulationFigures
      >[1])
    ).toMatchObject(want);
  });
});

describe('stress test', () => {
  const logger = () => {
    const lines: string[] = [];
    return { lines, log: (...a: unknown[]) => void lines.push(a.join(' ')) };
  };

  it('returns and logs its record; the hook uses the defaults and uninstalls', () => {
    const log = logger();
    const clock = script(1000, 1012.5);
    const target: { __stressTestBayesian?: StressTestHook } = {};
    const uninstall = installStressTestHook(target, { random: () => 0, now: clock, logger: log });
    const r = target.__stressTestBayesian!();
    // Every draw is below 0.15: 50000 hits.
    expect(r).toMatchObject({ errors: 0, alpha: 50001, beta: 2, elapsed: 12.5 });
    expect(r.edgeProbability).toBe(1);
    expect(log.lines).toEqual([
      '[STRESS TEST] 50000 spins, 15% WR, 12.50ms, 0 errors, alpha=50001, beta=2, EP=1.000000'
    ]);
    uninstall();
    expect(target.__stressTestBayesian).toBeUndefined();
  });

  it('splits hits and misses by the win rate', () => {
    const log = logger();
    // 0.1 is a hit at 0.15 and 0.2 a miss: 3 hits, 2 misses
    const r = stressTestBayesian(5, 0.15, {
      random: script(0.1, 0.2, 0.1, 0.2, 0.1),
      now: () => 0,
      logger: log
    });
    expect(r).toMatchObject({ alpha: 4, beta: 4, errors: 0 });
    expect(r.edgeProbability).toBeCloseTo(edgeProbability(4, 4, 0.189), 12);
    expect(log.lines[0]).toMatch(
      /^\[STRESS TEST\] 5 spins, 15% WR, 0\.00ms, 0 errors, alpha=4, beta=4, EP=0\.\d{6}$/
    );
  });

  it.each([
    { spins: -1, winRate: 0.15 },
    { spins: 2.5, winRate: 0.15 },
    { spins: Number.NaN, winRate: 0.15 },
    { spins: 10, winRate: 1.5 },
    { spins: 10, winRate: Number.NaN }
  ])('rejects spins=$spins winRate=$winRate with a clear error', ({ spins, winRate }) => {
    expect(() =>
      stressTestBayesian(spins, winRate, { random: () => 0, now: () => 0, logger: logger() })
    ).toThrow(RangeError);
  });

  it.each([
    // Published normal quantiles: Φ(1.96) = 0.975, Φ(1.645) ≈ 0.95, Φ(0) = 0.5
    { z: 1.959964, p: 0.975 },
    { z: -1.959964, p: 0.025 },
    { z: 1.644854, p: 0.95 },
    { z: 0, p: 0.5 },
    { z: 3.090232, p: 0.999 }
  ])('Φ($z) = $p', ({ z, p }) => {
    expect(Math.abs(normalCdf(z) - p)).toBeLessThan(2e-7);
  });

  it.each([
    { name: 'mean at the expected rate', a: 1, b: 1, e: 0.5, want: 0.5 },
    { name: 'no spread above the expected rate', a: 3, b: 0, e: 0.189, want: 1 },
    { name: 'no spread below the expected rate', a: 0, b: 3, e: 0.189, want: 0 }
  ])('edge probability: $name', ({ a, b, e, want }) => {
    expect(edgeProbability(a, b, e)).toBeCloseTo(want, 9);
  });
});
