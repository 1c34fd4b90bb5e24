import { describe, expect, it } from 'vitest';
import { WHEEL_ORDER, numberAt, wheelPosition } from '$lib/wheel';
import {
  createLocalTrackers,
  createMarkovTable,
  createSignatureTracker,
  importHistoryIntoTables,
  localConvergence,
  markovTopNext,
  recordSequence,
  recordTransition,
  resetSignatureTracker,
  sequenceTopNext,
  updateLocalTrackers,
  updateSignatureTracker,
  type LocalTrackers
} from './trackers';

/** Feeds spins oldest first through the per-spin update, as the flow does. */
function feed(trackers: LocalTrackers, spins: number[], lines: string[] = []): number[] {
  let history: number[] = [];
  const logger = { log: (...a: unknown[]) => void lines.push(a.join(' ')) };
  for (const n of spins) {
    history = [n, ...history];
    updateLocalTrackers(trackers, history, logger);
  }
  return history;
}

/** Spins that walk the wheel by the given signed distances, starting at 0. */
function walk(distances: number[], start = 0): number[] {
  const out = [start];
  let p = wheelPosition(start);
  for (const d of distances) {
    p += d;
    out.push(numberAt(p));
  }
  return out;
}

describe('signature tracker', () => {
  it('has fast statistics after 10 spins but predicts only from the 10th distance', () => {
    const t = createLocalTrackers();
    const spins = walk([5, 5, 5, 5, 5, 5, 5, 5, 5, 5]);
    feed(t, spins.slice(0, 10));
    const sig = t.signatureTracker;
    expect(sig.distances).toHaveLength(9);
    expect(sig.fastDistances).toEqual([5, 5, 5, 5, 5]);
    expect(sig.fastAvg).toBe(5);
    expect(sig.fastStd).toBe(0);
    expect([sig.avgDistance, sig.stdDev, sig.consistency, sig.predictedNumbers]).toEqual([
      0,
      0,
      0,
      []
    ]);

    const t2 = createLocalTrackers();
    const log: string[] = [];
    feed(t2, spins, log);
    const s2 = t2.signatureTracker;
    expect(s2.distances).toHaveLength(10);
    expect([s2.avgDistance, s2.stdDev, s2.consistency]).toEqual([5, 0, 100]);
    // offsets floor(5 − 0) .. ceil(5 + 0): the single number 5 pockets after the newest spin
    expect(s2.predictedNumbers).toEqual([numberAt(wheelPosition(spins[10]) + 5)]);
    expect(log).toContain(
      '[SIGNATURE] Distance: +5 | Moy: +5 | Std: 0.0 | Régularité: 100% | Fast: +5.0'
    );
    expect(
      log.some(
        (l) => l.startsWith('[SIGNATURE] Secteur prédit: ') && l.endsWith('(distance +5 à +5)')
      )
    ).toBe(true);
  });

  it('blends the fast window 0.7/0.3, takes the smaller deviation and keeps 25 and 5 samples', () => {
    const sig = createSignatureTracker();
    const d = [...Array(20).fill(10), -2, 2, -2, 2, 0, 1, 1, 1, 1, 1];
    const spins = walk(d);
    let history: number[] = [];
    for (const n of spins) {
      history = [n, ...history];
      updateSignatureTracker(sig, history);
    }
    expect(sig.distances).toEqual(d.slice(-25));
    expect(sig.fastDistances).toEqual([1, 1, 1, 1, 1]);
    const m = d.slice(-25).reduce((a, b) => a + b, 0) / 25;
    expect(sig.avgDistance).toBe(Math.round(0.7 * 1 + 0.3 * m));
    expect(sig.stdDev).toBe(0);
  });

  it('empties the prediction when the regularity falls below 20 %', () => {
    const t = createLocalTrackers();
    feed(t, walk([4, 4, 4, 4, 4, 4, 4, 4, 4, 4]));
    expect(t.signatureTracker.predictedNumbers.length).toBeGreaterThan(0);
    // Wildly alternating distances: deviation about 17, regularity 0
    feed(t, walk([18, -18, 17, -17, 18, -18, 17, -17, 18, -18], 5));
    expect(t.signatureTracker.consistency).toBeLessThan(20);
    expect(t.signatureTracker.predictedNumbers).toEqual([]);
  });

  it('reset empties lists and figures', () => {
    const t = createLocalTrackers();
    feed(t, walk(Array(12).fill(3)));
    const lines: string[] = [];
    resetSignatureTracker(t.signatureTracker, { log: (l) => void lines.push(String(l)) });
    expect(t.signatureTracker).toEqual(createSignatureTracker());
    expect(lines).toEqual(['[SIGNATURE] Reset - Nouveau croupier/table']);
  });
});

describe('transition and sequence tables', () => {
  it('answers nothing below 50 transitions, then shrinks row counts towards uniform', () => {
    const table = createMarkovTable();
    // 49 transitions, 10 of them out of 7: 7 → 9 six times, 7 → 3 four times
    let history: number[] = [];
    const spins: number[] = [];
    for (let i = 0; i < 6; i++) spins.push(7, 9);
    for (let i = 0; i < 4; i++) spins.push(7, 3);
    while (spins.length < 50) spins.push(20 + (spins.length % 5));
    for (const n of spins) {
      history = [n, ...history];
      recordTransition(table, history);
    }
    expect(table.totalTransitions).toBe(49);
    expect(markovTopNext(table, 7)).toEqual([]);
    history = [11, ...history];
    recordTransition(table, history);
    const top = markovTopNext(table, 7);
    const c = 10;
    const r = Math.max(0.1, 2 * Math.exp(-c / 30));
    expect(top.map((x) => [x.number, x.count])).toEqual([
      [9, 6],
      [3, 4]
    ]);
    expect(top[0].probability).toBeCloseTo((6 + r) / (c + 37 * r), 12);
    expect(top[0].rawProbability).toBeCloseTo(0.6, 12);
    expect(top[0].bias).toBeCloseTo(top[0].probability - 1 / 37, 12);
    expect(top[0].shrinkage).toBeCloseTo(r, 12);
  });

  it('gives no successors for a row of 4 transitions even in a table of 50 or more', () => {
    const t = createLocalTrackers();
    const spins: number[] = [];
    for (let i = 0; i < 4; i++) spins.push(13, 1);
    while (spins.length < 70) spins.push(20 + (spins.length % 7));
    feed(t, spins);
    expect(t.markovTable.totalTransitions).toBeGreaterThanOrEqual(50);
    expect(t.markovTable.transitionCounts![13]).toBe(4);
    expect(markovTopNext(t.markovTable, 13)).toEqual([]);
  });

  it('returns at most 5 successors, highest probability first', () => {
    const t = createLocalTrackers();
    const spins: number[] = [];
    for (let k = 1; k <= 8; k++) for (let i = 0; i < k; i++) spins.push(0, k);
    feed(t, spins);
    expect(markovTopNext(t.markovTable, 0).map((x) => x.number)).toEqual([8, 7, 6, 5, 4]);
  });

  it('sequence successors: most frequent first, ties in first-seen order', () => {
    const seq = createLocalTrackers().sequenceTable;
    let history: number[] = [];
    for (const n of [4, 5, 9, 4, 5, 2, 4, 5, 2, 4, 5, 30, 4, 5, 9]) {
      history = [n, ...history];
      recordSequence(seq, history);
    }
    expect(sequenceTopNext(seq, 4, 5, 3)).toEqual([
      { number: 9, count: 2 },
      { number: 2, count: 2 },
      { number: 30, count: 1 }
    ]);
    expect(sequenceTopNext(seq, 4, 5, 1)).toEqual([{ number: 9, count: 2 }]);
    expect(sequenceTopNext(seq, 5, 4, 3)).toEqual([]);
  });

  it('import of 60 spins counts 59 transitions and 58 sequence entries, skipping bad values', () => {
    const t = createLocalTrackers();
    const history = Array.from({ length: 60 }, (_, i) => WHEEL_ORDER[(i * 5) % 37]);
    const lines: string[] = [];
    const n = importHistoryIntoTables(t, history, { log: (l) => void lines.push(String(l)) });
    expect(n).toBe(59);
    expect(t.markovTable.totalTransitions).toBe(59);
    let entries = 0;
    for (const row of t.sequenceTable.values()) for (const c of row.values()) entries += c;
    expect(entries).toBe(58);
    expect(lines).toContain("[MARKOV] 59 transitions importées depuis l'historique");
    // The oldest pair counts older → newer: history is newest first.
    expect(t.markovTable.matrix![history[59]][history[58]]).toBeGreaterThan(0);

    const bad = [1, 2, 99, 3, 4];
    expect(importHistoryIntoTables(t, bad)).toBe(2); // 4→3 and 2→1
    expect(importHistoryIntoTables(t, [5], { log: (l) => void lines.push(String(l)) })).toBe(0);
    expect(lines.at(-1)).toBe("[MARKOV] Pas assez de données dans l'historique");
  });
});

describe('local convergence', () => {
  it('adds signature, transition and sequence points by rank', () => {
    const t = createLocalTrackers();
    // A pattern repeated: ... 0 → 32 → 15 gives transitions out of 15 and sequence (0,32)
    const spins: number[] = [];
    for (let i = 0; i < 30; i++) spins.push(0, 32, 15);
    feed(t, spins.concat([0, 32]));
    const history = [32, 0, ...[...spins].reverse()];
    const conv = localConvergence(t, history);
    // The regular +1 walk gives a 100 % signature: its sector scores 3 × (L − r).
    const sig = t.signatureTracker;
    expect(sig.consistency).toBeGreaterThanOrEqual(70);
    const top15 = conv.find((e) => e.number === 15)!;
    expect(top15.sources).toEqual(expect.arrayContaining(['MARKOV', 'SEQ']));
    // 15 is the only successor of 32 (2 × 7) and of the pair (0, 32) (3 × 3)
    const sigPoints = sig.predictedNumbers.includes(15)
      ? 3 * (sig.predictedNumbers.length - sig.predictedNumbers.indexOf(15))
      : 0;
    expect(top15.score).toBe(14 + 9 + sigPoints);
    expect(top15.convergence).toBe(top15.sources.length);
    expect(conv.map((e) => e.score)).toEqual([...conv.map((e) => e.score)].sort((a, b) => b - a));
  });

  it('is empty for an empty history and fresh trackers', () => {
    expect(localConvergence(createLocalTrackers(), [])).toEqual([]);
  });
});
