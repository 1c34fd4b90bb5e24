import { describe, expect, it } from 'vitest';
import { method, testEnv } from '$test/sessionEnv';
import {
  decideRemoteUpdate,
  relateHistories,
  jsonByteSize,
  normaliseRemoteState,
  remoteStateDocument,
  REMOTE_STATE_MAX_BYTES,
  startupRecord
} from './state';

const spins = (n: number) => Array.from({ length: n }, (_, i) => i % 37);

/** A state whose methods carry long names, `count` of them enabled. */
function bigState(count: number, nameLength: number, extra: Record<string, unknown> = {}) {
  const methods = Array.from({ length: count }, (_, i) =>
    method(`${i}`.padEnd(nameLength, 'x'), 'fixed13', [1, 2, 3], true)
  );
  methods.push(method('Off', 'fixed13', [4], false));
  return {
    history: spins(50),
    tour: 80,
    capitalCurrent: 312.4,
    methods,
    trackedNumbers: Array.from({ length: 120 }, (_, i) => ({ n: i % 37, chips: 2, tour: i })),
    ...extra
  };
}

describe('the remote state document', () => {
  it('an empty record is the cleared marker', () => {
    expect(remoteStateDocument({}, testEnv().logger)).toMatchObject({
      data: { cleared: true },
      level: 'cleared'
    });
  });

  it('a regular save keeps 50 spins, the enabled methods only, and carries resetAt null', () => {
    const w = remoteStateDocument(bigState(3, 10), testEnv().logger);
    expect(w.level).toBe('full');
    expect(w.data.history).toHaveLength(50);
    expect((w.data.methods as { name: string }[]).map((m) => m.name)).not.toContain('Off');
    expect(w.data.methods).toHaveLength(3);
    expect(w.data.trackedNumbers).toHaveLength(100);
    expect(w.data.resetAt).toBeNull();
    expect(w.size).toBe(jsonByteSize(w.data));
  });

  it('a state above 900 000 bytes is saved with 30 spins and at most 20 enabled methods', () => {
    const env = testEnv();
    const state = bigState(100, 10_000);
    const w = remoteStateDocument(state, env.logger);
    expect(w.level).toBe('reduced30');
    expect(w.data.history).toHaveLength(30);
    const methods = w.data.methods as { enabled: boolean }[];
    expect(methods).toHaveLength(20);
    expect(methods.every((m) => m.enabled)).toBe(true);
    expect(w.data.trackedNumbers).toHaveLength(50);
    expect(w.size).toBeLessThanOrEqual(REMOTE_STATE_MAX_BYTES);
    expect(env.lines[0]).toMatch(
      /^\[Firestore\] Document too large \(\d+KB\), reducing data\.\.\.$/
    );
    expect(env.lines[1]).toMatch(/^\[Firestore\] Reduced to \d+KB \(30 spins, max 20 methods\)$/);
  });

  it.each([
    // name length that makes each step too large in turn
    [50_000, 'reduced20', 20, 10],
    [150_000, 'emergency', 10, 5]
  ])('methods of %i characters are reduced to the %s record', (len, level, history, count) => {
    const w = remoteStateDocument(bigState(30, len), testEnv().logger);
    expect(w.level).toBe(level);
    expect(w.data.history).toHaveLength(history);
    expect(w.data.methods).toHaveLength(count);
    expect(w.size).toBeLessThanOrEqual(REMOTE_STATE_MAX_BYTES);
  });

  it('the emergency record keeps the money and marks the truncation', () => {
    const w = remoteStateDocument(bigState(30, 150_000), testEnv().logger);
    expect(w.data).toMatchObject({
      tour: 80,
      capitalCurrent: 312.4,
      _truncated: true,
      trackedNumbers: []
    });
    expect(w.data._originalSize).toBeGreaterThan(REMOTE_STATE_MAX_BYTES);
    expect(Object.keys((w.data.methods as object[])[0])).toEqual([
      'name',
      'kind',
      'enabled',
      'hits',
      'misses'
    ]);
  });

  it('when even the emergency record is too large, only the money fields are written', () => {
    const env = testEnv();
    const w = remoteStateDocument(bigState(5, 400_000), env.logger);
    expect(w.level).toBe('critical');
    expect(w.data).toEqual({
      tour: 80,
      capitalCurrent: 312.4,
      rouletteType: 'classic',
      currentSessionProfit: 0,
      _criticalTruncation: true,
      _originalSize: expect.any(Number)
    });
    expect(env.lines.at(-1)).toMatch(/even emergency state is too large/);
  });

  it('counts bytes of the UTF-8 text, not characters', () => {
    expect(jsonByteSize('é€')).toBe(2 + 2 + 3);
  });

  it('false-like values take their defaults', () => {
    const r = normaliseRemoteState(
      {
        history: null,
        martingaleLevel: 0,
        suiveuseTours: '7',
        suiveuseMaxChips: 0,
        playZero: false,
        lastCapital: 0,
        capitalCurrent: 250
      },
      50
    );
    expect(r).toMatchObject({
      history: [],
      martingaleLevel: 1,
      suiveuseTours: 7,
      suiveuseMaxChips: 1,
      playZero: false,
      playRepetition: true,
      limitHistory: false,
      lastCapital: 250,
      resetAt: null
    });
  });
});

describe('which remote state applies', () => {
  const RESET = Date.UTC(2025, 5, 2, 12, 0);
  const local = { lastResetTime: RESET, capitalCurrent: 280, capitalOrigin: 300 };
  const remote = (extra: Record<string, unknown>) => ({
    history: [5, 4],
    tour: 2,
    currentSessionProfit: 7,
    capitalCurrent: 307,
    capitalOrigin: 300,
    ...extra
  });

  it('at start-up, a state reset before the local reset loses its history and takes the local capital', () => {
    const env = testEnv();
    const r = startupRecord(
      remote({ resetAt: new Date(RESET - 60_000).toISOString() }),
      local,
      env.logger
    );
    expect(r).toMatchObject({
      history: [],
      tour: 0,
      lastSpun: null,
      currentSessionProfit: 0,
      capitalOrigin: 280,
      capitalCurrent: 280,
      capitalMax: 280,
      capitalMin: 280,
      lastCapital: 280
    });
    expect(env.lines).toEqual([
      '[Quillet] Ignoring Firebase state: reset is older than local reset',
      '[Quillet] Full reset: Capital aligned to 280€, sessionProfit reset to 0€'
    ]);
  });

  it.each([
    ['no resetAt', {}],
    ['a later resetAt', { resetAt: new Date(RESET + 1).toISOString() }]
  ])('at start-up, a state with %s is applied as it is', (_, extra) => {
    const rec = remote(extra);
    expect(startupRecord(rec, local, testEnv().logger)).toBe(rec);
  });

  it('without a local reset every state is applied as it is', () => {
    const rec = remote({ resetAt: new Date(RESET).toISOString() });
    expect(startupRecord(rec, { ...local, lastResetTime: 0 }, testEnv().logger)).toBe(rec);
  });

  it.each([
    ['fewer spins, same newest', [5, 4], [5, 4, 3], false, 'notNewer'],
    ['same spins', [5, 4], [5, 4], false, 'notNewer'],
    ['longer remote history', [5, 4, 3], [5, 4], false, null],
    ['a new newest spin', [9, 4], [5, 4], false, null],
    ['empty remote history', [], [5], false, 'empty'],
    ['recent manual reset, local empty', [9], [], true, 'manualReset']
  ])('live update with %s', (_, remoteHistory, localHistory, guard, ignored) => {
    const d = decideRemoteUpdate(
      { history: remoteHistory },
      { history: localHistory, lastResetTime: 0, manualResetGuard: guard },
      testEnv().logger
    );
    if (ignored) expect(d).toEqual({ kind: 'ignore', reason: ignored });
    else expect(d.kind).toBe('apply');
  });

  it('a live update older than the local reset is ignored', () => {
    const d = decideRemoteUpdate(
      { history: [9], resetAt: new Date(RESET - 1).toISOString() },
      { history: [], lastResetTime: RESET, manualResetGuard: false },
      testEnv().logger
    );
    expect(d).toEqual({ kind: 'ignore', reason: 'olderReset' });
  });
});

describe('how a remote history stands to the local one', () => {
  const sixty = Array.from({ length: 60 }, (_, i) => (i * 7) % 37);
  it.each([
    ['the same spins', [4, 3, 2, 1], [4, 3, 2, 1], 'same'],
    ['one spin entered on the other computer', [9, 4, 3, 2, 1], [4, 3, 2, 1], 'remoteAhead'],
    ['an empty local session', [2, 1], [], 'remoteAhead'],
    ['a longer copy reaching further back', [3, 2, 1, 0], [3, 2, 1], 'remoteAhead'],
    ['a copy without the local newest spin', [4, 3, 2, 1], [5, 4, 3, 2, 1], 'localAhead'],
    ['a copy without the local oldest spin', [3, 2], [3, 2, 1], 'localAhead'],
    ['an empty copy', [], [1], 'localAhead'],
    ['another spin each on the same four', [9, 4, 3, 2, 1], [5, 4, 3, 2, 1], 'diverged'],
    ['two unrelated sessions', [4], [1, 2, 3], 'diverged'],
    // A copy cut to 50 spins with one new one: the same session carried on.
    ['a cut copy with one new spin', [36, ...sixty.slice(0, 49)], sixty, 'remoteAhead']
  ] as const)('%s', (_, remote, local, kind) => {
    expect(relateHistories(remote, local).kind).toBe(kind);
  });

  it('a copy carrying the session on keeps the local spins older than it reaches', () => {
    const rel = relateHistories([36, ...sixty.slice(0, 49)], sixty);
    expect(rel).toEqual({ kind: 'remoteAhead', added: 1, merged: [36, ...sixty] });
  });
});
