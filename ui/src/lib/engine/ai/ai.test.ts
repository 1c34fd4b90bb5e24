import { describe, expect, it } from 'vitest';
import { numberAt, wheelPosition } from '$lib/wheel';
import {
  AI_BASE_WEIGHTS,
  AI_WEIGHT_KEYS,
  createAiState,
  createAiStrategy,
  hotRanking,
  hotSectorWindow,
  learnAiWeights,
  nextAiCount,
  readAiSpin,
  recordAiOutcome,
  resetAiWeights,
  runAiGeneration,
  type AiInputs,
  type AiState
} from './ai';
import { wheelWindow } from '../methods/catalogue';
import { createLocalTrackers } from '../methods/trackers';

function inputs(history: number[], extra: Partial<AiInputs> = {}): AiInputs {
  return {
    history,
    playZero: true,
    aiLearningEnabled: false,
    analysisCache: { markov: null, signature: null },
    ...createLocalTrackers(),
    ...extra
  };
}

function recorder() {
  const lines: string[] = [];
  return { lines, logger: { log: (...a: unknown[]) => void lines.push(a.map(String).join(' ')) } };
}

/** A fixed pseudo-random history (newest first) for the checks that need a long one. */
function longHistory(n: number, seed = 7): number[] {
  let x = seed;
  return Array.from({ length: n }, () => {
    x = (x * 1103515245 + 12345) % 2147483648;
    return x % 37;
  });
}

const reasonsOf = (run: ReturnType<typeof runAiGeneration>) =>
  new Set([...run.votes.values()].flatMap((v) => v.reasons));

describe('AI generation result', () => {
  it.each([
    { playZero: true, count: 17, first: 0 },
    { playZero: false, count: 17, first: 17 }
  ])('playZero $playZero puts $first first', ({ playZero, count, first }) => {
    const ai = createAiState();
    ai.numberCount = count;
    const run = runAiGeneration(inputs([17], { playZero }), ai);
    expect(run.numbers[0]).toBe(first);
    expect(run.numbers).toHaveLength(count);
    expect(new Set(run.numbers).size).toBe(count);
  });

  it('fills from around the middle of the hot sector when fewer numbers scored', () => {
    // One spin: the repetition, its six neighbours and the zero window vote, all
    // inside "Diamant Zéro": 13 numbers scored for 17 places.
    const ai = createAiState();
    ai.numberCount = 17;
    const run = runAiGeneration(inputs([17]), ai);
    expect(run.votes.size).toBe(13);
    expect(new Set(run.numbers.slice(0, 13))).toEqual(new Set(wheelWindow(0)));
    // Middle of the window is position 6: then +7, −7, +8, −8.
    expect(run.numbers.slice(13)).toEqual([6 + 7, 6 - 7, 6 + 8, 6 - 8].map(numberAt));
  });

  it('gives no numbers for an empty history', () => {
    expect(runAiGeneration(inputs([]), createAiState()).numbers).toEqual([]);
  });

  it('ranks by distinct reasons, then points, then the lower number', () => {
    const history = longHistory(60);
    const ai = createAiState();
    ai.numberCount = 24;
    const run = runAiGeneration(inputs(history, { playZero: false }), ai);
    const key = (n: number) => {
      const v = run.votes.get(n)!;
      return [new Set(v.reasons).size, v.points, -n];
    };
    for (let i = 1; i < run.numbers.length; i++) {
      const [ca, pa, na] = key(run.numbers[i - 1]);
      const [cb, pb, nb] = key(run.numbers[i]);
      expect(ca > cb || (ca === cb && (pa > pb || (pa === pb && na > nb)))).toBe(true);
    }
  });

  it('logs the convergences and the quality line', () => {
    const { lines, logger } = recorder();
    runAiGeneration(inputs([17]), createAiState(), logger);
    expect(lines).toContain(
      '[Quillet V4] 🎯 Convergences: 17(REP+SEC), 25(V1+SEC), 34(V1+SEC), 2(V2+SEC), 6(V2+SEC)'
    );
    expect(lines).toContain('[Quillet V5] 13 nums | ⚖️BAL | Qualité: ⚠️ Faible (2)');
  });
});

describe('AI reasons by history length', () => {
  // Repeated numbers in one block of the wheel: HOT3/HOT6 and MOM vote from 10 spins.
  const nine = [5, 5, 24, 5, 24, 16, 1, 24, 5];

  it('below 10 spins the hot sector is "Diamant Zéro" and HOT3, HOT6, MOM do not vote', () => {
    const { lines, logger } = recorder();
    expect(hotSectorWindow(nine, logger)).toEqual(wheelWindow(0));
    expect(lines).toEqual([]);
    const reasons = reasonsOf(runAiGeneration(inputs(nine), createAiState()));
    for (const r of ['HOT3', 'HOT6', 'MOM']) expect(reasons.has(r)).toBe(false);
  });

  it('from 10 spins they vote and the hot sector follows the spins', () => {
    const ten = [5, ...nine];
    const reasons = reasonsOf(runAiGeneration(inputs(ten), createAiState()));
    for (const r of ['HOT3', 'HOT6', 'MOM']) expect(reasons.has(r)).toBe(true);
    const { lines, logger } = recorder();
    expect(hotSectorWindow(Array(10).fill(5), logger)).toEqual(wheelWindow(7));
    expect(lines).toEqual(['[SECTEUR CHAUD] Meilleur: 25-5 score: 5.50']);
  });

  it('equal weighted frequencies tie exactly and go to the lower number', () => {
    // 5 at indexes 12 and 19, 30 at 13 and 18: both weigh 49/20. Added in floating
    // point the first sum comes out one unit lower in the last place.
    const history = [7, 7, 11, 11, 1, 2, 3, 4, 6, 8, 9, 10, 5, 30, 12, 13, 14, 15, 30, 5];
    const ranking = hotRanking(history);
    expect(ranking.slice(0, 4)).toEqual([
      [7, 79],
      [11, 75],
      [5, 49],
      [30, 49]
    ]);
    // Third place is the last of HOT3.
    const votes = runAiGeneration(inputs(history), createAiState()).votes;
    expect(votes.get(5)?.reasons).toContain('HOT3');
    expect(votes.get(30)?.reasons).toContain('HOT6');
    expect(votes.get(30)?.reasons).not.toContain('HOT3');
  });

  it('a weighted count of exactly 3 does not raise the quality', () => {
    // 13 spins: 9 at indexes 1 and 12 weighs (25 + 14)/13 = 3 exactly (3.0000000000000004
    // in floating point). Replacing the second 9 changes nothing but that count.
    const quality = (history: number[]) =>
      runAiGeneration(inputs(history), createAiState()).quality;
    const exact = [17, 9, 1, 2, 3, 4, 6, 8, 10, 12, 13, 14, 9];
    const below = [...exact.slice(0, 12), 33];
    expect(quality(exact)).toBe(quality(below));
  });

  it('a number absent from 50 spins or more gets the dormant points', () => {
    const history = Array.from({ length: 60 }, (_, i) => (i % 30) + 1); // 0 and 31..36 absent
    const run = runAiGeneration(inputs(history), createAiState());
    const dorm = [...run.votes.entries()]
      .filter(([, v]) => v.reasons.includes('DORM'))
      .map(([n]) => n);
    expect(dorm.sort((a, b) => a - b)).toEqual([0, 31, 32]);
  });

  it('a number well above its share gets the bias vote from 50 spins', () => {
    const history = [...Array(10).fill(7), ...longHistory(40)];
    const run = runAiGeneration(inputs(history), createAiState());
    expect(run.votes.get(7)!.reasons).toContain('BIAS');
    expect(
      runAiGeneration(inputs(history.slice(0, 49)), createAiState()).votes.get(7)!.reasons
    ).not.toContain('BIAS');
  });

  it('reads the cached native predictions above their thresholds', () => {
    const { lines, logger } = recorder();
    const run = runAiGeneration(
      inputs([17, 4, 30], {
        analysisCache: {
          signature: {
            predictions: [9, 22],
            avg_distance: -3.25,
            std_dev: 2.5,
            consistency: 72,
            distance_history: [],
            predicted_distance_range: [-5, -1]
          },
          markov: {
            predictions: [{ number: 11, probability: 0.2, count: 4 }],
            total_transitions: 40,
            last_number_transitions: 8,
            confidence: 60
          }
        }
      }),
      createAiState(),
      logger
    );
    expect(run.votes.get(9)).toMatchObject({ points: 12, reasons: ['SIG'] });
    expect(run.votes.get(22)).toMatchObject({ points: 11.5, reasons: ['SIG'] });
    expect(run.votes.get(11)!.points).toBeCloseTo(0.2 * 15 + 0.6 * 5);
    expect(lines).toContain(
      '[Quillet NATIVE] 🎯 Signature: 9, 22 | dist -3.2 ±2.5 | consistance 72%'
    );
    expect(lines).toContain('[Quillet NATIVE] 🔗 Markov: 11 (20.0%)');
    // 2 (REP) + 3 (ZONE) + 3 (SIG) + 2 (MKV)
    expect(run.quality).toBe(10);
  });

  it('the predictive zone centres on the tracker average from the newest spin', () => {
    const trackers = createLocalTrackers();
    Object.assign(trackers.signatureTracker, {
      fastDistances: [5, 5, 5, 5],
      fastAvg: 5,
      fastStd: 0
    });
    const run = runAiGeneration(inputs([17], trackers), createAiState());
    const centre = numberAt(wheelPosition(17) + 5);
    expect(run.votes.get(centre)!.reasons).toContain('PRED');
    expect(run.votes.get(centre)!.points).toBe(14);
    expect(run.quality).toBe(2 + 8);
  });
});

describe('AI learning', () => {
  function withGeneration(): AiState {
    const ai = createAiState();
    ai.lastGeneration = {
      numbers: [5, 7],
      reasons: { 5: ['REP', 'SEC', 'SIG'], 7: ['SEC', 'V1'] }
    };
    return ai;
  }

  it('a hit rewards the reasons of the winning number only', () => {
    const ai = withGeneration();
    learnAiWeights(ai, 5, true);
    expect(ai.weights.REP).toEqual({ base: 10, current: 10 * 1.12, hits: 1, ema: 0.15 });
    expect(ai.weights.SEC.hits).toBe(1);
    expect(ai.weights.V1).toEqual({ base: 6, current: 6, hits: 0, ema: 0 });
  });

  it('a miss feeds -0.3 once into every reason behind the generation, hits unchanged', () => {
    const ai = withGeneration();
    const { lines, logger } = recorder();
    learnAiWeights(ai, 9, true, logger);
    for (const key of ['REP', 'SEC', 'V1'] as const) {
      expect(ai.weights[key].ema).toBeCloseTo(-0.045);
      expect(ai.weights[key].current).toBeCloseTo(AI_BASE_WEIGHTS[key] * (1 - 0.045 * 0.6));
      expect(ai.weights[key].hits).toBe(0);
    }
    expect(ai.weights.HOT3.current).toBe(8);
    expect(lines).toHaveLength(1);
    expect(lines[0]).toMatch(/^\[LEARNING\] EMA Weights: REP:9\.73\(ema:-0\.04\) \| V1:5\.84/);
  });

  it('weights stay within 0.4 and 1.8 times their base', () => {
    const ai = withGeneration();
    for (let i = 0; i < 200; i++) learnAiWeights(ai, 5, true);
    expect(ai.weights.REP.current).toBeCloseTo(18);
    for (let i = 0; i < 200; i++) learnAiWeights(ai, 9, true);
    expect(ai.weights.REP.current).toBeGreaterThanOrEqual(4);
    expect(ai.weights.REP.current).toBeLessThan(10);
  });

  it('does nothing with learning off or without a generation', () => {
    const ai = withGeneration();
    learnAiWeights(ai, 5, false);
    const fresh = createAiState();
    learnAiWeights(fresh, 5, true);
    expect(ai.weights).toEqual(createAiState().weights);
    expect(fresh.weights).toEqual(createAiState().weights);
  });

  it('a generation with learning off leaves the last one made with learning on', () => {
    const ai = createAiState();
    runAiGeneration(inputs([17], { aiLearningEnabled: true }), ai);
    const learned = structuredClone(ai.lastGeneration);
    expect(learned.numbers).toHaveLength(13);
    expect(learned.reasons[17]).toEqual(['REP', 'SEC']);
    runAiGeneration(inputs([30, 8, 23]), ai);
    expect(ai.lastGeneration).toEqual(learned);
    learnAiWeights(ai, 17, true);
    expect(ai.weights.REP.hits).toBe(1);
  });

  it('learned weights vote only while learning is on; reset brings them back', () => {
    const ai = createAiState();
    ai.weights.REP.current = 15;
    expect(runAiGeneration(inputs([17]), ai).votes.get(17)!.points).toBe(10 + 4 - 0.2 * 8);
    expect(
      runAiGeneration(inputs([17], { aiLearningEnabled: true }), ai).votes.get(17)!.points
    ).toBe(15 + 4 - 0.2 * 8);
    const { lines, logger } = recorder();
    resetAiWeights(ai, logger);
    for (const k of AI_WEIGHT_KEYS) expect(ai.weights[k].current).toBe(AI_BASE_WEIGHTS[k]);
    expect(lines).toEqual(['[LEARNING] Weights reset to defaults']);
  });
});

describe('AI strategy mode', () => {
  it('reads a spin against the spins before it', () => {
    expect(readAiSpin([3, 9, 3, 1], 3)).toEqual({ hot: true, dormant: false });
    expect(readAiSpin([3, 9, 1], 3)).toEqual({ hot: false, dormant: false });
    expect(readAiSpin([...Array(40).fill(1), 3], 3)).toEqual({ hot: false, dormant: true });
    expect(readAiSpin([...Array(20).fill(1), 3, 3], 3)).toEqual({ hot: false, dormant: false });
  });

  it.each([
    { wins: [{ hot: true, dormant: false }], mode: 'hot' },
    { wins: [], mode: 'hot' },
    { wins: [{ hot: false, dormant: true }], mode: 'dormant' },
    {
      wins: [
        { hot: true, dormant: false },
        { hot: false, dormant: true }
      ],
      mode: 'hot'
    }
  ])('three losses after $wins.length wins switch to $mode', ({ wins, mode }) => {
    const st = createAiStrategy();
    for (const w of wins) recordAiOutcome(st, true, w);
    recordAiOutcome(st, false, { hot: false, dormant: false });
    recordAiOutcome(st, false, { hot: false, dormant: false });
    expect(st.mode).toBe('balanced');
    recordAiOutcome(st, false, { hot: false, dormant: false });
    expect(st.mode).toBe(mode);
  });

  it('three wins in a row bring it back to balanced', () => {
    const st = createAiStrategy();
    const none = { hot: false, dormant: false };
    for (let i = 0; i < 3; i++) recordAiOutcome(st, false, none);
    expect(st.mode).toBe('hot');
    recordAiOutcome(st, true, none);
    recordAiOutcome(st, true, none);
    recordAiOutcome(st, false, none);
    recordAiOutcome(st, true, none);
    recordAiOutcome(st, true, none);
    expect(st.mode).toBe('hot');
    recordAiOutcome(st, true, none);
    expect(st.mode).toBe('balanced');
  });
});

it('count button cycles 13, 17, 24', () => {
  expect([13, 17, 24, 5].map(nextAiCount)).toEqual([17, 24, 13, 13]);
});
