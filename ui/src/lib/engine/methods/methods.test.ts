import { describe, expect, it } from 'vitest';
import { method } from '$test/sessionEnv';
import { methodBaseNumbers, methodNumbers } from '$lib/session/methods';
import { WHEEL_ORDER } from '$lib/wheel';
import type { SnapshotEntry } from '$lib/session/flow';
import type { MethodRecord, TrackedNumber } from '$lib/session/types';
import { builtInCatalogue } from './catalogue';
import {
  addTrackedNumber,
  clearTrackedNumbers,
  mergeRemoteMethods,
  methodStats,
  removeTrackedNumber,
  riskTag,
  suggestFollowNumber,
  toggleMethod,
  trackSpinAfterBooking,
  updateMethodCounters,
  updateSuiveuseChips
} from './methods';
import { createLocalTrackers, importHistoryIntoTables } from './trackers';

function logSink() {
  const lines: string[] = [];
  return { lines, log: (...a: unknown[]) => void lines.push(a.map(String).join(' ')) };
}

/** A session-like state around the built-in catalogue. */
function sessionState(overrides: Record<string, unknown> = {}) {
  return {
    methods: builtInCatalogue(),
    autoSniper: true,
    methodsRevision: 0,
    trackedNumbers: [] as TrackedNumber[],
    tour: 0,
    suiveuseKeepWinners: false,
    suiveuseTours: 5,
    suiveuseMaxChips: 10,
    playZero: true,
    playRepetition: true,
    lastSpun: null as number | null,
    gapCounters: {} as Record<string, number>,
    history: [] as number[],
    ...overrides
  };
}
type State = ReturnType<typeof sessionState>;

const byName = (s: State, name: string) => s.methods.find((m) => m.name === name)!;
const indexOf = (s: State, name: string) => s.methods.findIndex((m) => m.name === name);
const enabledNames = (s: State) => s.methods.filter((m) => m.enabled).map((m) => m.name);

describe('enabling rules', () => {
  it.each([
    {
      name: 'SNIPER on switches off the AI and other fixed sets, keeps the Suiveuses',
      before: ['Quillet AI', 'Suiveuse Pro', 'Suiveuse', 'Lucky 13'],
      toggle: 'SNIPER',
      after: ['SNIPER', 'Suiveuse Pro', 'Suiveuse'],
      autoSniper: true
    },
    {
      name: 'AI on switches off the SNIPER (and autoSniper) and other fixed sets',
      before: ['SNIPER', 'Suiveuse Pro', 'Lucky 13'],
      toggle: 'Quillet AI',
      after: ['Quillet AI', 'Suiveuse Pro'],
      autoSniper: false
    },
    {
      name: 'AI on with the SNIPER already off leaves autoSniper alone',
      before: ['Lucky 13'],
      toggle: 'Quillet AI',
      after: ['Quillet AI'],
      autoSniper: true
    },
    {
      name: 'Suiveuse Pro on switches nothing off',
      before: ['SNIPER', 'Lucky 13'],
      toggle: 'Suiveuse Pro',
      after: ['SNIPER', 'Suiveuse Pro', 'Lucky 13'],
      autoSniper: true
    },
    {
      name: 'switching off changes nothing else',
      before: ['SNIPER', 'Suiveuse Pro'],
      toggle: 'SNIPER',
      after: ['Suiveuse Pro'],
      autoSniper: true
    }
  ])('$name', ({ before, toggle, after, autoSniper }) => {
    const s = sessionState();
    for (const n of before) byName(s, n).enabled = true;
    toggleMethod(s, indexOf(s, toggle));
    expect(enabledNames(s)).toEqual(after);
    expect(s.autoSniper).toBe(autoSniper);
    expect(s.methodsRevision).toBe(1);
  });

  it('a remote "halvexAI" method counts as AI-kind; an out-of-range index does nothing', () => {
    const s = sessionState();
    s.methods.push(method('Remote AI', 'halvexAI', [], false));
    byName(s, 'SNIPER').enabled = true;
    toggleMethod(s, s.methods.length - 1);
    expect(enabledNames(s)).toEqual(['Remote AI']);
    expect(s.autoSniper).toBe(false);
    toggleMethod(s, 999);
    expect(s.methodsRevision).toBe(1);
  });
});

describe('number sets', () => {
  it('an enabled "Finale Ace" plays 0, 1, 11, 21, 31 and the last number', () => {
    const s = sessionState({ lastSpun: 8 });
    const ace = byName(s, 'Finale Ace');
    ace.enabled = true;
    expect(methodBaseNumbers(ace, s)).toEqual([1, 11, 21, 31]);
    expect(methodNumbers(ace, s).sort((a, b) => a - b)).toEqual([0, 1, 8, 11, 21, 31]);
    expect(methodNumbers(ace, { ...s, playZero: false, playRepetition: false })).toEqual([
      1, 11, 21, 31
    ]);
  });

  it('a Suiveuse on 0 plays 13 numbers; on 10 the six each side, the target and 0', () => {
    const s = sessionState();
    const suiveuse = byName(s, 'Suiveuse');
    suiveuse.followTarget = 0;
    expect(methodBaseNumbers(suiveuse, s).sort((a, b) => a - b)).toEqual(
      [...WHEEL_ORDER.slice(0, 7), ...WHEEL_ORDER.slice(31)].sort((a, b) => a - b)
    );
    suiveuse.followTarget = 10; // position 18: 0 is not among its neighbours
    const set = methodBaseNumbers(suiveuse, s);
    expect(set).toHaveLength(14);
    expect(set).toContain(10);
    expect(set).toContain(0);
    suiveuse.followTarget = null;
    expect(methodBaseNumbers(suiveuse, s)).toEqual([]);
  });
});

describe('counters during booking', () => {
  function entry(m: MethodRecord, s: State): SnapshotEntry {
    return { method: m, full: methodNumbers(m, s), base: methodBaseNumbers(m, s) };
  }

  it.each([
    {
      spin: 11,
      hits: 1,
      misses: 0,
      gap: 0,
      line: '[WIN] Finale Ace: numéro 11 dans numéros propres, écart reset'
    },
    {
      spin: 0,
      hits: 1,
      misses: 0,
      gap: 4,
      line: '[WIN-BONUS] Finale Ace: numéro 0 via répétition/zéro, écart continue=4'
    },
    {
      spin: 8,
      hits: 1,
      misses: 0,
      gap: 4,
      line: '[WIN-BONUS] Finale Ace: numéro 8 via répétition/zéro, écart continue=4'
    },
    {
      spin: 5,
      hits: 0,
      misses: 1,
      gap: 4,
      line: '[MISS] Finale Ace: numéro 5 pas dans covered, écart=4'
    }
  ])('Finale Ace with both options, spin $spin', ({ spin, hits, misses, gap, line }) => {
    const s = sessionState({ lastSpun: 8, gapCounters: { 'Finale Ace': 3 } });
    const ace = byName(s, 'Finale Ace');
    ace.enabled = true;
    const log = logSink();
    const r = updateMethodCounters(entry(ace, s), spin, s, log);
    expect([ace.hits, ace.misses, s.gapCounters['Finale Ace']]).toEqual([hits, misses, gap]);
    expect(r.hit).toBe(hits === 1);
    expect(log.lines).toEqual([line]);
  });

  it('skips a method with an empty set', () => {
    const s = sessionState();
    const sniper = byName(s, 'SNIPER');
    const r = updateMethodCounters({ method: sniper, full: [], base: [] }, 4, s);
    expect([sniper.hits, sniper.misses, s.gapCounters.SNIPER]).toEqual([0, 0, undefined]);
    expect(r).toEqual({ hit: false, suiveuseProWon: false });
  });

  it.each([
    {
      keep: false,
      tracked: [
        [4, 3, 2],
        [9, 1, 6]
      ],
      expected: [[9, 1, 6]]
    },
    {
      keep: true,
      tracked: [
        [4, 3, 2],
        [9, 1, 6]
      ],
      expected: [
        [4, 1, 10],
        [9, 1, 6]
      ]
    }
  ])('Suiveuse Pro win with keep-winners $keep', ({ keep, tracked, expected }) => {
    const s = sessionState({
      tour: 10,
      suiveuseKeepWinners: keep,
      trackedNumbers: tracked.map(([n, chips, tour]) => ({ n, chips, tour })),
      gapCounters: { 'Suiveuse Pro': 5 }
    });
    const pro = byName(s, 'Suiveuse Pro');
    pro.enabled = true;
    const log = logSink();
    const r = updateMethodCounters(entry(pro, s), 4, s, log);
    expect(r.suiveuseProWon).toBe(true);
    expect(pro.hits).toBe(1);
    expect(s.gapCounters['Suiveuse Pro']).toBe(0);
    expect(s.trackedNumbers.map((t) => [t.n, t.chips, t.tour])).toEqual(expected);
    expect(log.lines[0]).toBe(
      keep ? '[Suiveuse Pro] Reset: 4 → 1 jeton (gardé)' : '[Suiveuse Pro] Retiré: 4 | Restant: 1'
    );
  });

  it('Suiveuse Pro: a spin not tracked is a miss only when the list is not empty', () => {
    const s = sessionState({ trackedNumbers: [{ n: 4, chips: 1, tour: 0 }] });
    const pro = byName(s, 'Suiveuse Pro');
    pro.enabled = true;
    updateMethodCounters(entry(pro, s), 7, s);
    expect([pro.misses, s.gapCounters['Suiveuse Pro']]).toEqual([1, 1]);
    clearTrackedNumbers(s);
    updateMethodCounters(entry(pro, s), 7, s);
    expect([pro.misses, s.gapCounters['Suiveuse Pro']]).toEqual([1, 1]);
  });
});

describe('Suiveuse Pro list', () => {
  it('a number added at tour 10 with 5 tours per chip: 1 chip to tour 14, 2 from 15, capped', () => {
    const s = sessionState({ tour: 10, suiveuseMaxChips: 3 });
    addTrackedNumber(s, 17);
    const chipsAt = (tour: number) => {
      s.tour = tour;
      updateSuiveuseChips(s);
      return s.trackedNumbers[0].chips;
    };
    expect([10, 14, 15, 19, 20, 24, 25, 60].map(chipsAt)).toEqual([1, 1, 2, 2, 3, 3, 3, 3]);
    // chips never go down, even when the cap is lowered
    s.suiveuseMaxChips = 2;
    expect(chipsAt(61)).toBe(3);
  });

  it('non-numeric or zero settings fall back to 5 tours and 10 chips', () => {
    const s = sessionState({ tour: 0 });
    addTrackedNumber(s, 3);
    Object.assign(s, { tour: 100, suiveuseTours: 0, suiveuseMaxChips: 'x' });
    const log = logSink();
    updateSuiveuseChips(s as never, log);
    expect(s.trackedNumbers[0].chips).toBe(10);
    expect(log.lines[0]).toBe(
      '[updateSuiveuseChips] Current tour: 100, Config: +1 after 5 tours, max 10 chips'
    );
    expect(log.lines).toContain('[Suiveuse Pro] ✓ UPGRADE: 3 → 10 jetons');
  });

  it('add ignores tracked and invalid numbers; remove and clear bump the revision', () => {
    const s = sessionState({ tour: 3 });
    const log = logSink();
    expect(addTrackedNumber(s, 5, log)).toBe(true);
    expect(addTrackedNumber(s, 5, log)).toBe(false);
    expect(addTrackedNumber(s, 37, log)).toBe(false);
    expect(log.lines).toEqual(['[Suiveuse Pro] Ajouté: 5 à tour 3 | Total: 1 numéros']);
    expect(s.methodsRevision).toBe(1);
    removeTrackedNumber(s, 5);
    addTrackedNumber(s, 6);
    clearTrackedNumbers(s);
    expect(s.trackedNumbers).toEqual([]);
    expect(s.methodsRevision).toBe(4);
  });

  it('after booking: the spin joins unless a tracked number won, then chips grow', () => {
    const s = sessionState({ tour: 20, trackedNumbers: [{ n: 1, chips: 1, tour: 5 }] });
    trackSpinAfterBooking(s, 9, false);
    expect(s.trackedNumbers.map((t) => [t.n, t.chips])).toEqual([
      [1, 4],
      [9, 1]
    ]);
    trackSpinAfterBooking(s, 12, true);
    expect(s.trackedNumbers.map((t) => t.n)).toEqual([1, 9]);
  });
});

describe('suggested number', () => {
  const base = () => ({
    ...createLocalTrackers(),
    trackedNumbers: [] as TrackedNumber[],
    analysisCache: { markov: null, signature: null }
  });

  it('draws a random number below 5 spins', () => {
    expect(suggestFollowNumber({ ...base(), history: [1, 2, 3, 4] }, () => 0.999)).toBe(36);
    expect(suggestFollowNumber({ ...base(), history: [] }, () => 0)).toBe(0);
  });

  it('picks the longest gap, lowest number on ties, skipping tracked numbers; 0 when all tracked', () => {
    const history = Array.from({ length: 40 }, (_, i) => i % 36); // 36 never fell
    const never = suggestFollowNumber({ ...base(), history }, () => 0);
    expect(never).toBe(36);
    const all = Array.from({ length: 37 }, (_, n) => ({ n, chips: 1, tour: 0 }));
    expect(suggestFollowNumber({ ...base(), history, trackedNumbers: all }, () => 0)).toBe(0);
    const s = {
      ...base(),
      history: [5, 6, 7, 8, 9],
      trackedNumbers: [{ n: 0, chips: 1, tour: 0 }]
    };
    // every number but 5..9 has gap 5; 0 is tracked, so 1 comes first
    expect(suggestFollowNumber(s, () => 0)).toBe(1);
  });

  it('adds the native signature and Markov bonuses by rank and logs the sources', () => {
    const s = {
      ...base(),
      history: Array.from({ length: 37 }, (_, i) => i), // gap of n is n
      analysisCache: {
        signature: { predictions: [2, 3], consistency: 60 } as never,
        markov: {
          predictions: [{ number: 1, probability: 0.5, count: 3 }],
          confidence: 40
        } as never
      }
    };
    // 2: 2 + (12 − 0) = 14; 3: 3 + 11 = 14; 1: 1 + 15 + 10 = 26; 36: 36
    const log = logSink();
    expect(suggestFollowNumber(s, () => 0, log)).toBe(36);
    s.trackedNumbers = Array.from({ length: 10 }, (_, i) => ({ n: 27 + i, chips: 1, tour: 0 }));
    // 26 has 26, 1 has 26 too: lower number first
    expect(suggestFollowNumber(s, () => 0, log)).toBe(1);
    expect(log.lines).toEqual(['[Suiveuse] 📊 1 choisi (écart: 1 + MKV bonus)']);
  });

  it('falls back to the local tables from 50 transitions', () => {
    // Every number once (0..36), then 4, 30 twelve times: 60 transitions, newest 30.
    const chrono = [...Array.from({ length: 37 }, (_, i) => i)];
    for (let i = 0; i < 12; i++) chrono.push(4, 30);
    const history = [...chrono].reverse();
    const t = createLocalTrackers();
    importHistoryIntoTables(t, history);
    // Successors of 30: 4 (11) and 31 (1), +15 each; of the pair (4, 30): 4, +25.
    // Gaps: k → 60 − k for the first block; 31 → 29 + 15 = 44 beats 17 → 43.
    const trackedNumbers = Array.from({ length: 17 }, (_, n) => ({ n, chips: 1, tour: 0 }));
    const s = { ...t, history, trackedNumbers, analysisCache: { markov: null, signature: null } };
    const log = logSink();
    expect(suggestFollowNumber(s, () => 0, log)).toBe(31);
    expect(log.lines).toEqual(['[Suiveuse] 📊 31 choisi (écart: 29 + MKV bonus)']);
    // Below 50 transitions the tables give nothing: 17 (gap 43) comes first.
    const short = {
      ...createLocalTrackers(),
      history,
      trackedNumbers,
      analysisCache: s.analysisCache
    };
    expect(suggestFollowNumber(short, () => 0)).toBe(17);
  });
});

describe('method statistics', () => {
  it('walks the history oldest first, closing gaps on hits into the histogram', () => {
    const s = sessionState({ playZero: false, playRepetition: false });
    const m = method('Duo', 'fixed13', [1, 2], true);
    // oldest → newest: 1, 5, 5, 2, 5 × 14, 1, 5, 5
    const chrono = [1, 5, 5, 2, ...Array(14).fill(5), 1, 5, 5];
    s.history = [...chrono].reverse();
    const st = methodStats(m, s);
    expect(st.hits).toBe(3);
    expect(st.maxGap).toBe(14);
    expect(st.avgGap).toBe(8);
    expect(st.currentGap).toBe(2);
    expect(st.gapDist[2]).toBe(1);
    expect(st.gapDist[12]).toBe(1);
    expect(st.gapDist[0]).toBe(0);
    expect(st.theo).toBeCloseTo((2 / 37) * 100, 12);
    expect(st.actual).toBeCloseTo((3 / 21) * 100, 12);
    expect(st.delta).toBeCloseTo(st.actual - st.theo, 12);
  });

  it('reads the gap counter for the SNIPER, the AI and the Suiveuse Pro; zeros without history', () => {
    const s = sessionState({ gapCounters: { SNIPER: 7, 'Quillet AI': 2 } });
    expect(methodStats(byName(s, 'SNIPER'), s)).toMatchObject({
      currentGap: 7,
      actual: 0,
      hits: 0
    });
    expect(methodStats(byName(s, 'Quillet AI'), s).currentGap).toBe(2);
    expect(methodStats(byName(s, 'Suiveuse Pro'), s).currentGap).toBe(0);
  });

  it.each([
    [-5.01, 'Risque'],
    [-5, 'Attention'],
    [-2.01, 'Attention'],
    [-2, 'OK'],
    [3, 'OK']
  ] as const)('risk tag of delta %s is %s', (delta, tag) => expect(riskTag(delta)).toBe(tag));
});

describe('remote catalogue', () => {
  const entries = [
    { id: 'r1', name: 'Remote One', numbers: [1, 2, 3, 99, 2.5, '4'], enabledDefault: true },
    { id: 'r2', numbers: Array.from({ length: 15 }, (_, i) => i) },
    { id: 'r3', name: 'Empty', enabledDefault: true }
  ];

  it('appends the remote methods with normalised numbers and kinds, one fixed set enabled', () => {
    const local = builtInCatalogue();
    const log = logSink();
    const r = mergeRemoteMethods(local, entries, log);
    expect(r.changed).toBe(true);
    expect(r.methods).toHaveLength(151);
    const remote = r.methods.slice(148);
    expect(remote.map((m) => [m.id, m.name, m.kind, m.fixedNumbers, m.enabled])).toEqual([
      ['r1', 'Remote One', 'fixed13', [1, 2, 3], true],
      ['r2', 'r2', 'fixed18', Array.from({ length: 15 }, (_, i) => i), false],
      ['r3', 'Empty', 'fixed13', [], false] // only the first enabled other fixed set stays on
    ]);
    expect(remote.every((m) => m.fromFirebase)).toBe(true);
    expect(local).toHaveLength(148); // the input list is not touched
    expect(log.lines).toEqual([
      '[Quillet] Firebase methods loaded: 3',
      '[Quillet] Firebase methods updated: 151 methods (preserved enabled states)'
    ]);
  });

  it('same ids with other names or numbers change nothing; a new id keeps counters by id', () => {
    const first = mergeRemoteMethods(builtInCatalogue(), entries).methods;
    const r1 = first.find((m) => m.id === 'r1')!;
    Object.assign(r1, { hits: 4, misses: 6, stakeSpent: 2.5, enabled: false });
    const renamed = entries.map((e) => ({ ...e, name: 'Autre', numbers: [7] }));
    const same = mergeRemoteMethods(first, renamed);
    expect(same.changed).toBe(false);
    expect(same.methods).toBe(first);
    expect(first.find((m) => m.id === 'r1')!.fixedNumbers).toEqual([1, 2, 3]);

    const grown = mergeRemoteMethods(first, [...renamed, { id: 'r4', numbers: [5] }]);
    expect(grown.changed).toBe(true);
    const kept = grown.methods.find((m) => m.id === 'r1')!;
    expect([kept.name, kept.hits, kept.misses, kept.stakeSpent, kept.enabled]).toEqual([
      'Autre',
      4,
      6,
      2.5,
      false
    ]);
  });
});
