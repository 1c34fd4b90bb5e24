// The AI method: numbers chosen by a weighted vote of simple signals on the
// history, the local trackers and the cached native predictions. Every vote is
// a named reason; a number's convergence is the count of distinct reasons that
// named it. With learning on, the weights of the reasons behind a generation
// move with an exponential moving average of its hits and misses.
//
// Plain functions on an `AiState` the live session keeps beside its state.
import type { Logger } from '../../session/env';
import type { MarkovPredictionResult, SignaturePredictionResult } from '../../records';
import { isSpinNumber, numberAt, wheelPosition, WHEEL_ORDER } from '../../wheel';
import { fixed } from '../fixed';
import { markovTopNext, sequenceTopNext, type LocalTrackers } from '../methods/trackers';
import { finiteOrNull, isObject } from '$lib/guards';

type Log = Pick<Logger, 'log'>;
const silent: Log = { log() {} };

// ---------------------------------------------------------------- weights

/** Reasons that carry a learnable weight, with their base weights, in log order. */
export const AI_BASE_WEIGHTS = {
  REP: 10,
  V1: 6,
  V2: 4,
  V3: 3,
  HOT3: 8,
  HOT6: 5,
  MOM: 7,
  ZONE: 6,
  BIAS: 6,
  SEC: 4,
  DORM: 5
} as const;
export type AiWeightKey = keyof typeof AI_BASE_WEIGHTS;
export const AI_WEIGHT_KEYS = Object.keys(AI_BASE_WEIGHTS) as AiWeightKey[];

export interface AiWeight {
  base: number;
  current: number;
  hits: number;
  ema: number;
}

export const AI_EMA_FACTOR = 0.15;
export const AI_MULTIPLIER_MIN = 0.4;
export const AI_MULTIPLIER_MAX = 1.8;
/** What a miss feeds into the moving average of the reasons behind the generation. */
export const AI_MISS_VALUE = -0.3;

/** Number counts of the count button, in cycling order. */
export const AI_COUNTS = [13, 17, 24] as const;
export const AI_DEFAULT_COUNT = 13;

export type AiMode = 'balanced' | 'hot' | 'dormant';
export const AI_MODE_LABELS: Readonly<Record<AiMode, string>> = Object.freeze({
  balanced: '⚖️BAL',
  hot: '🔥HOT',
  dormant: '💤DORM'
});

/** The strategy mode named in the generation log, following the AI method's results. */
export interface AiStrategy {
  mode: AiMode;
  consecutiveWins: number;
  consecutiveLosses: number;
  /** Wins on a number that had fallen at least twice in the 20 spins before it. */
  hotWins: number;
  /** Wins on a number not seen in the 40 spins before it. */
  dormantWins: number;
}

export interface AiGeneration {
  numbers: number[];
  /** Per number of `numbers`, the reasons that voted for it. */
  reasons: Record<number, string[]>;
}

export interface AiState {
  weights: Record<AiWeightKey, AiWeight>;
  /** The last generation made while learning was on; learning scores against it. */
  lastGeneration: AiGeneration;
  /** 13, 17 or 24. */
  numberCount: number;
  strategy: AiStrategy;
}

export function createAiWeights(): Record<AiWeightKey, AiWeight> {
  const out = {} as Record<AiWeightKey, AiWeight>;
  for (const key of AI_WEIGHT_KEYS) {
    const base = AI_BASE_WEIGHTS[key];
    out[key] = { base, current: base, hits: 0, ema: 0 };
  }
  return out;
}

export function createAiStrategy(): AiStrategy {
  return { mode: 'balanced', consecutiveWins: 0, consecutiveLosses: 0, hotWins: 0, dormantWins: 0 };
}

export function createAiState(): AiState {
  return {
    weights: createAiWeights(),
    lastGeneration: { numbers: [], reasons: {} },
    numberCount: AI_DEFAULT_COUNT,
    strategy: createAiStrategy()
  };
}

/** 13 → 17 → 24 → 13 (anything else starts over at 13). */
export function nextAiCount(count: number): number {
  const i = (AI_COUNTS as readonly number[]).indexOf(count);
  return AI_COUNTS[(i + 1) % AI_COUNTS.length];
}

// ---------------------------------------------------------------- hot sector

/** Number of candidate hot sectors: 13-number wheel windows starting at positions 0 to 19. */
export const HOT_SECTOR_WINDOWS = 20;
const WINDOW_SIZE = 13;

function windowAt(k: number): number[] {
  return WHEEL_ORDER.slice(k, k + WINDOW_SIZE);
}

/**
 * The 13 numbers of the hottest wheel window: over the 30 newest spins, a spin
 * at index i weighs (R − i) / R; the first window with the strictly highest
 * score wins. Below 10 spins it is the window starting at the zero.
 */
export function hotSectorWindow(history: readonly number[], logger: Log = silent): number[] {
  if (history.length < 10) return windowAt(0);
  const R = Math.min(30, history.length);
  let best = 0;
  let bestScore = -Infinity;
  for (let k = 0; k < HOT_SECTOR_WINDOWS; k++) {
    let score = 0;
    for (let i = 0; i < R; i++) {
      const p = wheelPosition(history[i]);
      if (p >= k && p < k + WINDOW_SIZE) score += (R - i) / R;
    }
    if (score > bestScore) {
      bestScore = score;
      best = k;
    }
  }
  const win = windowAt(best);
  logger.log(
    `[SECTEUR CHAUD] Meilleur: ${win[0]}-${win[WINDOW_SIZE - 1]} score: ${fixed(bestScore, 2)}`
  );
  return win;
}

// ---------------------------------------------------------------- generation

/** What a generation reads from the session. */
export interface AiInputs extends LocalTrackers {
  history: readonly number[];
  playZero: boolean;
  aiLearningEnabled: boolean;
  analysisCache: {
    markov: MarkovPredictionResult | null;
    signature: SignaturePredictionResult | null;
  };
}

export interface AiRun {
  numbers: number[];
  /** Quality score of the signals that voted. */
  quality: number;
  qualityLabel: string;
  /** Per voted number, its total points and reasons. */
  votes: Map<number, { points: number; reasons: string[] }>;
}

export function qualityLabel(q: number): string {
  if (q >= 8) return '🔥 FORT';
  if (q >= 4) return '✓ OK';
  return '⚠️ Faible';
}

const signed1 = (x: number) => {
  const t = fixed(x, 1);
  return t.startsWith('-') ? t : `+${t}`;
};

/** Gap of a number: its index in the history, or the history length when it has not fallen. */
function gapOf(history: readonly number[], n: number): number {
  const i = history.indexOf(n);
  return i < 0 ? history.length : i;
}

/**
 * The newest min(20, length) spins ranked by weighted frequency, the spin at
 * index i counting 1 + (m − i)/m. The sums are kept exactly, as integers m
 * times the weighted count (2m − i per spin), so equal counts tie whatever the
 * order of the additions; ties go to the lower number. Entries are
 * [number, m × weighted count].
 */
export function hotRanking(history: readonly number[]): [number, number][] {
  const m = Math.min(20, history.length);
  const sums = new Map<number, number>();
  for (let i = 0; i < m; i++) sums.set(history[i], (sums.get(history[i]) ?? 0) + 2 * m - i);
  return [...sums.entries()].sort((a, b) => b[1] - a[1] || a[0] - b[0]);
}

/**
 * One AI generation: the reasons vote, the numbers are ranked by convergence
 * then points, and the result holds at most `numberCount` numbers (0 first
 * when `playZero` is on, filled from around the hot sector when short). With
 * learning on the result and its reasons become `ai.lastGeneration`.
 * An empty history gives no numbers.
 */
export function runAiGeneration(s: AiInputs, ai: AiState, logger: Log = silent): AiRun {
  const history = s.history.filter(isSpinNumber);
  const votes = new Map<number, { points: number; reasons: string[] }>();
  if (history.length === 0)
    return { numbers: [], quality: 0, qualityLabel: qualityLabel(0), votes };

  const learning = s.aiLearningEnabled;
  const W = (key: AiWeightKey) => (learning ? ai.weights[key].current : ai.weights[key].base);
  const give = (n: unknown, points: number, reason: string) => {
    if (!isSpinNumber(n)) return;
    let v = votes.get(n);
    if (!v) votes.set(n, (v = { points: 0, reasons: [] }));
    v.points += points;
    v.reasons.push(reason);
  };
  const giveAt = (position: number, points: number, reason: string) =>
    give(numberAt(position), points, reason);

  let Q = 0;
  const p = history[0];
  const w = wheelPosition(p);
  const len = history.length;

  // 1. Repetition of the newest spin.
  give(p, W('REP'), 'REP');
  Q += 2;

  // 2. Its wheel neighbours.
  for (const [d, key] of [
    [1, 'V1'],
    [2, 'V2'],
    [3, 'V3']
  ] as const) {
    giveAt(w - d, W(key), key);
    giveAt(w + d, W(key), key);
  }

  if (len >= 10) {
    // 3. Hot numbers, newer spins weighing more.
    const m = Math.min(20, len);
    const hot = hotRanking(history);
    hot.slice(0, 3).forEach(([n, sum]) => {
      give(n, W('HOT3'), 'HOT3');
      // A weighted count above 3.
      if (sum > 3 * m) Q += 2;
    });
    hot.slice(3, 6).forEach(([n]) => give(n, W('HOT6'), 'HOT6'));

    // 4. Momentum: a block of 4 wheel positions filling up among the newest spins.
    const blockOf = (n: number) => Math.floor(wheelPosition(n) / 4);
    const counts = new Map<number, number>();
    for (let i = 0; i < 5; i++)
      counts.set(blockOf(history[i]), (counts.get(blockOf(history[i])) ?? 0) + 1);
    const most = Math.max(...counts.values());
    const running = new Map<number, number>();
    let block = -1;
    for (let i = 0; i < 5 && block < 0; i++) {
      const b = blockOf(history[i]);
      const c = (running.get(b) ?? 0) + 1;
      running.set(b, c);
      if (c === most) block = b;
    }
    if (most >= 2) {
      let before = 0;
      for (let i = 5; i < 10; i++) if (blockOf(history[i]) === block) before++;
      const d = most - before;
      if (d > 0) {
        Q += 2 * d;
        const centre = block * 4 + 2;
        for (let k = -3; k <= 3; k++) giveAt(centre + k, W('MOM') + d, 'MOM');
      }
    }
  }

  // 5. The three newest spins close together on the wheel.
  if (len >= 3) {
    const pos = history.slice(0, 3).map(wheelPosition);
    if (Math.max(...pos) - Math.min(...pos) < 15) {
      Q += 3;
      const c = Math.round((pos[0] + pos[1] + pos[2]) / 3);
      for (let k = -3; k <= 3; k++) giveAt(c + k, W('ZONE'), 'ZONE');
    }
  }

  // 6. Numbers falling well above their fair share.
  if (len >= 50) {
    const counts = new Array<number>(37).fill(0);
    for (const n of history) counts[n]++;
    const limit = (1.8 * len) / 37;
    for (let n = 0; n <= 36; n++) {
      if (counts[n] > limit) {
        give(n, W('BIAS'), 'BIAS');
        Q += 1;
      }
    }
  }

  // 7. The hot sector, its first numbers weighing more.
  hotSectorWindow(history, logger).forEach((n, i) => give(n, W('SEC') - 0.2 * i, 'SEC'));

  // 8. The longest-absent numbers (fixed points).
  if (len >= 20) {
    const absent = Array.from({ length: 37 }, (_, n) => ({ n, gap: gapOf(history, n) }))
      .filter((x) => x.gap >= 50)
      .sort((a, b) => b.gap - a.gap || a.n - b.n);
    [2, 1.5, 1].forEach((points, i) => {
      if (absent[i]) give(absent[i].n, points, 'DORM');
    });
  }

  // 9. Dealer signature: the native result, else the local tracker.
  const sig = isObject(s.analysisCache.signature) ? s.analysisCache.signature : null;
  const sigConsistency = sig ? (finiteOrNull(sig.consistency) ?? 0) : 0;
  if (sig && sigConsistency >= 30) {
    const preds = Array.isArray(sig.predictions) ? sig.predictions.filter(isSpinNumber) : [];
    const base = sigConsistency >= 70 ? 12 : sigConsistency >= 50 ? 9 : 6;
    preds.forEach((n, rank) => give(n, base - 0.5 * rank, 'SIG'));
    Q += Math.floor(sigConsistency / 20);
    logger.log(
      `[Quillet NATIVE] 🎯 Signature: ${preds.slice(0, 5).join(', ')} | dist ${signed1(finiteOrNull(sig.avg_distance) ?? 0)} ±${fixed(finiteOrNull(sig.std_dev) ?? 0, 1)} | consistance ${sigConsistency}%`
    );
  } else if (s.signatureTracker.consistency >= 20) {
    const c = s.signatureTracker.consistency;
    const base = c >= 70 ? 10 : c >= 40 ? 7 : 4;
    s.signatureTracker.predictedNumbers.forEach((n, rank) => give(n, base - rank, 'SIG'));
    Q += Math.floor(c / 25);
  }

  // 10. Transitions: the native Markov result, else the local table.
  const mk = isObject(s.analysisCache.markov) ? s.analysisCache.markov : null;
  const mkConfidence = mk ? (finiteOrNull(mk.confidence) ?? 0) : 0;
  if (mk && mkConfidence >= 30) {
    const preds = (Array.isArray(mk.predictions) ? mk.predictions : [])
      .filter((r) => isObject(r) && isSpinNumber(r.number))
      .map((r) => ({ number: r.number, probability: finiteOrNull(r.probability) ?? 0 }));
    preds.forEach((r, rank) =>
      give(r.number, r.probability * 15 + (mkConfidence / 100) * 5 - 0.3 * rank, 'MKV')
    );
    Q += Math.floor(mkConfidence / 30);
    logger.log(
      `[Quillet NATIVE] 🔗 Markov: ${preds
        .slice(0, 5)
        .map((r) => `${r.number} (${fixed(r.probability * 100, 1)}%)`)
        .join(', ')}`
    );
  } else if (s.markovTable.totalTransitions >= 50) {
    markovTopNext(s.markovTable, p).forEach((r, rank) => give(r.number, 8 - rank, 'MKV'));
    Q += 2;
  }

  // 11. Successors of the newest pair.
  if (len >= 2) {
    const next = sequenceTopNext(s.sequenceTable, history[1], p, 3);
    next.forEach((r, rank) => give(r.number, 10 - 2 * rank, 'SEQ'));
    if (next.length > 0) Q += 3;
  }

  // 12. Predictive zone from the local signature tracker.
  const tr = s.signatureTracker;
  let zone: { a: number; sigma: number } | null = null;
  if (tr.fastDistances.length >= 4) zone = { a: tr.fastAvg, sigma: tr.fastStd };
  else if (tr.distances.length >= 10) zone = { a: tr.avgDistance, sigma: tr.stdDev };
  if (zone && zone.sigma <= 7) {
    const { a, sigma } = zone;
    const c = (Math.round(w + a) + 37) % 37;
    const r = Math.max(2, Math.min(4, Math.ceil(0.6 * sigma)));
    const b = Math.round(14 - sigma);
    for (let k = -r; k <= r; k++) giveAt(c + k, Math.max(3, b - 2 * Math.abs(k)), 'PRED');
    Q += Math.round(8 - sigma);
    logger.log(
      `[Quillet v14.1] 🎯 PREDICTIVE: pos ${w} + ${fixed(a, 1)} → centre ${numberAt(c)} ±${r} (σ=${fixed(sigma, 1)}, boost=${b})`
    );
  }

  // 13. Convergence (distinct reasons), then points.
  const convergence = (n: number) => new Set(votes.get(n)!.reasons).size;
  const ranked = [...votes.keys()].sort(
    (a, b) =>
      convergence(b) - convergence(a) || votes.get(b)!.points - votes.get(a)!.points || a - b
  );
  const reasonsOf = (n: number) => [...new Set(votes.get(n)?.reasons ?? [])];
  logger.log(
    `[Quillet V4] 🎯 Convergences: ${ranked
      .filter((n) => convergence(n) >= 2)
      .slice(0, 5)
      .map((n) => `${n}(${reasonsOf(n).join('+')})`)
      .join(', ')}`
  );

  // 14. The result.
  const count = ai.numberCount;
  const numbers: number[] = [];
  const push = (n: number) => {
    if (numbers.length < count && !numbers.includes(n)) numbers.push(n);
  };
  if (s.playZero) push(0);
  for (const n of ranked) push(n);
  if (numbers.length < count) {
    const middle = wheelPosition(hotSectorWindow(history)[6]);
    for (let d = 7; d <= 24 && numbers.length < count; d++) {
      push(numberAt(middle + d));
      push(numberAt(middle - d));
    }
  }

  // 15.
  const label = qualityLabel(Q);
  logger.log(
    `[Quillet V5] ${numbers.length} nums | ${AI_MODE_LABELS[ai.strategy.mode]} | Qualité: ${label} (${Q})${learning ? ' 📚ON' : ''}`
  );
  if (learning) {
    const reasons: Record<number, string[]> = {};
    for (const n of numbers) reasons[n] = reasonsOf(n);
    ai.lastGeneration = { numbers: numbers.slice(), reasons };
  }
  return { numbers, quality: Q, qualityLabel: label, votes };
}

// ---------------------------------------------------------------- learning

function updateWeight(wt: AiWeight, value: number): void {
  wt.ema = AI_EMA_FACTOR * value + (1 - AI_EMA_FACTOR) * wt.ema;
  const factor = wt.ema > 0 ? 1 + wt.ema * 0.8 : 1 + wt.ema * 0.6;
  wt.current = wt.base * Math.min(AI_MULTIPLIER_MAX, Math.max(AI_MULTIPLIER_MIN, factor));
}

const isWeightKey = (k: string): k is AiWeightKey => Object.hasOwn(AI_BASE_WEIGHTS, k);

/**
 * One learning step with the spin that fell, before it is recorded. A hit
 * rewards the reasons of the winning number; a miss feeds the miss value once
 * into every reason that supported any number of the generation. Does nothing
 * while learning is off or no generation was made with learning on.
 */
export function learnAiWeights(
  ai: AiState,
  spin: number,
  learningEnabled: boolean,
  logger: Log = silent
): void {
  const gen = ai.lastGeneration;
  if (!learningEnabled || gen.numbers.length === 0) return;
  if (gen.numbers.includes(spin)) {
    for (const key of new Set(gen.reasons[spin] ?? [])) {
      if (!isWeightKey(key)) continue;
      updateWeight(ai.weights[key], 1);
      ai.weights[key].hits += 1;
    }
  } else {
    const supporting = new Set<string>();
    for (const n of gen.numbers) for (const key of gen.reasons[n] ?? []) supporting.add(key);
    for (const key of AI_WEIGHT_KEYS)
      if (supporting.has(key)) updateWeight(ai.weights[key], AI_MISS_VALUE);
  }
  logger.log(
    '[LEARNING] EMA Weights:',
    AI_WEIGHT_KEYS.map(
      (k) => `${k}:${fixed(ai.weights[k].current, 2)}(ema:${fixed(ai.weights[k].ema, 2)})`
    ).join(' | ')
  );
}

/** Every weight back to its base, hits and moving averages to 0. */
export function resetAiWeights(ai: AiState, logger: Log = silent): void {
  for (const key of AI_WEIGHT_KEYS) {
    const wt = ai.weights[key];
    wt.current = wt.base;
    wt.hits = 0;
    wt.ema = 0;
  }
  logger.log('[LEARNING] Weights reset to defaults');
}

// ---------------------------------------------------------------- strategy mode

/** How a spin stood before it was recorded, for the strategy mode. */
export interface AiSpinReading {
  /** Fell at least twice in the 20 spins before it. */
  hot: boolean;
  /** Not seen in the 40 spins before it. */
  dormant: boolean;
}

/** Reads `spin` against the history as it stood before the spin was recorded. */
export function readAiSpin(history: readonly number[], spin: number): AiSpinReading {
  let recent = 0;
  for (let i = 0; i < Math.min(20, history.length); i++) if (history[i] === spin) recent++;
  const seen = history.slice(0, 40).includes(spin);
  return { hot: recent >= 2, dormant: !seen };
}

/**
 * A booked spin of the AI method. Three losses in a row switch the mode to
 * "hot" when its wins on recently repeated numbers are at least as many as its
 * wins on long-absent ones, else to "dormant"; three wins in a row bring it
 * back to "balanced".
 */
export function recordAiOutcome(st: AiStrategy, won: boolean, reading: AiSpinReading): void {
  if (won) {
    st.consecutiveWins += 1;
    st.consecutiveLosses = 0;
    if (reading.hot) st.hotWins += 1;
    if (reading.dormant) st.dormantWins += 1;
    if (st.consecutiveWins >= 3) st.mode = 'balanced';
  } else {
    st.consecutiveLosses += 1;
    st.consecutiveWins = 0;
    if (st.consecutiveLosses >= 3) st.mode = st.hotWins >= st.dormantWins ? 'hot' : 'dormant';
  }
}
