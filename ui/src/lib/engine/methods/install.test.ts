import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createLiveSession, type LiveSession } from '$lib/live';
import { testEnv, useFakeClock, type TestEnv } from '$test/sessionEnv';

let env: TestEnv;
beforeEach(() => {
  useFakeClock();
  env = testEnv();
});
afterEach(() => vi.useRealTimers());

const named = (s: LiveSession, name: string) => s.state.methods.findIndex((m) => m.name === name);
const tracked = (s: LiveSession) => s.state.trackedNumbers.map((t) => [t.n, t.chips, t.tour]);

describe('betting methods in the live session', () => {
  it('reads the SNIPER memory once when the live session is created', () => {
    env.storage.setItem('sniperV4', JSON.stringify({ modeWeights: { neighbors: 2.4 } }));
    const s = createLiveSession(env);
    expect(s.sniper.state.modeWeights.neighbors).toBe(2.4);
  });

  it('starts with the built-in catalogue, nothing covered', () => {
    const s = createLiveSession(env);
    expect(s.state.methods).toHaveLength(148);
    expect(s.state.coveredNumbers).toEqual([]);
  });

  it('Suiveuse Pro: every losing spin joins the list, a winner leaves it, chips grow with tours', () => {
    const s = createLiveSession(env);
    // The automatic SNIPER would switch itself on from the third spin and cover more numbers.
    s.update((st) => {
      st.suiveuseTours = 3;
      st.autoSniper = false;
    });
    s.methodOps.toggleMethod(named(s, 'Suiveuse Pro'));
    for (const n of [5, 9, 14]) s.onNumber(n);
    expect(tracked(s)).toEqual([
      [5, 1, 1],
      [9, 1, 2],
      [14, 1, 3]
    ]);
    expect(s.state.coveredNumbers.sort((a, b) => a - b)).toEqual([0, 5, 9, 14]);
    s.onNumber(20);
    expect(tracked(s)[0]).toEqual([5, 2, 1]); // 3 tours since tour 1
    const pro = s.state.methods[named(s, 'Suiveuse Pro')];
    expect([pro.hits, pro.misses, s.state.gapCounters['Suiveuse Pro']]).toEqual([0, 3, 3]);
    s.onNumber(9); // a tracked number wins: it leaves, nothing is added
    expect(tracked(s).map((t) => t[0])).toEqual([5, 14, 20]);
    expect([pro.hits, s.state.gapCounters['Suiveuse Pro']]).toEqual([1, 0]);
  });

  it('the plain Suiveuse follows every spin, enabled or not, and books against its old target', () => {
    const s = createLiveSession(env);
    s.update((st) => void (st.autoSniper = false)); // keeps the SNIPER out of the coverage
    const i = named(s, 'Suiveuse');
    s.onNumber(10);
    expect(s.state.methods[i].followTarget).toBe(10);
    s.update((st) => void (st.methods[i].enabled = true));
    s.onNumber(26); // opposite 10 on the wheel: a miss, then it follows 26
    s.onNumber(0); // 0 belongs to the Suiveuse's own numbers
    const m = s.state.methods[i];
    expect([m.hits, m.misses, s.state.gapCounters.Suiveuse, m.followTarget]).toEqual([1, 1, 0, 0]);
    expect(env.lines).toContain('[MISS] Suiveuse: numéro 26 pas dans covered, écart=1');
    expect(env.lines).toContain('[WIN] Suiveuse: numéro 0 dans numéros propres, écart reset');
    expect(s.state.coveredNumbers).toHaveLength(13);
  });

  it('while paused only the gap counters move', () => {
    const s = createLiveSession(env);
    const i = named(s, 'Douzaine Or');
    s.update((st) => {
      st.methods[i].enabled = true;
      st.paused = true;
    });
    s.onNumber(20);
    s.onNumber(3);
    const m = s.state.methods[i];
    expect([m.hits, m.misses, s.state.gapCounters['Douzaine Or']]).toEqual([0, 0, 0]);
  });

  it('trackers move at every spin and undo takes the spin back out of them', () => {
    const s = createLiveSession(env);
    for (const n of [1, 2, 3, 4]) s.onNumber(n);
    expect(s.state.markovTable.totalTransitions).toBe(3);
    expect(s.state.signatureTracker.distances).toHaveLength(3);
    expect(s.state.sequenceTable.get('2,3')?.get(4)).toBe(1);
    s.undoLastSpin();
    expect(s.state.history).toEqual([3, 2, 1]);
    expect(s.state.markovTable.totalTransitions).toBe(2);
    expect(s.state.signatureTracker.distances).toHaveLength(2);
    expect(s.state.sequenceTable.get('2,3')).toBeUndefined();
    expect(s.methodOps.importHistoryIntoTables()).toBe(2);
    expect(s.state.markovTable.totalTransitions).toBe(2);
  });

  it('undo copies of the sequence table share its rows, yet every copy stays as its spin left it', () => {
    // Repeated pairs, so that later spins write to rows the copies share.
    const spins = [1, 2, 3, 1, 2, 3, 1, 2, 4, 1, 2, 3, 7, 1, 2];
    const rows = (s: LiveSession) =>
      JSON.stringify([...s.state.sequenceTable].map(([key, row]) => [key, [...row]]));
    const after = (k: number) => {
      const fresh = createLiveSession(testEnv());
      for (const n of spins.slice(0, k)) fresh.onNumber(n);
      return rows(fresh);
    };
    const s = createLiveSession(env);
    for (const n of spins) s.onNumber(n);
    expect(rows(s)).toBe(after(spins.length));
    // A session run from a copy (the simulation's) writes to rows of its own.
    const copy = createLiveSession(testEnv());
    copy.restoreCopy(s.takeCopy());
    for (const n of [1, 2, 3, 1, 2]) copy.onNumber(n);
    expect(rows(s)).toBe(after(spins.length));
    for (let k = spins.length - 1; k >= spins.length - 8; k--) {
      expect(s.undoLastSpin()).toBe('restored');
      expect(rows(s)).toBe(after(k));
    }
    // Spun again after the undo: the rows restored are shared with older copies.
    s.onNumber(3);
    expect(s.undoLastSpin()).toBe('restored');
    expect(s.undoLastSpin()).toBe('restored');
    expect(rows(s)).toBe(after(spins.length - 9));
  });

  it('once a stored state is applied, the chips catch up 50 ms later', () => {
    const s = createLiveSession(env);
    s.update((st) => {
      st.methods[named(s, 'Suiveuse Pro')].enabled = true;
      st.tour = 40;
      st.trackedNumbers = [{ n: 7, chips: 1, tour: 10 }];
    });
    s.markStateLoaded();
    expect(env.lines).toContain('[Init] Updating Suiveuse chips on load, tour: 40 tracked: 1');
    vi.advanceTimersByTime(49);
    expect(tracked(s)).toEqual([[7, 1, 10]]);
    vi.advanceTimersByTime(1);
    expect(tracked(s)).toEqual([[7, 7, 10]]);
  });

  it('no chip update on load when the Suiveuse Pro is off', () => {
    const s = createLiveSession(env);
    s.update((st) => void (st.trackedNumbers = [{ n: 7, chips: 1, tour: 0 }]));
    s.update((st) => void (st.tour = 40));
    s.markStateLoaded();
    vi.advanceTimersByTime(100);
    expect(tracked(s)).toEqual([[7, 1, 0]]);
  });

  it('remote catalogue merge through the session bumps the revision only when the list changes', () => {
    const s = createLiveSession(env);
    const r0 = s.state.methodsRevision;
    s.methodOps.mergeRemoteMethods([{ id: 'x', numbers: [1, 2] }]);
    expect(s.state.methods).toHaveLength(149);
    expect(s.state.methodsRevision).toBe(r0 + 1);
    s.methodOps.mergeRemoteMethods([{ id: 'x', numbers: [3] }]);
    expect(s.state.methodsRevision).toBe(r0 + 1);
  });
});
