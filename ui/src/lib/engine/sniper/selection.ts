// The SNIPER selection: learns from its previous prediction, detects signals,
// scores the 37 numbers, decides how many to play and picks them.
import type { KeyValueStorage, Logger } from '../../session/env';
import type { AnalysisCache } from '../../session/types';
import {
  isSpinNumber,
  numberAt,
  ORPHELINS,
  TIERS,
  VOISINS,
  WHEEL_ORDER,
  wheelPosition
} from '../../wheel';
import { extractFeatures } from './hitCalibration';
import { fixed } from '../fixed';
import type { EdgeMonitors } from './monitors';
import type { RandomSource } from '../random';
import { modeCategory } from './signalQuality';
import { saveSniperMemory, defaultModeWeights, type SniperState } from './state';
import type { ThompsonWeights } from './thompson';
import { finiteOrNull, isObject } from '$lib/guards';

/** What the selection reads of the local dealer-signature tracker. */
export interface SignatureTrackerView {
  distances: readonly number[];
  fastDistances: readonly number[];
  fastAvg: number;
  fastStd: number;
  avgDistance: number;
  stdDev: number;
  consistency: number;
  predictedNumbers: readonly number[];
}

/** The local trackers: signature tracker, transition and sequence tables. */
export interface SniperTrackers {
  signature: SignatureTrackerView;
  /** Best successors of the pair (a older, b newer), at most k. */
  sequenceTopNext(a: number, b: number, k: number): readonly { number: number }[];
  /** Best successors of n in the transition table (empty below its thresholds). */
  markovTopNext(n: number): readonly { number: number }[];
  totalTransitions: number;
}

export interface SelectionInputs {
  /** Newest first; at least 3 spins. */
  history: readonly number[];
  paused: boolean;
  tour: number;
  capitalCurrent: number;
  capitalOrigin: number;
  cache: Pick<AnalysisCache, 'markov' | 'signature' | 'bias'>;
  trackers: SniperTrackers | null;
}

export interface SelectionDeps {
  monitors: EdgeMonitors;
  random: RandomSource;
  logger: Logger;
  storage: KeyValueStorage;
}

export interface CountSearch {
  nStar: number;
  hasEdge: boolean;
  /** Hit rate of the chosen count (capped), or the posterior for 5 without edge. */
  p: number;
  growth: number;
}

export interface SelectionResult {
  numbers: number[];
  confidence: number;
  mode: string;
  activeSignals: string[];
  weights: ThompsonWeights;
  search: CountSearch;
  target: number;
  /** Score of each number 0..36 after every contribution. */
  scores: number[];
}

const posDistance = (a: number, b: number): number => {
  const d = Math.abs(a - b) % 37;
  return Math.min(d, 37 - d);
};

const SECTOR_SETS: Record<'voisins' | 'tiers' | 'orphelins', ReadonlySet<number>> = {
  voisins: new Set(VOISINS),
  tiers: new Set(TIERS),
  orphelins: new Set(ORPHELINS)
};
type SectorName = keyof typeof SECTOR_SETS;
const SECTOR_BASE: Record<SectorName, number> = {
  voisins: 17 / 37,
  tiers: 12 / 37,
  orphelins: 8 / 37
};

// ---------------------------------------------------------------------------
// Signals

export interface RepeatSignal {
  on: boolean;
  candidate: number | null;
  count: number;
}

/** Most frequent number with at least `min` appearances among the `window` newest; ties go to the first to reach the count. */
function mostRepeated(history: readonly number[], window: number, min: number): RepeatSignal {
  const counts = new Map<number, number>();
  let best: number | null = null;
  let bestCount = 0;
  for (let i = 0; i < Math.min(window, history.length); i++) {
    const n = history[i];
    const c = (counts.get(n) ?? 0) + 1;
    counts.set(n, c);
    if (c > bestCount) {
      best = n;
      bestCount = c;
    }
  }
  return bestCount >= min
    ? { on: true, candidate: best, count: bestCount }
    : { on: false, candidate: null, count: 0 };
}

export function repeatSignal(history: readonly number[]): RepeatSignal {
  const six = mostRepeated(history, 6, 2);
  if (six.on || history.length < 15) return six;
  return mostRepeated(history, 15, 3);
}

export interface SectorSignal {
  on: boolean;
  z: number;
  /** Largest decayed weight. */
  r: number;
  boosted: SectorName;
  weights: Record<SectorName, number>;
}

export function sectorSignal(history: readonly number[]): SectorSignal {
  const n = Math.min(15, history.length);
  const weights: Record<SectorName, number> = { voisins: 0, tiers: 0, orphelins: 0 };
  for (let i = 0; i < n; i++) {
    const x = history[i];
    const w = Math.pow(0.92, i);
    if (SECTOR_SETS.voisins.has(x)) weights.voisins += w;
    else if (SECTOR_SETS.tiers.has(x)) weights.tiers += w;
    else if (SECTOR_SETS.orphelins.has(x)) weights.orphelins += w;
  }
  return sectorFromWeights(weights, n);
}

/**
 * The sector signal from the decayed weights of n spins: the z-score takes the
 * base rate of the first sector (Voisins, Tiers, Orphelins) holding the largest
 * weight; the boosted sector is Tiers or Orphelins only when strictly ahead of
 * both others, else Voisins.
 */
export function sectorFromWeights(weights: Record<SectorName, number>, n: number): SectorSignal {
  const { voisins: v, tiers: t, orphelins: o } = weights;
  const r = Math.max(v, t, o);
  const b = v === r ? SECTOR_BASE.voisins : t === r ? SECTOR_BASE.tiers : SECTOR_BASE.orphelins;
  const root = Math.sqrt(n * b * (1 - b));
  const z = root === 0 ? 0 : (r - n * b) / root;
  const boosted: SectorName = t > v && t > o ? 'tiers' : o > v && o > t ? 'orphelins' : 'voisins';
  return { on: z >= 1, z, r, boosted, weights };
}

export interface MomentumSignal {
  on: boolean;
  direction: 1 | -1;
  strength: number;
}

export function momentumSignal(history: readonly number[]): MomentumSignal {
  const n = Math.min(10, history.length - 1);
  if (n <= 0) return { on: false, direction: -1, strength: 0 };
  let s = 0;
  for (let i = 0; i < n; i++) {
    let d = wheelPosition(history[i]) - wheelPosition(history[i + 1]);
    if (d > 18) d -= 37;
    if (d < -18) d += 37;
    s += d > 0 ? 1 : -1;
  }
  const strength = Math.abs(s) / Math.sqrt(n);
  return { on: strength >= 1, direction: s > 0 ? 1 : -1, strength };
}

export interface NeighboursSignal {
  on: boolean;
  z: number;
}

export function neighboursSignal(history: readonly number[]): NeighboursSignal {
  const n = Math.min(15, history.length - 1);
  if (n <= 0) return { on: false, z: 0 };
  let near = 0;
  for (let i = 0; i < n; i++)
    if (posDistance(wheelPosition(history[i]), wheelPosition(history[i + 1])) <= 5) near++;
  const p = 5 / 18;
  const z = (near - n * p) / Math.sqrt(n * p * (1 - p));
  return { on: z >= 1, z };
}

export interface HotZones {
  numbers: number[];
  hz: number;
}

/** Decays the position heat, counts the newest spin's position and reads the 7 hottest positions. */
export function updatePositionHeat(positionHits: number[], newestPosition: number): HotZones {
  for (let i = 0; i < 37; i++) positionHits[i] *= 0.95;
  positionHits[newestPosition] += 1;
  const h = positionHits;
  const smooth = new Array<number>(37);
  for (let i = 0; i < 37; i++) {
    const m = (k: number) => h[(((i + k) % 37) + 37) % 37];
    smooth[i] = h[i] + 0.6 * (m(-1) + m(1)) + 0.3 * (m(-2) + m(2));
  }
  // The 7 hottest positions, highest first; equal heat gives the lower position first.
  const top: number[] = [];
  for (let i = 0; i < 37; i++) {
    let k = top.length;
    while (k > 0 && smooth[top[k - 1]] < smooth[i]) k--;
    if (k < 7) {
      top.splice(k, 0, i);
      if (top.length > 7) top.pop();
    }
  }
  const numbers = top.map((i) => WHEEL_ORDER[i]);
  const mean = smooth.reduce((a, b) => a + b, 0) / 37;
  const sd = Math.sqrt(smooth.reduce((s, x) => s + (x - mean) * (x - mean), 0) / 37);
  const max = smooth[top[0]];
  return { numbers, hz: sd === 0 ? 0 : (max - mean) / sd };
}

export interface ClusterSignal {
  on: boolean;
  /** Centre position. */
  centre: number;
  count: number;
  looked: number;
  numbers: number[];
}

export function clusterSignal(history: readonly number[]): ClusterSignal {
  const off: ClusterSignal = { on: false, centre: -1, count: 0, looked: 0, numbers: [] };
  if (history.length < 6) return off;
  const looked = Math.min(8, history.length);
  const positions = history.slice(0, looked).map((n) => wheelPosition(n));
  let centre = 0;
  let count = -1;
  for (let c = 0; c < 37; c++) {
    let k = 0;
    for (const p of positions) if (posDistance(p, c) <= 6) k++;
    if (k > count) {
      count = k;
      centre = c;
    }
  }
  if (count < 4) return { ...off, centre, count, looked };
  const numbers: number[] = [];
  for (let k = -5; k <= 5; k++) numbers.push(numberAt(centre + k));
  return { on: true, centre, count, looked, numbers };
}

// ---------------------------------------------------------------------------
// Count search

/** The growth-optimal count of numbers, 3 to 12, from the posterior's hit rate for each count. */
export function optimalCount(hitRateForN: (n: number) => number): CountSearch {
  let best: { n: number; p: number; g: number } | null = null;
  for (let n = 3; n <= 12; n++) {
    const p = Math.min(hitRateForN(n), (1.5 * n) / 37);
    if (!(p > n / 36)) continue;
    const f = Math.max(0, (36 * p - 1) / 35);
    const g = Math.min(f / n, 0.02);
    if (!(g > 0)) continue;
    const u = (36 - n) * g;
    const l = n * g;
    if (!(1 - l > 0)) continue;
    const growth = p * Math.log(1 + u) + (1 - p) * Math.log(1 - l);
    if (!best || growth > best.g) best = { n, p, g: growth };
  }
  if (!best || !(best.g > 0)) return { nStar: 5, hasEdge: false, p: hitRateForN(5), growth: 0 };
  return { nStar: Math.max(3, best.n), hasEdge: true, p: best.p, growth: best.g };
}

// ---------------------------------------------------------------------------
// Learning from the previous prediction

function learnFromPrevious(s: SniperState, inputs: SelectionInputs, deps: SelectionDeps): void {
  const { history } = inputs;
  const p = history[0];
  if (history.length >= 2) {
    const prev = String(history[1]);
    const row = (s.followPatterns[prev] ??= {});
    row[String(p)] = (row[String(p)] ?? 0) + 1;
  }
  if (s.lastPredictions.length === 0 || inputs.paused) return;

  const win = s.lastPredictions.includes(p);
  const mode = s.sniperMode ?? '';
  const log = deps.logger;
  if (mode in s.modeWeights) {
    const w = s.modeWeights[mode];
    s.modeWeights[mode] = win ? Math.min(2.5, w + 0.2) : Math.max(0.3, w - 0.2 * 0.3);
  }
  s.coldStreak = win ? 0 : s.coldStreak + 1;

  if (history.length >= 10) {
    const profile = (s.dealerProfiles[s.currentDealerKey] ??= { wins: 0, losses: 0 });
    if (win) profile.wins += 1;
    else profile.losses += 1;
    const total = profile.wins + profile.losses;
    if (total >= 5) {
      s.dealerWinRate = Math.round((profile.wins / total) * 100);
      s.dealerQuality = s.dealerWinRate >= 25 ? 'good' : s.dealerWinRate < 15 ? 'bad' : 'neutral';
    }
  }

  if (win) {
    s.sniperStreak.wins += 1;
    s.sniperStreak.losses = 0;
    s.sessionWins += 1;
    if (mode in s.successByMode) s.successByMode[mode] += 1;
    // Heat mode: the winning numbers are recorded for one tour; the automatic
    // run empties the record right after, so nothing is replayed.
    log.log(
      `[AUTO] 🔥 HEAT MODE v3.0: Gain ${mode.toUpperCase()}! Lock 1 tour sur ${s.lastPredictions.length}`
    );
    s.heatLock = { numbers: s.lastPredictions.slice(), tours: 1 };
  } else {
    s.sniperStreak.losses += 1;
    s.sniperStreak.wins = 0;
    s.sessionLosses += 1;
  }

  s.recentResults.push(win ? 'W' : 'L');
  if (s.recentResults.length > 20) s.recentResults.shift();
  if (s.recentResults.length >= 10) {
    const wins = s.recentResults.slice(-10).filter((r) => r === 'W').length;
    s.cycleState = wins >= 6 ? 'hot' : wins <= 2 ? 'cold' : 'neutral';
  }

  const diff = s.sessionWins - s.sessionLosses;
  if (diff <= -15 && !s.sessionStopped) {
    s.sessionStopped = true;
    log.log('[SNIPER v9.1] 🛑 SESSION LIMIT: -15 → STOP RECOMMANDÉ');
  } else if (diff > -8 && s.sessionStopped) {
    s.sessionStopped = false;
  }

  if (s.sessionLosses >= 10 && s.sessionWins < 3) {
    log.log('[SNIPER v5.2] 🔃 PATTERN RESET: Mémoire réinitialisée');
    s.modeWeights = { ...defaultModeWeights(), reverse: 1 };
    s.positionHits.fill(0);
    s.followPatterns = {};
    s.sessionLosses = 0;
    s.sessionWins = 0;
  }

  if (mode in s.totalByMode) s.totalByMode[mode] += 1;
  // Every fifth spin entered. (Counted on the history length, a capped history
  // would stay on a multiple of 5 and write the record at every spin.)
  if (inputs.tour % 5 === 0) saveSniperMemory(s, deps.storage);
}

// ---------------------------------------------------------------------------
// The selection run

function biasLevelOf(bias: unknown): string {
  if (!isObject(bias)) return 'None';
  const level = bias.overall_bias ?? bias.bias_level ?? 'None';
  return typeof level === 'string' ? level : 'None';
}

const BIAS_BONUS: Record<string, number> = { Strong: 0.5, Moderate: 0.25, Weak: 0.1, None: -0.1 };

function nativeSignature(
  cache: SelectionInputs['cache']
): { consistency: number; predictions: number[] } | null {
  const sig = cache.signature as unknown;
  if (!isObject(sig)) return null;
  const consistency = finiteOrNull(sig.consistency) ?? 0;
  const predictions = Array.isArray(sig.predictions) ? sig.predictions.filter(isSpinNumber) : [];
  return { consistency, predictions };
}

function nativeMarkov(
  cache: SelectionInputs['cache']
): { confidence: number; predictions: { number: number; probability: number }[] } | null {
  const mk = cache.markov as unknown;
  if (!isObject(mk)) return null;
  const confidence = finiteOrNull(mk.confidence) ?? 0;
  const predictions = Array.isArray(mk.predictions)
    ? mk.predictions
        .filter((r): r is Record<string, unknown> => isObject(r) && isSpinNumber(r.number))
        .map((r) => ({ number: r.number as number, probability: finiteOrNull(r.probability) ?? 0 }))
    : [];
  return { confidence, predictions };
}

const fmtWeights = (w: ThompsonWeights) =>
  Object.entries(w)
    .map(([k, v]) => `${k}=${fixed(v, 2)}`)
    .join(' ');

/** Steps 2 and 3: the signals of the history and which of them the validator lets through. */
interface SignalReading {
  repeat: RepeatSignal;
  sector: SectorSignal;
  momentum: MomentumSignal;
  neighbours: NeighboursSignal;
  hot: HotZones;
  cluster: ClusterSignal;
  /** The validator's answer for each signal name. */
  enabled: Record<'repeat' | 'sector' | 'momentum' | 'neighbors' | 'hotzones', boolean>;
  useRepeat: boolean;
  useSector: boolean;
  useMomentum: boolean;
  useNeighbours: boolean;
  activeSignals: string[];
  signalCount: number;
}

function readSignals(
  s: SniperState,
  inputs: SelectionInputs,
  monitors: EdgeMonitors,
  log: Logger
): SignalReading {
  const { history } = inputs;
  // 2. Signals.
  const repeat = repeatSignal(history);
  const sector = sectorSignal(history);
  const momentum = momentumSignal(history);
  const neighbours = neighboursSignal(history);
  const hot = updatePositionHeat(s.positionHits, wheelPosition(history[0]));
  const cluster = clusterSignal(history);
  if (cluster.on) {
    log.log(
      `[SNIPER v13.0] 🎯 CLUSTER détecté: ${cluster.count}/${cluster.looked} spins dans secteur centré sur ${WHEEL_ORDER[cluster.centre]} (positions ±6)`
    );
  }

  // 3. Validator: asked about all five names on every run.
  const enabled = {
    repeat: monitors.validator.isEnabled('repeat', inputs.tour),
    sector: monitors.validator.isEnabled('sector', inputs.tour),
    momentum: monitors.validator.isEnabled('momentum', inputs.tour),
    neighbors: monitors.validator.isEnabled('neighbors', inputs.tour),
    hotzones: monitors.validator.isEnabled('hotzones', inputs.tour)
  };
  const useRepeat = repeat.on && enabled.repeat;
  const useSector = sector.on && enabled.sector;
  const useMomentum = momentum.on && enabled.momentum;
  const useNeighbours = neighbours.on && enabled.neighbors;
  const activeSignals: string[] = [];
  if (useRepeat) activeSignals.push('repeat');
  if (useSector) activeSignals.push('sector');
  if (useMomentum) activeSignals.push('momentum');
  if (useNeighbours) activeSignals.push('neighbors');
  if (cluster.on) activeSignals.push('cluster');
  return {
    repeat,
    sector,
    momentum,
    neighbours,
    hot,
    cluster,
    enabled,
    useRepeat,
    useSector,
    useMomentum,
    useNeighbours,
    activeSignals,
    signalCount: activeSignals.length
  };
}

/** Step 4: the factors 1 + 3·weight of the Thompson draw. */
interface Factors {
  pattern: number;
  secteur: number;
  voisins: number;
  signature: number;
}

function factorsOf(T: ThompsonWeights): Factors {
  return {
    pattern: 1 + 3 * T.PATTERN,
    secteur: 1 + 3 * T.SECTEUR,
    voisins: 1 + 3 * T.VOISINS,
    signature: 1 + 3 * T.SIGNATURE
  };
}

/** Step 5: the confidence from the signals, the streaks and the bias level, in percent. */
function baseConfidence(
  s: SniperState,
  sig: SignalReading,
  F: Factors,
  T: ThompsonWeights,
  cache: SelectionInputs['cache'],
  log: Logger
): number {
  const bases: number[] = [];
  if (sig.useNeighbours) bases.push(Math.min(sig.neighbours.z / 5, 0.5) * F.voisins);
  if (sig.useSector) bases.push(Math.min(sig.sector.z / 5, 0.5) * F.secteur);
  if (sig.hot.hz >= 1 && sig.enabled.hotzones)
    bases.push(Math.min(sig.hot.hz / 5, 0.5) * F.pattern);
  let x = bases.length > 0 ? Math.max(...bases) : 0;
  if (sig.useMomentum) x += Math.min(sig.momentum.strength / 5, 0.4) * F.secteur;
  if (sig.useRepeat) x += 0.2 * F.pattern;
  if (sig.signalCount >= 2) {
    log.log(
      `[SNIPER v11.0] SIGNALS x${sig.signalCount}: ${sig.activeSignals.join('+')} | ${fmtWeights(T)}`
    );
  }
  if (s.sniperStreak.losses >= 6) x -= 0.3;
  if (s.coldStreak >= 8) x -= 0.3;
  if (s.sessionStopped) x -= 0.8;
  if (cache.bias) x += BIAS_BONUS[biasLevelOf(cache.bias)] ?? 0;
  return Math.round(20 + 75 * (1 / (1 + Math.exp(-x))));
}

/** Step 6: the 37 scores and the mode with the strongest contribution so far. */
interface ScoreBoard {
  scores: number[];
  mode: string | null;
  strength: number;
}

const addAt = (b: ScoreBoard, position: number, v: number) => (b.scores[numberAt(position)] += v);

function raise(b: ScoreBoard, name: string, v: number): void {
  if (v > b.strength) {
    b.mode = name;
    b.strength = v;
  }
}

/** 6.1 and 6.2: recent repeaters and the last three spins. */
function scoreRecentSpins(b: ScoreBoard, history: readonly number[], log: Logger): void {
  // 6.1 Recent repeaters among the 8 newest spins (0 excluded).
  const seen8 = new Map<number, number>();
  for (let i = 0; i < Math.min(8, history.length); i++)
    seen8.set(history[i], (seen8.get(history[i]) ?? 0) + 1);
  let anyRepeater = false;
  for (const [n, c] of seen8) {
    if (n === 0 || c < 2) continue;
    anyRepeater = true;
    b.scores[n] += 5;
    addAt(b, wheelPosition(n) - 1, 2);
    addAt(b, wheelPosition(n) + 1, 2);
    for (const d of [2, 3]) {
      addAt(b, wheelPosition(n) - d, 1);
      addAt(b, wheelPosition(n) + d, 1);
    }
  }
  if (anyRepeater) {
    b.mode = 'recency';
    b.strength = 5;
    log.log('[SNIPER v13.0] RECENCY BOOST: hot repeaters in last 8 spins');
  }

  // 6.2 The last three spins; a 0 earns nothing itself, its neighbours still score.
  for (let i = 0; i < Math.min(3, history.length); i++) {
    const n = history[i];
    if (n !== 0) b.scores[n] += 3 - i;
    for (const d of [1, 2]) {
      const v = Math.max(1, 3 - i - d);
      addAt(b, wheelPosition(n) - d, v);
      addAt(b, wheelPosition(n) + d, v);
    }
  }
}

/** 6.3 to 6.8: repeat, sector, momentum, neighbours, hot zones and cluster. */
function scoreSignals(b: ScoreBoard, sig: SignalReading, F: Factors, w: number): void {
  const { repeat, sector, momentum, hot, cluster } = sig;
  // 6.3 Repeat.
  if (sig.useRepeat && repeat.count >= 2 && repeat.candidate !== null) {
    const v = Math.round(4 * F.pattern);
    b.scores[repeat.candidate] += v;
    for (let d = 1; d <= 3; d++) {
      addAt(b, wheelPosition(repeat.candidate) - d, Math.max(0, v - d));
      addAt(b, wheelPosition(repeat.candidate) + d, Math.max(0, v - d));
    }
    raise(b, 'repeat', v);
  }

  // 6.4 Sector.
  if (sig.useSector && sector.r >= 4) {
    const v = Math.round(Math.min(5, Math.ceil(sector.r - 3)) * F.secteur);
    for (const n of SECTOR_SETS[sector.boosted]) b.scores[n] += v;
    raise(b, 'sector', v);
  }

  // 6.5 Momentum.
  if (sig.useMomentum) {
    for (let k = 1; k <= 8; k++) {
      addAt(
        b,
        w + momentum.direction * k,
        Math.round(Math.max(0, 5 - Math.floor(k / 2)) * F.secteur)
      );
    }
    raise(b, 'momentum', Math.round(5 * F.secteur));
  }

  // 6.6 Neighbours.
  if (sig.useNeighbours) {
    for (let k = -6; k <= 6; k++)
      addAt(b, w + k, Math.round(Math.max(0, 5 - Math.abs(k)) * F.voisins));
    raise(b, 'neighbors', Math.round(5 * F.voisins));
  }

  // 6.7 Hot zones, whatever hz.
  if (sig.enabled.hotzones) {
    hot.numbers.forEach(
      (n, r) => (b.scores[n] += Math.round(Math.max(1, 4 - Math.floor(r / 2)) * F.pattern))
    );
  }

  // 6.8 Cluster.
  if (cluster.on) {
    const v = Math.round(2 * F.pattern);
    cluster.numbers.forEach((n, j) => (b.scores[n] += Math.max(1, v - Math.abs(j - 5))));
    raise(b, 'cluster', v);
  }
}

/** 6.9: the predictive zone from the local signature tracker. */
function scorePredictiveZone(
  b: ScoreBoard,
  tracker: SignatureTrackerView | undefined,
  cluster: ClusterSignal,
  w: number,
  log: Logger
): void {
  let zone: { a: number; sigma: number } | null = null;
  if (tracker && tracker.fastDistances.length >= 4)
    zone = { a: tracker.fastAvg, sigma: tracker.fastStd };
  else if (tracker && tracker.distances.length >= 10)
    zone = { a: tracker.avgDistance, sigma: tracker.stdDev };
  if (!zone) return;
  const { a, sigma } = zone;
  if (sigma > 7) {
    log.log(
      `[SNIPER v13.2] ⏸️ PREDICTIVE OFF: std=${fixed(sigma, 1)} > 7 (bruit, pas de signature réelle)`
    );
    return;
  }
  const c = (Math.round(w + a) + 37) % 37;
  const r = Math.max(2, Math.min(4, Math.ceil(0.6 * sigma)));
  const boost = Math.round(12 - sigma);
  for (let k = -r; k <= r; k++) addAt(b, c + k, Math.max(2, boost - 2 * Math.abs(k)));
  if (cluster.on) {
    const gap = posDistance(cluster.centre, c);
    if (gap <= 4) {
      for (let k = -2; k <= 2; k++) addAt(b, c + k, 4);
      log.log(
        `[SNIPER v13.2] 🔥 CONVERGENCE: Cluster + Signature (écart=${gap}, σ=${fixed(sigma, 1)})`
      );
    }
  }
  b.mode = 'predictive';
  b.strength = boost;
  log.log(
    `[SNIPER v13.2] 🎯 PREDICTIVE: pos ${w} + ${fixed(a, 1)} → centre ${WHEEL_ORDER[c]} ±${r} (σ=${fixed(sigma, 1)}, boost=${boost})`
  );
}

/** 6.11: the signature list, native when consistent enough, else the local tracker's; always on. */
function scoreSignature(
  b: ScoreBoard,
  natSig: ReturnType<typeof nativeSignature>,
  tracker: SignatureTrackerView | undefined,
  signalCount: number,
  F: Factors,
  log: Logger
): void {
  let sigList: number[];
  let sigLabel: string;
  if (natSig && natSig.consistency >= 20 && natSig.predictions.length > 0) {
    sigList = natSig.predictions.slice(0, 8);
    sigLabel = 'NATIVE';
  } else {
    sigList = (tracker?.predictedNumbers ?? []).filter(isSpinNumber).slice(0, 8);
    sigLabel = 'LOCAL';
  }
  if (sigList.length === 0) return;
  const f = signalCount === 0 ? 1 : 0.4;
  sigList.forEach(
    (n, r) => (b.scores[n] += Math.round(Math.max(2, 5 - Math.floor(r / 2)) * F.signature * f))
  );
  if (signalCount === 0) {
    b.mode = 'signature';
    b.strength = Math.round(5 * F.signature);
  }
  log.log(
    `[SNIPER v13.0] SIGNATURE ALWAYS-ON [${sigLabel}] ${sigList.join(', ')} | poids ${f === 1 ? 100 : 40}% | F_SIG=${fixed(F.signature, 2)}`
  );
}

/** Step 8: the native predictors' boosts to the scores; returns the confidence bonus (before its cap). */
function nativeBoosts(
  scores: number[],
  natSig: ReturnType<typeof nativeSignature>,
  natMk: ReturnType<typeof nativeMarkov>
): number {
  let extra = 0;
  if (natSig && natSig.consistency >= 25) {
    natSig.predictions
      .slice(0, 6)
      .forEach(
        (n, r) => (scores[n] += Math.max(1, Math.ceil(natSig.consistency / 15) - Math.floor(r / 2)))
      );
    extra += Math.floor(natSig.consistency / 20);
  }
  if (natMk && natMk.confidence >= 20) {
    natMk.predictions
      .filter((r) => r.probability >= 0.03)
      .slice(0, 8)
      .forEach(
        (rec, r) =>
          (scores[rec.number] += Math.max(1, Math.ceil(natMk.confidence / 15) - Math.floor(r / 2)))
      );
    extra += Math.floor(natMk.confidence / 25);
  }
  return extra;
}

/** Step 9: the local sequence and transition tables. */
function scoreLocalTables(
  scores: number[],
  history: readonly number[],
  trackers: SniperTrackers | null
): void {
  if (!trackers) return;
  const p = history[0];
  if (history.length >= 2) {
    for (const rec of trackers.sequenceTopNext(history[1], p, 3).slice(0, 3))
      if (isSpinNumber(rec.number)) scores[rec.number] += 3;
  }
  if (trackers.totalTransitions >= 50) {
    const pts = [3, 3, 2, 2, 1];
    trackers
      .markovTopNext(p)
      .slice(0, 5)
      .forEach((rec, r) => {
        if (isSpinNumber(rec.number)) scores[rec.number] += pts[r];
      });
  }
}

/** Step 10: positive scores, highest first, equal scores by number. */
function rankNumbers(scores: readonly number[], log: Logger): number[] {
  const ranked: number[] = [];
  for (let n = 0; n <= 36; n++) if (scores[n] > 0) ranked.push(n);
  ranked.sort((a, b) => scores[b] - scores[a] || a - b);
  log.log(
    `[SNIPER v13.0] Top scores: ${ranked
      .slice(0, 5)
      .map((n) => `${n}(${scores[n]})`)
      .join(', ')}`
  );
  return ranked;
}

/** Step 11: the mode's category and its malus on the confidence. */
function applyMalus(
  mode: string,
  confidence: number,
  monitors: EdgeMonitors,
  log: Logger
): { category: ReturnType<typeof modeCategory>; confidence: number } {
  const category = modeCategory(mode);
  const multiplier = monitors.malus.multiplier(category);
  if (multiplier < 1) {
    const old = confidence;
    confidence = Math.max(30, Math.floor(confidence * multiplier));
    log.log(`[MALUS] ${category} x${fixed(multiplier, 2)}: conf ${old}% -> ${confidence}%`);
  }
  return { category, confidence };
}

/** Step 12: how many numbers to play. */
function countToPlay(
  inputs: SelectionInputs,
  monitors: EdgeMonitors,
  log: Logger
): { search: CountSearch; target: number } {
  const search = optimalCount((n) => monitors.posterior.getPosteriorHitRateForN(n));
  let n = search.nStar;
  const ratio = inputs.capitalCurrent / inputs.capitalOrigin;
  if (ratio < 0.3) {
    n = Math.min(n, 5);
    log.log(`[SAFETY v14.1] Capital CRITIQUE ${fixed(ratio * 100, 1)}%`);
  }
  if (search.hasEdge) {
    n = Math.max(n, 7);
  } else {
    n = Math.max(n, 11);
    log.log(`[COVERAGE v14.1] → ${n} nums (29.7% hit rate)`);
  }
  log.log(
    `[OPTIMAL v11.0] N*=${search.nStar} P=${fixed(search.p * 100, 1)}% growth=${fixed(search.growth * 10000, 2)}bps hasEdge=${search.hasEdge}`
  );
  return { search, target: Math.max(3, n) };
}

/** Step 13: the pick, minimum score 3; the ranked numbers fill up a short list. */
function pickNumbers(
  ranked: readonly number[],
  scores: readonly number[],
  target: number,
  log: Logger
): number[] {
  const strong = ranked.filter((k) => scores[k] >= 3);
  const pick = ranked.slice(0, target);
  if (strong.length === 0) {
    log.log(`[SNIPER v13.2] No nums >= minScore, fallback top ${target}: ${pick.join(', ')}`);
  }
  return pick;
}

/** Step 14: the features of this run, and the calibrated confidence once the calibrator has learnt. */
function calibrate(
  s: SniperState,
  sig: SignalReading,
  inputs: SelectionInputs,
  natSig: ReturnType<typeof nativeSignature>,
  natMk: ReturnType<typeof nativeMarkov>,
  confidence: number,
  monitors: EdgeMonitors,
  log: Logger
): { features: ReturnType<typeof extractFeatures>; confidence: number } {
  const { cache } = inputs;
  const features = extractFeatures({
    neighborsZ: sig.neighbours.z,
    sectorZ: sig.sector.z,
    momentumZ: sig.momentum.strength,
    hotZoneZ: sig.hot.hz,
    hasRepeat: sig.repeat.candidate !== null,
    signalCount: sig.signalCount,
    dealerConsistency: inputs.trackers?.signature?.consistency ?? 0,
    biasLevel:
      isObject(cache.bias) && typeof cache.bias.overall_bias === 'string'
        ? cache.bias.overall_bias
        : 'None',
    streakWins: s.sniperStreak.wins,
    streakLosses: s.sniperStreak.losses,
    markovConf: natMk?.confidence ?? 0,
    sigConf: natSig?.consistency ?? 0
  });
  const cal = monitors.calibrator;
  if (cal.totalUpdates >= 30) {
    const prob = cal.predict(features);
    confidence = Math.round(100 * prob);
    log.log(
      `[CALIBRATED v11.0] P(hit)=${fixed(prob, 3)} (${cal.totalUpdates} updates, Brier=${fixed(cal.getBrierScore(), 4)})`
    );
  }
  return { features, confidence };
}

/** `runSniperSelection`: the numbers for the next spin. The history must hold at least 3 spins. */
export function runSniperSelection(
  s: SniperState,
  inputs: SelectionInputs,
  deps: SelectionDeps
): SelectionResult {
  const { history, cache, trackers } = inputs;
  const { monitors, logger: log } = deps;
  const w = wheelPosition(history[0]);

  // 1. Learning from the previous prediction.
  learnFromPrevious(s, inputs, deps);
  // 2 and 3. Signals, and the validator's word on each.
  const sig = readSignals(s, inputs, monitors, log);
  // 4. Thompson weights.
  const T = monitors.thompson.sampleWeights(deps.random);
  const F = factorsOf(T);
  // 5. Confidence.
  let confidence = baseConfidence(s, sig, F, T, cache, log);

  // 6. Scores.
  const board: ScoreBoard = { scores: new Array<number>(37).fill(0), mode: null, strength: 0 };
  scoreRecentSpins(board, history, log);
  scoreSignals(board, sig, F, w);
  const tracker = trackers?.signature;
  scorePredictiveZone(board, tracker, sig.cluster, w, log);
  // 6.10 The two wheel neighbours of the newest spin.
  addAt(board, w - 1, 1);
  addAt(board, w + 1, 1);
  const natSig = nativeSignature(cache);
  scoreSignature(board, natSig, tracker, sig.signalCount, F, log);
  const { scores } = board;

  // 7. Dominant mode.
  const sniperMode: string = board.mode ?? 'mixed';
  log.log(
    `[SNIPER v13.0] Mode dominant: ${sniperMode.toUpperCase()} | Signaux: ${sig.signalCount}`
  );

  // 8. Native boosts.
  const natMk = nativeMarkov(cache);
  confidence = Math.min(95, confidence + Math.min(5, nativeBoosts(scores, natSig, natMk)));
  // 9. Local tables.
  scoreLocalTables(scores, history, trackers);
  // 10. Ranking.
  const ranked = rankNumbers(scores, log);
  // 11. Category and malus.
  const malus = applyMalus(sniperMode, confidence, monitors, log);
  const category = malus.category;
  confidence = malus.confidence;
  // 12. Count.
  const { search, target } = countToPlay(inputs, monitors, log);
  // 13. Pick.
  const pick = pickNumbers(ranked, scores, target, log);
  // 14. Features and calibration.
  const calibrated = calibrate(s, sig, inputs, natSig, natMk, confidence, monitors, log);
  const features = calibrated.features;
  confidence = calibrated.confidence;

  // 15. Results.
  const { activeSignals, signalCount } = sig;
  s.lastPredictions = pick.slice();
  s.sniperMode = sniperMode;
  s.activeSignals = activeSignals;
  s.sniperSignalCount = signalCount;
  s.sniperConfidence = confidence;
  s.currentCategory = category;
  s.lastFeatures = features;
  s.hasEdge = search.hasEdge;
  log.log(
    `[SNIPER v13.0] ${pick.length} nums: ${pick.join(', ')} | ${sniperMode.toUpperCase()} | Conf: ${confidence}%${
      signalCount >= 2 ? ` | SIGNALS x${signalCount}` : ''
    } ${search.hasEdge ? '[EDGE]' : '[NO-EDGE]'}`
  );
  return {
    numbers: pick,
    confidence,
    mode: sniperMode,
    activeSignals,
    weights: T,
    search,
    target,
    scores
  };
}
