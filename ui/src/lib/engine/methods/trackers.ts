// The interface's own light trackers, updated at every spin: the dealer
// signature (wheel distance between consecutive spins), the first-order
// transition table with shrinkage towards the uniform law, and the
// second-order sequence table. They live as long as the page and are never
// stored; undoing a spin does not take it out of them.
import type { Logger } from '../../session/env';
import { isSpinNumber, numberAt, signedWheelDistance, wheelPosition } from '../../wheel';

// Their shape is part of the session state, declared by the session.
import type {
  LocalTrackers,
  MarkovTable,
  SequenceTable,
  SignatureTracker
} from '../../session/types';
export type {
  LocalTrackers,
  MarkovTable,
  SequenceTable,
  SignatureTracker
} from '../../session/types';

export interface MarkovSuccessor {
  number: number;
  count: number;
  probability: number;
  rawProbability: number;
  bias: number;
  shrinkage: number;
}

export interface SequenceSuccessor {
  number: number;
  count: number;
}

export interface ConvergenceEntry {
  number: number;
  score: number;
  sources: string[];
  convergence: number;
}

export function createSignatureTracker(): SignatureTracker {
  return {
    distances: [],
    fastDistances: [],
    fastAvg: 0,
    fastStd: 0,
    avgDistance: 0,
    stdDev: 0,
    consistency: 0,
    predictedNumbers: [],
    maxSamples: 25,
    fastMaxSamples: 5,
    minSamples: 10
  };
}

export function createMarkovTable(): MarkovTable {
  return {
    matrix: null,
    transitionCounts: null,
    totalTransitions: 0,
    minTransitions: 50,
    topPredictions: 5
  };
}

export function createLocalTrackers(): LocalTrackers {
  return {
    signatureTracker: createSignatureTracker(),
    markovTable: createMarkovTable(),
    sequenceTable: new Map()
  };
}

const silent: Pick<Logger, 'log'> = { log() {} };

function mean(xs: readonly number[]): number {
  let sum = 0;
  for (const x of xs) sum += x;
  return sum / xs.length;
}

/** Standard deviation with divisor n, in two passes. */
function stdDev(xs: readonly number[], m: number): number {
  let sq = 0;
  for (const x of xs) sq += (x - m) * (x - m);
  return Math.sqrt(sq / xs.length);
}

function signed(x: number, decimals?: number): string {
  const text = decimals === undefined ? String(x) : x.toFixed(decimals);
  return x >= 0 && !text.startsWith('-') ? `+${text}` : text;
}

// ---------------------------------------------------------------- signature

/** The sector predicted from `spin` for the tracker's average distance and deviation. */
export function predictedSector(
  spin: number,
  avgDistance: number,
  deviation: number
): { numbers: number[]; low: number; high: number } {
  const low = Math.floor(avgDistance - deviation);
  const high = Math.ceil(avgDistance + deviation);
  const p = wheelPosition(spin);
  const numbers: number[] = [];
  for (let offset = low; offset <= high; offset++) numbers.push(numberAt(p + offset));
  return { numbers, low, high };
}

/** Adds the distance from the previous spin to the newest (history newest first). */
export function updateSignatureTracker(
  tracker: SignatureTracker,
  history: readonly number[],
  logger: Pick<Logger, 'log'> = silent
): void {
  if (history.length < 2) return;
  const spin = history[0];
  const d = signedWheelDistance(history[1], spin);
  tracker.distances.push(d);
  if (tracker.distances.length > tracker.maxSamples)
    tracker.distances.splice(0, tracker.distances.length - tracker.maxSamples);
  tracker.fastDistances.push(d);
  if (tracker.fastDistances.length > tracker.fastMaxSamples)
    tracker.fastDistances.splice(0, tracker.fastDistances.length - tracker.fastMaxSamples);

  const fastReady = tracker.fastDistances.length >= 4;
  if (fastReady) {
    tracker.fastAvg = mean(tracker.fastDistances);
    tracker.fastStd = stdDev(tracker.fastDistances, tracker.fastAvg);
  }
  if (tracker.distances.length < tracker.minSamples) return;

  const m = mean(tracker.distances);
  const s = stdDev(tracker.distances, m);
  if (fastReady) {
    tracker.avgDistance = Math.round(0.7 * tracker.fastAvg + 0.3 * m);
    tracker.stdDev = Math.min(tracker.fastStd, s);
  } else {
    tracker.avgDistance = Math.round(m);
    tracker.stdDev = s;
  }
  tracker.consistency = Math.max(0, Math.round((1 - tracker.stdDev / 15) * 100));
  logger.log(
    `[SIGNATURE] Distance: ${signed(d)} | Moy: ${signed(tracker.avgDistance)} | Std: ${tracker.stdDev.toFixed(1)} | Régularité: ${tracker.consistency}%` +
      (fastReady ? ` | Fast: ${signed(tracker.fastAvg, 1)}` : '')
  );
  if (tracker.consistency >= 20) {
    const sector = predictedSector(spin, tracker.avgDistance, tracker.stdDev);
    tracker.predictedNumbers = sector.numbers;
    logger.log(
      `[SIGNATURE] Secteur prédit: ${sector.numbers.join(', ')} (distance +${sector.low} à +${sector.high})`
    );
  } else {
    tracker.predictedNumbers = [];
  }
}

/** Forgets the dealer ("Reset" of the signature panel, new session). */
export function resetSignatureTracker(
  tracker: SignatureTracker,
  logger: Pick<Logger, 'log'> = silent
): void {
  tracker.distances = [];
  tracker.fastDistances = [];
  tracker.predictedNumbers = [];
  tracker.fastAvg = 0;
  tracker.fastStd = 0;
  tracker.avgDistance = 0;
  tracker.stdDev = 0;
  tracker.consistency = 0;
  logger.log('[SIGNATURE] Reset - Nouveau croupier/table');
}

// ---------------------------------------------------------------- transitions

function ensureMatrix(
  table: MarkovTable,
  logger: Pick<Logger, 'log'>
): { matrix: number[][]; totals: number[] } {
  if (!table.matrix || !table.transitionCounts) {
    table.matrix = Array.from({ length: 37 }, () => new Array<number>(37).fill(0));
    table.transitionCounts = new Array<number>(37).fill(0);
    logger.log('[MARKOV] Matrice 37x37 initialisée');
  }
  return { matrix: table.matrix, totals: table.transitionCounts };
}

function countTransition(
  table: MarkovTable,
  from: number,
  to: number,
  logger: Pick<Logger, 'log'>
): void {
  const { matrix, totals } = ensureMatrix(table, logger);
  matrix[from][to] += 1;
  totals[from] += 1;
  table.totalTransitions += 1;
}

/** Counts the transition previous → newest (history newest first). */
export function recordTransition(
  table: MarkovTable,
  history: readonly number[],
  logger: Pick<Logger, 'log'> = silent
): void {
  if (history.length < 2) return;
  const [to, from] = history;
  if (!isSpinNumber(from) || !isSpinNumber(to)) return;
  countTransition(table, from, to, logger);
  if (table.totalTransitions % 20 === 0)
    logger.log(`[MARKOV] ${table.totalTransitions} transitions analysées`);
}

/**
 * A sequence table whose rows are shared with undo copies: a row made or
 * taken over since the latest copy (its generation is the table's) is written
 * in place, any other is replaced by a copy first. Copying the whole table
 * before every spin (up to 1,369 rows) was most of a spin's own work.
 */
interface SharedRows {
  generation: number;
  rows: WeakMap<Map<number, number>, number>;
}
const sharedRows = new WeakMap<SequenceTable, SharedRows>();

function sharing(seq: SequenceTable): SharedRows {
  let shared = sharedRows.get(seq);
  if (!shared) {
    shared = { generation: 0, rows: new WeakMap() };
    sharedRows.set(seq, shared);
  }
  return shared;
}

/** The row of `key`, ready to be written (made, or taken over from the copies that share it). */
function writableRow(seq: SequenceTable, key: string): Map<number, number> {
  const row = seq.get(key);
  const shared = sharedRows.get(seq);
  if (row && (!shared || shared.rows.get(row) === shared.generation)) return row;
  // A copy keeps the row's order, which ties are broken by.
  const own = row ? new Map(row) : new Map<number, number>();
  if (shared) shared.rows.set(own, shared.generation);
  seq.set(key, own);
  return own;
}

/** The undo copy of a sequence table: its rows are shared until a spin writes to one. */
export function sequenceCopy(seq: SequenceTable): SequenceTable {
  sharing(seq).generation += 1;
  return new Map(seq);
}

/** Puts a copy made by `sequenceCopy` back into the table, which keeps its identity. */
export function restoreSequenceCopy(seq: SequenceTable, saved: SequenceTable): void {
  seq.clear();
  for (const [key, row] of saved) seq.set(key, row);
  // Its rows are shared with the copy (and older ones, or another session's
  // table): none of them is written in place from now on.
  sharing(seq).generation += 1;
}

function countSequence(seq: SequenceTable, older: number, newer: number, next: number): void {
  const row = writableRow(seq, `${older},${newer}`);
  row.set(next, (row.get(next) ?? 0) + 1);
}

/** Counts the newest spin as a successor of the two spins before it. */
export function recordSequence(seq: SequenceTable, history: readonly number[]): void {
  if (history.length < 3) return;
  const [next, newer, older] = history;
  if (!isSpinNumber(next) || !isSpinNumber(newer) || !isSpinNumber(older)) return;
  countSequence(seq, older, newer, next);
}

/**
 * The likeliest successors of `n` (at most 5), with the counts shrunk towards
 * the uniform law: r = max(0.1, 2·e^(−c/30)), p = (count + r) / (c + 37r).
 * Empty below 50 transitions in the table or 5 in the row.
 */
export function markovTopNext(table: MarkovTable, n: number): MarkovSuccessor[] {
  const { matrix, transitionCounts } = table;
  if (!matrix || !transitionCounts || !isSpinNumber(n)) return [];
  if (table.totalTransitions < table.minTransitions) return [];
  const c = transitionCounts[n];
  if (c < 5) return [];
  const r = Math.max(0.1, 2 * Math.exp(-c / 30));
  const out: MarkovSuccessor[] = [];
  const row = matrix[n];
  for (let next = 0; next < 37; next++) {
    const count = row[next];
    if (count <= 0) continue;
    const probability = (count + r) / (c + 37 * r);
    out.push({
      number: next,
      count,
      probability,
      rawProbability: count / c,
      bias: probability - 1 / 37,
      shrinkage: r
    });
  }
  out.sort((a, b) => b.probability - a.probability);
  return out.slice(0, table.topPredictions);
}

/** The k most frequent successors of the pair (a older, b newer); ties keep first-seen order. */
export function sequenceTopNext(
  seq: SequenceTable,
  a: number,
  b: number,
  k: number
): SequenceSuccessor[] {
  const row = seq.get(`${a},${b}`);
  if (!row) return [];
  const out: SequenceSuccessor[] = [];
  for (const [number, count] of row) out.push({ number, count });
  out.sort((x, y) => y.count - x.count);
  return out.slice(0, Math.max(0, k));
}

/** Empties the transition and sequence tables. */
export function resetTransitionTables(
  trackers: Pick<LocalTrackers, 'markovTable' | 'sequenceTable'>,
  logger: Pick<Logger, 'log'> = silent
): void {
  trackers.markovTable.matrix = null;
  trackers.markovTable.transitionCounts = null;
  trackers.markovTable.totalTransitions = 0;
  trackers.sequenceTable.clear();
  logger.log('[MARKOV] Matrice réinitialisée');
}

/**
 * Rebuilds both tables from the history (newest first), walking it from the
 * oldest spin; values outside 0..36 are skipped. Returns the transitions counted.
 */
export function importHistoryIntoTables(
  trackers: Pick<LocalTrackers, 'markovTable' | 'sequenceTable'>,
  history: readonly number[],
  logger: Pick<Logger, 'log'> = silent
): number {
  if (history.length < 2) {
    logger.log("[MARKOV] Pas assez de données dans l'historique");
    return 0;
  }
  resetTransitionTables(trackers, logger);
  let transitions = 0;
  for (let i = history.length - 1; i >= 1; i--) {
    const older = history[i];
    const newer = history[i - 1];
    if (!isSpinNumber(older) || !isSpinNumber(newer)) continue;
    countTransition(trackers.markovTable, older, newer, logger);
    transitions++;
    if (i + 1 < history.length && isSpinNumber(history[i + 1]))
      countSequence(trackers.sequenceTable, history[i + 1], older, newer);
  }
  logger.log(`[MARKOV] ${transitions} transitions importées depuis l'historique`);
  return transitions;
}

/** Spin-flow update (after the spin was recorded): signature, transition, sequence. */
export function updateLocalTrackers(
  trackers: LocalTrackers,
  history: readonly number[],
  logger: Pick<Logger, 'log'> = silent
): void {
  updateSignatureTracker(trackers.signatureTracker, history, logger);
  recordTransition(trackers.markovTable, history, logger);
  recordSequence(trackers.sequenceTable, history);
}

// ---------------------------------------------------------------- convergence

/**
 * Numbers on which the local signals agree, highest score first: the
 * signature's sector (from 50 % regularity), the transition table's successors
 * of the newest spin and the sequence table's successors of the newest pair.
 * Ranks count from 0.
 */
export function localConvergence(
  trackers: LocalTrackers,
  history: readonly number[]
): ConvergenceEntry[] {
  const scores = new Map<number, { score: number; sources: string[] }>();
  const add = (n: number, points: number, source: string) => {
    let e = scores.get(n);
    if (!e) {
      e = { score: 0, sources: [] };
      scores.set(n, e);
    }
    e.score += points;
    if (!e.sources.includes(source)) e.sources.push(source);
  };
  const sig = trackers.signatureTracker;
  if (sig.consistency >= 50) {
    const w = sig.consistency >= 70 ? 3 : 2;
    const L = sig.predictedNumbers.length;
    sig.predictedNumbers.forEach((n, r) => add(n, w * (L - r), 'SIGNATURE'));
  }
  if (history.length > 0) {
    const p = history[0];
    markovTopNext(trackers.markovTable, p).forEach((s, r) => add(s.number, 2 * (7 - r), 'MARKOV'));
    if (history.length >= 2) {
      sequenceTopNext(trackers.sequenceTable, history[1], p, 3).forEach((s, r) =>
        add(s.number, 3 * (3 - r), 'SEQ')
      );
    }
  }
  const out: ConvergenceEntry[] = [];
  for (const [number, e] of scores)
    out.push({ number, score: e.score, sources: e.sources, convergence: e.sources.length });
  out.sort((a, b) => b.score - a.score);
  return out;
}
