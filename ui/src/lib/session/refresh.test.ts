import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSession } from './session';
import { initialSectorStats } from './state';
import { testEnv, useFakeClock } from '$test/sessionEnv';

const range = (n: number) => Array.from({ length: n }, (_, i) => (i * 7) % 37);

/** Native side answering each command with a small tagged record, after `delay` ms. */
function nativeReplies(delay = 0, fail: string[] = []) {
  return (cmd: string) =>
    new Promise((resolve, reject) =>
      setTimeout(
        () => (fail.includes(cmd) ? reject(`${cmd} failed`) : resolve({ cmd, consistency: 10 })),
        delay
      )
    );
}

beforeEach(() => useFakeClock());
afterEach(() => vi.useRealTimers());

describe('native analysis refresh', () => {
  it.each([
    { spins: 9, cmds: [] },
    { spins: 10, cmds: ['get_distance_heatmap'] },
    { spins: 15, cmds: ['get_markov_predictions', 'get_distance_heatmap'] },
    {
      spins: 20,
      cmds: ['get_markov_predictions', 'get_signature_predictions', 'get_distance_heatmap']
    },
    {
      spins: 50,
      cmds: [
        'get_markov_predictions',
        'get_signature_predictions',
        'get_distance_heatmap',
        'detect_bias_full'
      ]
    }
  ])('with $spins spins calls $cmds', async ({ spins, cmds }) => {
    const env = testEnv(nativeReplies());
    const session = createSession(env, { fields: { history: range(spins) } });
    const p = session.refreshNativeAnalysis();
    await vi.runAllTimersAsync();
    await p;
    expect(env.calls.map((c) => c.cmd)).toEqual(cmds);
    for (const c of env.calls) {
      const sent = (c.args.history ?? c.args.spins) as number[];
      expect(sent).toEqual(range(spins)); // newest first, as held
    }
    expect(env.calls.find((c) => c.cmd === 'get_markov_predictions')?.args.count ?? 10).toBe(10);
  });

  it('is throttled to one refresh per second after the end of the previous one', async () => {
    const env = testEnv(nativeReplies(300));
    const session = createSession(env, { fields: { history: range(10) } });
    const count = () => env.calls.length;

    void session.refreshNativeAnalysis();
    void session.refreshNativeAnalysis(); // still running: not started again
    expect(count()).toBe(1);
    await vi.advanceTimersByTimeAsync(300); // first refresh ends at t+300
    expect(session.state.analysisCache.lastUpdate).toBe(Date.now());

    await vi.advanceTimersByTimeAsync(999);
    void session.refreshNativeAnalysis();
    expect(count()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    void session.refreshNativeAnalysis();
    expect(count()).toBe(2);
  });

  it('keeps the previous result of a failed call and logs its tag', async () => {
    let fail: string[] = [];
    const env = testEnv((cmd) => nativeReplies(0, fail)(cmd));
    const session = createSession(env, { fields: { history: range(50) } });
    const first = session.refreshNativeAnalysis();
    await vi.runAllTimersAsync();
    await first;
    const cache = session.state.analysisCache;
    const before = { ...cache };
    expect(before.bias).toEqual({ cmd: 'detect_bias_full', consistency: 10 });

    fail = [
      'get_markov_predictions',
      'get_signature_predictions',
      'get_distance_heatmap',
      'detect_bias_full'
    ];
    vi.advanceTimersByTime(1000);
    const second = session.refreshNativeAnalysis();
    await vi.runAllTimersAsync();
    await second;
    expect(cache.markov).toBe(before.markov);
    expect(cache.signature).toBe(before.signature);
    expect(cache.heatmap).toBe(before.heatmap);
    expect(cache.bias).toBe(before.bias);
    for (const tag of [
      '[NATIVE MARKOV] Error:',
      '[NATIVE SIGNATURE] Error:',
      '[NATIVE HEATMAP] Error:',
      '[NATIVE] Bias detection error:'
    ]) {
      expect(env.lines.some((l) => l.startsWith(tag))).toBe(true);
    }
  });

  it('gives up a call that never settles after 5 s, logs its tag and keeps refreshing', async () => {
    let markovCalls = 0;
    const env = testEnv((cmd) => {
      if (cmd === 'get_markov_predictions' && ++markovCalls === 1) {
        // Never settles, then a late reply once the next refresh has stored its own.
        return new Promise((resolve) => setTimeout(() => resolve({ cmd, stale: true }), 60_000));
      }
      return Promise.resolve({ cmd, consistency: 10 });
    });
    const session = createSession(env, { fields: { history: range(15) } });
    const first = session.refreshNativeAnalysis();
    await vi.advanceTimersByTimeAsync(4999);
    expect(session.state.analysisCache.heatmap).not.toBeNull();
    expect(session.state.analysisCache.lastUpdate).toBe(0); // still waiting for Markov
    await vi.advanceTimersByTimeAsync(1);
    await first;
    expect(env.lines).toContain(
      '[NATIVE MARKOV] Error: délai dépassé (5000 ms) pour get_markov_predictions'
    );
    expect(session.state.analysisCache.markov).toBeNull();
    await vi.advanceTimersByTimeAsync(1000);
    await session.refreshNativeAnalysis();
    expect(session.state.analysisCache.markov).toEqual({
      cmd: 'get_markov_predictions',
      consistency: 10
    });
    await vi.advanceTimersByTimeAsync(60_000); // the first call's late reply is dropped
    expect(session.state.analysisCache.markov).toEqual({
      cmd: 'get_markov_predictions',
      consistency: 10
    });
  });

  it('logs a consistent dealer signature', async () => {
    const env = testEnv(async (cmd) =>
      cmd === 'get_signature_predictions'
        ? {
            predictions: [4, 21, 2, 25, 17, 34],
            avg_distance: -2.25,
            std_dev: 1,
            consistency: 62.4
          }
        : {}
    );
    const session = createSession(env, { fields: { history: range(20) } });
    await session.refreshNativeAnalysis();
    expect(env.lines).toContain('[NATIVE SIGNATURE] [4,21,2,25,17] | Avg dist: -2.3 | Cons: 62%');
  });

  it('is started by each spin without waiting, and a failure is logged', async () => {
    const env = testEnv(() => Promise.reject('command get_distance_heatmap not found'));
    const session = createSession(env, { fields: { history: range(9) } });
    session.onNumber(3);
    expect(env.calls.map((c) => c.cmd)).toEqual(['get_distance_heatmap']);
    await vi.advanceTimersByTimeAsync(0);
    expect(env.lines).toContain('[NATIVE HEATMAP] Error: command get_distance_heatmap not found');
  });
});

describe('statistics refresh', () => {
  const stats = (hot: number[], dormant: number[]) => ({
    hot_numbers: hot,
    cold_numbers: [],
    dormant_numbers: dormant,
    sector_stats: {
      ...initialSectorStats(),
      zero: { hits: 2, total: 7, pct: 40, expected: 18.9, deviation: 21.1 }
    },
    number_gaps: [],
    max_gap_alerts: [5]
  });

  it('starts with the initial sector record', () => {
    const s = createSession(testEnv()).state;
    expect(s.sectorStats).toEqual({
      voisins: { hits: 0, total: 17, pct: 0, expected: 45.9, deviation: 0 },
      tier: { hits: 0, total: 12, pct: 0, expected: 32.4, deviation: 0 },
      orphelins: { hits: 0, total: 8, pct: 0, expected: 21.6, deviation: 0 },
      zero: { hits: 0, total: 7, pct: 0, expected: 18.9, deviation: 0 }
    });
    expect(s.manyDormant).toBe(false);
  });

  it('runs 100 ms after the last history change and fills the statistics', async () => {
    const dormant = Array.from({ length: 13 }, (_, i) => i);
    const env = testEnv(async (cmd) =>
      cmd === 'calculate_all_stats' ? stats([7, 3], dormant) : Promise.reject('x')
    );
    const session = createSession(env, { fields: { history: [1, 2, 3] } });
    const statsCalls = () => env.calls.filter((c) => c.cmd === 'calculate_all_stats');

    session.onNumber(4);
    await vi.advanceTimersByTimeAsync(60);
    session.onNumber(5); // restarts the delay
    await vi.advanceTimersByTimeAsync(99);
    expect(statsCalls()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(statsCalls()).toHaveLength(1);
    expect(statsCalls()[0].args.history).toEqual([5, 4, 1, 2, 3]);
    expect(session.state.hotNumbers).toEqual([7, 3]);
    expect(session.state.dormantNumbers).toEqual(dormant);
    expect(session.state.maxGapAlerts).toEqual([5]);
    expect(session.state.sectorStats.zero.pct).toBe(40);
    expect(session.state.manyDormant).toBe(true);
  });

  it('does nothing below 5 spins', async () => {
    const env = testEnv(async () => stats([1], []));
    const session = createSession(env);
    for (const n of [1, 2, 3, 4]) session.onNumber(n);
    await vi.advanceTimersByTimeAsync(500);
    expect(env.calls.filter((c) => c.cmd === 'calculate_all_stats')).toHaveLength(0);
  });

  it('keeps the old values on failure or a malformed reply, and ignores an outdated reply', async () => {
    let reply: (h: number[]) => Promise<unknown> = async () => stats([9], []);
    const env = testEnv((cmd, args) =>
      cmd === 'calculate_all_stats' ? reply(args.history as number[]) : Promise.reject('x')
    );
    const session = createSession(env, { fields: { history: [1, 2, 3, 4, 5] } });
    await session.refreshStatistics();
    expect(session.state.hotNumbers).toEqual([9]);

    for (const bad of [
      () => Promise.reject('native down'),
      async () => ({ hot_numbers: 'x' }),
      async () => null
    ]) {
      reply = bad;
      await session.refreshStatistics();
      expect(session.state.hotNumbers).toEqual([9]);
    }
    expect(env.lines.filter((l) => l.startsWith('[NATIVE STATS] Error:'))).toHaveLength(3);

    // a slow older reply landing after a newer one is dropped
    reply = (h) =>
      new Promise((r) => setTimeout(() => r(stats([h[0]], [])), h[0] === 1 ? 500 : 10));
    const older = session.refreshStatistics();
    session.update((s) => void (s.history = [2, 1, 2, 3, 4]));
    const newer = session.refreshStatistics();
    await vi.advanceTimersByTimeAsync(600);
    await Promise.all([older, newer]);
    expect(session.state.hotNumbers).toEqual([2]);
  });
});
