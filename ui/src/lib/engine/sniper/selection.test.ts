import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../../session/env';
import { numberAt, wheelPosition } from '../../wheel';
import { EdgeMonitors } from './monitors';
import {
  clusterSignal,
  momentumSignal,
  neighboursSignal,
  optimalCount,
  repeatSignal,
  runSniperSelection,
  sectorFromWeights,
  updatePositionHeat,
  type SelectionInputs,
  type SignatureTrackerView,
  type SniperTrackers
} from './selection';
import { createSniperState, MEMORY_KEY, type SniperState } from './state';
import { THOMPSON_CATEGORIES } from './thompson';

function logger() {
  const lines: string[] = [];
  return { lines, log: (...a: unknown[]) => void lines.push(a.join(' ')), warn() {}, error() {} };
}

const SIGNALS = ['repeat', 'sector', 'momentum', 'neighbors', 'hotzones'] as const;

interface Setup {
  history: number[];
  state?: SniperState;
  monitors?: EdgeMonitors;
  /** Validator names switched off for this run. */
  off?: readonly string[];
  inputs?: Partial<SelectionInputs>;
  trackers?: Partial<Omit<SniperTrackers, 'signature'>> & {
    signature?: Partial<SignatureTrackerView>;
  };
  /** Thompson weight of every category (normalised weights of 0.2 give boost factors of 1.6). */
  weight?: number;
}

function emptySignature(): SignatureTrackerView {
  return {
    distances: [],
    fastDistances: [],
    fastAvg: 0,
    fastStd: 0,
    avgDistance: 0,
    stdDev: 0,
    consistency: 0,
    predictedNumbers: []
  };
}

/** One selection run with fixed Thompson weights; returns the result with what it touched. */
function select(setup: Setup) {
  const log = logger();
  const storage = memoryStorage();
  const state = setup.state ?? createSniperState();
  const monitors = setup.monitors ?? new EdgeMonitors(log);
  for (const name of setup.off ?? []) {
    const entry = monitors.validator.signals[name as (typeof SIGNALS)[number]];
    entry.disabledUntil = 1e9;
  }
  const w = setup.weight ?? 0.2;
  monitors.thompson.sampleWeights = () =>
    Object.fromEntries(THOMPSON_CATEGORIES.map((c) => [c, w])) as never;
  const trackers: SniperTrackers | null = setup.trackers
    ? {
        sequenceTopNext: () => [],
        markovTopNext: () => [],
        totalTransitions: 0,
        ...setup.trackers,
        signature: { ...emptySignature(), ...setup.trackers.signature }
      }
    : null;
  const result = runSniperSelection(
    state,
    {
      history: setup.history,
      paused: false,
      tour: setup.history.length,
      capitalCurrent: 300,
      capitalOrigin: 300,
      cache: { markov: null, signature: null, bias: null },
      trackers,
      ...setup.inputs
    },
    { monitors, random: () => 0.5, logger: log, storage }
  );
  return { result, state, monitors, log, storage };
}

describe('signals', () => {
  it.each([
    {
      name: 'equal counts: the first to reach the count from the newest',
      history: [4, 9, 9, 4, 1, 2],
      want: 9
    },
    { name: 'higher count wins', history: [4, 9, 4, 9, 4, 2], want: 4 },
    { name: 'none among 6 and fewer than 15 spins', history: [1, 2, 3, 4, 5, 6, 1, 1], want: null },
    {
      name: 'fallback over 15 spins needs 3 appearances',
      history: [1, 2, 3, 4, 5, 6, 7, 7, 8, 7, 10, 11, 12, 13, 14],
      want: 7
    }
  ])('repeat: $name', ({ history, want }) => {
    expect(repeatSignal(history).candidate).toBe(want);
  });

  it('sector: Tiers = Orphelins > Voisins boosts Voisins while z uses the Tiers base rate', () => {
    const s = sectorFromWeights({ voisins: 2, tiers: 6, orphelins: 6 }, 15);
    const b = 12 / 37;
    expect(s.boosted).toBe('voisins');
    expect(s.z).toBeCloseTo((6 - 15 * b) / Math.sqrt(15 * b * (1 - b)), 12);
    expect(sectorFromWeights({ voisins: 2, tiers: 6, orphelins: 5 }, 15).boosted).toBe('tiers');
    expect(sectorFromWeights({ voisins: 2, tiers: 5, orphelins: 6 }, 15).boosted).toBe('orphelins');
  });

  it('momentum counts a zero step as −1; neighbours counts distances up to 5', () => {
    // Newest first: each spin one pocket clockwise from the one before.
    const cw = Array.from({ length: 11 }, (_, i) => numberAt(10 - i));
    expect(momentumSignal(cw)).toMatchObject({ on: true, direction: 1 });
    expect(momentumSignal(cw).strength).toBeCloseTo(Math.sqrt(10), 12);
    expect(momentumSignal([7, 7, 7])).toEqual({
      on: true,
      direction: -1,
      strength: 2 / Math.sqrt(2)
    });
    const near = neighboursSignal(cw);
    const p = 5 / 18;
    expect(near.z).toBeCloseTo((10 - 10 * p) / Math.sqrt(10 * p * (1 - p)), 12);
  });

  it('position heat decays, then smooths over ±2 positions; equal heat gives the lower position first', () => {
    const hits = new Array(37).fill(0);
    const hot = updatePositionHeat(hits, 10);
    expect(hits[10]).toBe(1);
    // Smoothed: 1 at 10, 0.6 at 9 and 11, 0.3 at 8 and 12, then zeros from position 0 up.
    expect(hot.numbers).toEqual([10, 9, 11, 8, 12, 0, 1].map(numberAt));
    updatePositionHeat(hits, 20);
    expect(hits[10]).toBeCloseTo(0.95, 12);
  });

  it('cluster: the first centre with the highest count, 11 numbers around it, logged', () => {
    // Positions 0..3 lie within 6 of every centre from 34 to 3; scanning from 0, centre 0 comes first.
    const around = [0, 1, 2, 3, 20, 15].map(numberAt);
    const c = clusterSignal(around);
    expect(c.on).toBe(true);
    expect([c.centre, c.count]).toEqual([0, 4]);
    expect(c.numbers).toEqual([-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5].map(numberAt));
    expect(clusterSignal(around.slice(0, 5)).on).toBe(false); // fewer than 6 spins
    const { log } = select({ history: around, off: SIGNALS });
    expect(log.lines).toContain(
      '[SNIPER v13.0] 🎯 CLUSTER détecté: 4/6 spins dans secteur centré sur 0 (positions ±6)'
    );
  });
});

describe('scores and mode', () => {
  it('a newest 0 earns no recency points itself, its wheel neighbours still score', () => {
    const { result } = select({ history: [0, 10, 20], off: SIGNALS });
    expect(result.scores[0]).toBe(0);
    // d = 1 from the newest: max(1, 3 − 0 − 1) = 2, plus 1 for the two wheel neighbours of p.
    expect(result.scores[32]).toBe(3);
    expect(result.scores[26]).toBe(3);
    expect(result.scores[15]).toBe(1);
    expect(result.scores[10]).toBe(2);
    expect(result.scores[20]).toBe(1);
  });

  it('with no active signal and a signature list the mode is "signature", even after the predictive zone', () => {
    const { result, log } = select({
      history: [10, 20, 30],
      off: SIGNALS,
      trackers: {
        signature: {
          fastDistances: [3, 4, 3, 4],
          fastAvg: 3.5,
          fastStd: 0.5,
          predictedNumbers: [5, 24, 16]
        }
      }
    });
    expect(log.lines.some((l) => l.startsWith('[SNIPER v13.2] 🎯 PREDICTIVE: pos '))).toBe(true);
    expect(result.activeSignals).toEqual([]);
    expect(result.mode).toBe('signature');
    expect(log.lines).toContain('[SNIPER v13.0] Mode dominant: SIGNATURE | Signaux: 0');
    // rank 0 gets round(5 × F_SIGNATURE × 1) = round(5 × 1.6) = 8 on top of its other points.
    expect(log.lines.find((l) => l.includes('SIGNATURE ALWAYS-ON'))).toContain('[LOCAL] 5, 24, 16');
  });

  it('a signature spread above 7 switches the predictive zone off and says so', () => {
    const { log, result } = select({
      history: [10, 20, 30],
      off: SIGNALS,
      trackers: { signature: { distances: new Array(10).fill(1), avgDistance: 2, stdDev: 7.5 } }
    });
    expect(log.lines).toContain(
      '[SNIPER v13.2] ⏸️ PREDICTIVE OFF: std=7.5 > 7 (bruit, pas de signature réelle)'
    );
    expect(result.mode).toBe('mixed');
  });

  it('the predictive zone centres on the newest position plus the average distance', () => {
    const w = wheelPosition(10);
    const plain = select({ history: [10, 20, 30], off: SIGNALS, trackers: {} }).result;
    const { result } = select({
      history: [10, 20, 30],
      off: SIGNALS,
      trackers: { signature: { distances: new Array(10).fill(4), avgDistance: 4, stdDev: 2 } }
    });
    // σ = 2: radius max(2, min(4, ceil(1.2))) = 2, boost round(12 − 2) = 10, 2 less per step.
    const added = [0, 1, 2, 3, 4, 5, 6, 7].map(
      (k) => result.scores[numberAt(w + k)] - plain.scores[numberAt(w + k)]
    );
    expect(added).toEqual([0, 0, 6, 8, 10, 8, 6, 0]);
    expect(result.mode).toBe('predictive');
  });

  it('native boosts add to the confidence by at most 5, capped at 95', () => {
    const { result } = select({
      history: [10, 20, 30],
      off: SIGNALS,
      inputs: {
        cache: {
          signature: { predictions: [1, 2, 3], consistency: 60 } as never,
          markov: {
            predictions: [
              { number: 4, probability: 0.05, count: 3 },
              { number: 27, probability: 0.02, count: 1 }
            ],
            confidence: 50
          } as never,
          bias: null
        }
      }
    });
    // Without signals: x = 0 → 20 + 75 / 2 = 57.5 → 58; extra = 3 + 2 → +5.
    expect(result.confidence).toBe(63);
    // Native signature rank 0: ceil(60 / 15) − 0 = 4 (after its always-on share); Markov 0.02 is skipped.
    expect(result.scores[27]).toBe(0);
    expect(result.scores[4]).toBe(Math.ceil(50 / 15));
  });
});

describe('confidence, count and pick', () => {
  it('a malus lifts a confidence under 30 to 30', () => {
    const monitors = new EdgeMonitors(logger());
    monitors.malus.entries.PATTERN.multiplier = 0.75;
    const state = createSniperState();
    state.sessionStopped = true;
    state.sniperStreak.losses = 6;
    state.coldStreak = 8;
    const { result, log } = select({ history: [10, 20, 30], off: SIGNALS, state, monitors });
    // x = −0.8 − 0.3 − 0.3 → round(20 + 75 σ(−1.4)) = 35, × 0.75 → 26 → 30.
    expect(result.mode).toBe('mixed');
    expect(result.confidence).toBe(30);
    expect(log.lines).toContain('[MALUS] PATTERN x0.75: conf 35% -> 30%');
  });

  it.each([
    { name: 'no edge', alpha: 2, beta: 2, target: 11 },
    { name: 'edge', alpha: 60, beta: 40, target: 7 }
  ])(
    'capital under 30 %: still at least the floor ($name → $target)',
    ({ alpha, beta, target }) => {
      const monitors = new EdgeMonitors(logger());
      monitors.posterior.alpha = alpha;
      monitors.posterior.beta = beta;
      const { result, log } = select({
        history: [10, 20, 30, 5, 24],
        monitors,
        inputs: { capitalCurrent: 80, capitalOrigin: 300 }
      });
      expect(result.target).toBe(target);
      expect(log.lines).toContain('[SAFETY v14.1] Capital CRITIQUE 26.7%');
      expect(log.lines.some((l) => l.startsWith('[OPTIMAL v11.0] N*='))).toBe(true);
    }
  );

  it('a pick is shorter than the target when few numbers score, never under the two neighbours', () => {
    const { result, log } = select({ history: [0, 0, 0], off: SIGNALS });
    expect(result.target).toBe(11);
    expect(result.numbers).toEqual([26, 32, 3, 15]);
    expect(log.lines).toContain('[COVERAGE v14.1] → 11 nums (29.7% hit rate)');
  });

  it('numbers scoring 3 or more come first, then the next ranked ones fill up to the target', () => {
    const { result } = select({ history: [0, 10, 20], off: SIGNALS });
    const ranked = result.scores.map((_, n) => n).filter((n) => result.scores[n] > 0);
    expect(result.numbers.slice(0, 2)).toEqual([26, 32]);
    expect(result.numbers).toHaveLength(Math.min(11, ranked.length));
    expect(result.numbers.slice(2).every((n) => result.scores[n] < 3 && result.scores[n] > 0)).toBe(
      true
    );
  });

  it.each([
    {
      name: 'random posterior: no edge, N* = 5, P for 5 numbers',
      rate: (n: number) => n / 37,
      want: { nStar: 5, hasEdge: false, p: 5 / 37, growth: 0 }
    },
    {
      name: 'strong posterior: the count with the largest growth',
      rate: (n: number) => Math.min(0.95, (0.6 * n) / 7),
      want: { nStar: 12, hasEdge: true }
    }
  ])('count search: $name', ({ rate, want }) => {
    const r = optimalCount(rate);
    expect(r).toMatchObject(want);
    if (r.hasEdge) {
      const p = Math.min(rate(12), 18 / 37);
      const g = Math.min(Math.max(0, (36 * p - 1) / 35) / 12, 0.02);
      expect(r.growth).toBeCloseTo(p * Math.log(1 + 24 * g) + (1 - p) * Math.log(1 - 12 * g), 12);
    }
  });

  it('calibrated confidence replaces the heuristic one from 30 updates', () => {
    const monitors = new EdgeMonitors(logger());
    monitors.calibrator.totalUpdates = 30;
    monitors.calibrator.bias = 0;
    const { result, log } = select({ history: [10, 20, 30], off: SIGNALS, monitors });
    expect(result.confidence).toBe(50);
    expect(log.lines.some((l) => l.startsWith('[CALIBRATED v11.0] P(hit)=0.500 (30 updates'))).toBe(
      true
    );
  });
});

describe('learning from the previous prediction', () => {
  it('counts follow patterns on every run with 2 spins, also when paused or without a prediction', () => {
    const state = createSniperState();
    select({ history: [7, 3, 9], state, inputs: { paused: true } });
    expect(state.followPatterns).toEqual({ '3': { '7': 1 } });
    expect(state.sessionWins + state.sessionLosses).toBe(0);
    state.lastPredictions = [7];
    state.sniperMode = 'sector';
    select({ history: [7, 3, 9], state, inputs: { paused: true } });
    expect(state.followPatterns['3']['7']).toBe(2);
    expect(state.sessionWins + state.sessionLosses).toBe(0); // paused: no learning
  });

  it('scores the previous prediction: weights, streaks, counts by mode, recent results', () => {
    const state = createSniperState();
    state.lastPredictions = [7, 8];
    state.sniperMode = 'sector';
    const { log } = select({ history: [7, 3, 9], state });
    expect(state.modeWeights.sector).toBeCloseTo(1.5, 12);
    expect(state.sniperStreak).toEqual({ wins: 1, losses: 0 });
    expect([state.sessionWins, state.successByMode.sector, state.totalByMode.sector]).toEqual([
      1, 1, 1
    ]);
    expect(state.recentResults).toEqual(['W']);
    expect(log.lines).toContain('[AUTO] 🔥 HEAT MODE v3.0: Gain SECTOR! Lock 1 tour sur 2');
    expect(state.heatLock).toEqual({ numbers: [7, 8], tours: 1 });

    state.lastPredictions = [1];
    state.sniperMode = 'signature'; // no weight, no counts
    select({ history: [7, 3, 9], state });
    expect(state.sniperStreak).toEqual({ wins: 0, losses: 1 });
    expect(state.coldStreak).toBe(1);
    expect(state.totalByMode).not.toHaveProperty('signature');
  });

  it('raises the session limit at −15 and clears it above −8', () => {
    const state = createSniperState();
    state.sessionWins = 3; // no pattern reset
    state.sessionLosses = 17;
    state.lastPredictions = [1];
    state.sniperMode = 'mixed';
    const { log } = select({ history: [7, 3, 9], state });
    expect(state.sessionStopped).toBe(true);
    expect(log.lines).toContain('[SNIPER v9.1] 🛑 SESSION LIMIT: -15 → STOP RECOMMANDÉ');
    state.sessionWins = 10;
    state.lastPredictions = [7];
    select({ history: [7, 3, 9], state }); // 11 − 18 = −7
    expect(state.sessionStopped).toBe(false);
  });

  it('resets the learned patterns after 10 losses with fewer than 3 wins', () => {
    const state = createSniperState();
    state.sessionLosses = 9;
    state.lastPredictions = [1];
    state.sniperMode = 'repeat';
    state.modeWeights.repeat = 2.2;
    const { log } = select({ history: [7, 3, 9], state });
    expect(log.lines).toContain('[SNIPER v5.2] 🔃 PATTERN RESET: Mémoire réinitialisée');
    expect(state.modeWeights).toMatchObject({ repeat: 1.5, reverse: 1 });
    expect([state.sessionWins, state.sessionLosses]).toEqual([0, 0]);
    // The heat counted by this run's signals is on the cleared table.
    expect(state.positionHits.reduce((a, b) => a + b, 0)).toBe(1);
    expect(state.followPatterns).toEqual({});
  });

  it('saves the memory every fifth spin entered, also on a capped history; rates the dealer from 5 outcomes', () => {
    const state = createSniperState();
    state.dealerProfiles.Z0 = { wins: 1, losses: 3 };
    state.lastPredictions = [7];
    state.sniperMode = 'neighbors';
    const history = [7, 1, 2, 3, 4, 5, 6, 8, 9, 10];
    const { storage } = select({ history, state, inputs: { tour: 55 } });
    expect(JSON.parse(storage.getItem(MEMORY_KEY)!).dealerProfiles).toEqual({
      Z0: { wins: 2, losses: 3 }
    });
    expect([state.dealerWinRate, state.dealerQuality]).toEqual([40, 'good']);
    // A history held at 50 spins: tours 51 to 54 write nothing.
    const capped = Array.from({ length: 50 }, (_, i) => (i * 5) % 37);
    for (const tour of [51, 52, 53, 54]) {
      const s2 = createSniperState();
      s2.lastPredictions = [1];
      s2.sniperMode = 'mixed';
      expect(
        select({ history: capped, state: s2, inputs: { tour } }).storage.getItem(MEMORY_KEY)
      ).toBeNull();
    }
  });
});
