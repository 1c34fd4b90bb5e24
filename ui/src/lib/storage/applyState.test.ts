import { describe, expect, it } from 'vitest';
import { createSession } from '../session/session';
import type { SessionState } from '../session/flow';
import type { MethodRecord, SessionFields } from '../session/types';
import { method, testEnv, type TestEnv } from '$test/sessionEnv';
import { applyState, type ApplyContext } from './applyState';

function running(fields: Partial<SessionFields> = {}): { state: SessionState; env: TestEnv } {
  const env = testEnv();
  return { state: createSession(env, { fields }).state, env };
}

function ctx(env: TestEnv, newSessionPanelOpen = false): ApplyContext {
  return { logger: env.logger, newSessionPanelOpen };
}

/** A small catalogue: the AI method, the SNIPER, two plain sets, the two followers. */
function catalogue(): MethodRecord[] {
  return [
    method('Quillet AI', 'fixedAI', [], false),
    method('SNIPER', 'sniperAI', [], false),
    method('Douzaine Or', 'fixed13', [1, 2, 3], false),
    method('Tiers Plus', 'fixed13', [5, 8, 10], false),
    method('Suiveuse', 'suiveuse', [], false),
    method('Suiveuse Pro', 'suiveusePro', [], false)
  ];
}

describe('applyState: field rules', () => {
  it('restores a full record', () => {
    const { state, env } = running();
    const report = applyState(
      state,
      {
        history: [17, 0, 32],
        tour: 12,
        totalReturn: 36,
        paused: false,
        lastSpun: 17,
        capitalOrigin: 500,
        capitalCurrent: 480.5,
        capitalMax: 510,
        capitalMin: 470,
        stopGain: 25,
        stopLoss: -60,
        martingaleLevel: 3,
        chipIndex: 3,
        rouletteType: 'lightning',
        currentSessionProfit: -19.5,
        lastCapital: 490,
        lastReturn: 1,
        lastBet: 2,
        suiveuseTours: 7,
        suiveuseMaxChips: 15,
        suiveuseKeepWinners: true,
        playZero: false,
        playRepetition: false,
        limitHistory: false,
        maxHistorySize: 100,
        martingaleType: 'aggressive'
      },
      ctx(env)
    );
    expect(report.problems).toEqual([]);
    expect(state).toMatchObject({
      history: [17, 0, 32],
      tour: 12,
      totalReturn: 36,
      lastSpun: 17,
      capitalOrigin: 500,
      capitalCurrent: 480.5,
      capitalMax: 510,
      capitalMin: 470,
      stopGain: 25,
      stopLoss: -60,
      martingaleLevel: 3,
      chipIndex: 3,
      rouletteType: 'lightning',
      currentSessionProfit: -19.5,
      lastCapital: 490,
      lastReturn: 1,
      lastBet: 2,
      suiveuseTours: 7,
      suiveuseMaxChips: 15,
      suiveuseKeepWinners: true,
      playZero: false,
      playRepetition: false,
      limitHistory: false,
      maxHistorySize: 100,
      martingaleType: 'aggressive'
    });
  });

  it('takes the defaults for an empty record; options default to true', () => {
    const { state, env } = running({
      history: [5],
      tour: 1,
      capitalCurrent: 250,
      playZero: false,
      playRepetition: false,
      limitHistory: false,
      maxHistorySize: 30,
      martingaleType: 'aggressive',
      rouletteType: 'fireball'
    });
    applyState(state, {}, ctx(env));
    expect(state).toMatchObject({
      history: [],
      tour: 0,
      lastSpun: null,
      capitalOrigin: 300,
      capitalCurrent: 300,
      stopGain: 10,
      stopLoss: -100,
      chipIndex: 0,
      martingaleLevel: 1,
      rouletteType: 'classic',
      lastCapital: 300,
      playZero: true,
      playRepetition: true,
      limitHistory: true,
      maxHistorySize: 50,
      martingaleType: 'classic'
    });
  });

  it.each([
    ['capitalOrigin', 300],
    ['capitalCurrent', 300],
    ['capitalMax', 300],
    ['capitalMin', 300],
    ['stopGain', 10],
    ['stopLoss', -100]
  ] as const)('a stored 0 is a value for %s (default %d only when absent)', (key, fallback) => {
    const { state, env } = running();
    applyState(state, { [key]: 0 }, ctx(env));
    expect(state[key]).toBe(0);
    for (const absent of [{}, { [key]: null }, { [key]: 'abc' }]) {
      applyState(state, absent, ctx(env));
      expect(state[key]).toBe(fallback);
    }
  });

  it('reads amounts typed as text in the new-session panel', () => {
    const { state, env } = running();
    applyState(state, { stopGain: '15', stopLoss: '-40,5', capitalOrigin: ' 250 ' }, ctx(env));
    expect([state.stopGain, state.stopLoss, state.capitalOrigin]).toEqual([15, -40.5, 250]);
  });

  it('leaves capital, stops and chip alone while the new-session panel is open', () => {
    const { state, env } = running({
      capitalOrigin: 800,
      stopGain: 40,
      stopLoss: -70,
      chipIndex: 5
    });
    const record = {
      capitalOrigin: 100,
      stopGain: 1,
      stopLoss: -1,
      chipIndex: 1,
      capitalCurrent: 90
    };
    applyState(state, record, ctx(env, true));
    expect(state).toMatchObject({ capitalOrigin: 800, stopGain: 40, stopLoss: -70, chipIndex: 5 });
    expect(state.capitalCurrent).toBe(90);
    applyState(state, record, ctx(env, false));
    expect(state).toMatchObject({ capitalOrigin: 100, stopGain: 1, stopLoss: -1, chipIndex: 1 });
  });

  it.each([
    { running: true, stored: false, after: true },
    { running: true, stored: undefined, after: true },
    { running: false, stored: true, after: true },
    { running: false, stored: false, after: false },
    { running: false, stored: 'true', after: false }
  ])('paused: running $running, stored $stored → $after', ({ running: p, stored, after }) => {
    const { state, env } = running({ paused: p });
    applyState(state, { paused: stored }, ctx(env));
    expect(state.paused).toBe(after);
  });

  it.each([
    { local: 12.4, stored: 0, after: 12.4, preserved: true },
    { local: 12.4, stored: undefined, after: 12.4, preserved: true },
    { local: 12.4, stored: 5, after: 5, preserved: false },
    { local: 0, stored: 0, after: 0, preserved: false },
    { local: 0, stored: -3.2, after: -3.2, preserved: false }
  ])(
    'session profit: local $local, stored $stored → $after',
    ({ local, stored, after, preserved }) => {
      const { state, env } = running({ currentSessionProfit: local });
      applyState(state, { currentSessionProfit: stored }, ctx(env));
      expect(state.currentSessionProfit).toBe(after);
      expect(env.lines.some((l) => l.includes('Préservation sessionProfit local'))).toBe(preserved);
    }
  );

  it('lastCapital falls back to the restored capital', () => {
    const { state, env } = running();
    applyState(state, { capitalCurrent: 275 }, ctx(env));
    expect(state.lastCapital).toBe(275);
  });

  it('restores the Suiveuse Pro numbers and options, reading numbers from text', () => {
    const { state, env } = running();
    applyState(
      state,
      {
        trackedNumbers: [{ n: 4, chips: '3', tour: '7' }, { n: 9 }, { n: 11, chips: 0, tour: 2 }],
        suiveuseTours: '7',
        suiveuseMaxChips: 0
      },
      ctx(env)
    );
    expect(state.trackedNumbers).toEqual([
      { n: 4, chips: 3, tour: 7 },
      { n: 9, chips: 1, tour: 0 },
      { n: 11, chips: 1, tour: 2 }
    ]);
    expect(state.suiveuseTours).toBe(7);
    expect(state.suiveuseMaxChips).toBe(10);
  });

  it('does not seed the gap counters and leaves the bonus multiplier alone', () => {
    const { state, env } = running({ bonusMultiplier: 1 });
    applyState(
      state,
      { methods: [{ ...method('Douzaine Or', 'fixed13', [1]), currentGap: 9 }] },
      ctx(env)
    );
    expect(state.gapCounters).toEqual({});
    expect(state.bonusMultiplier).toBe(1);
  });
});

describe('applyState: methods', () => {
  it('matches by name, then by kind except "fixed13"', () => {
    const { state, env } = running({ methods: catalogue() });
    applyState(
      state,
      {
        methods: [
          { ...method('Douzaine Or', 'fixed13', [7, 8], true), hits: 4 },
          // Renamed sets: matched by kind, except a "fixed13" one.
          { ...method('Old AI name', 'fixedAI', [1, 2, 3], true), maxNumbers: 17 },
          method('Old dozen', 'fixed13', [30, 31], true),
          { ...method('Suiveuse (v1)', 'suiveuse', [], true), followTarget: 0 }
        ]
      },
      ctx(env)
    );
    const byName = Object.fromEntries(state.methods.map((m) => [m.name, m]));
    expect(byName['Douzaine Or']).toMatchObject({ enabled: true, hits: 4, fixedNumbers: [7, 8] });
    expect(byName['Quillet AI']).toMatchObject({
      kind: 'fixedAI',
      enabled: true,
      fixedNumbers: [1, 2, 3],
      maxNumbers: 17
    });
    expect(byName['Tiers Plus']).toMatchObject({ enabled: false, fixedNumbers: [5, 8, 10] });
    expect(byName['Suiveuse']).toMatchObject({ enabled: true, followTarget: 0 });
    expect(state.methods.map((m) => m.name)).toEqual(catalogue().map((m) => m.name));
  });

  it('normalises a stored record before it overwrites: missing counters reset, numbers kept', () => {
    const running1 = { ...method('Douzaine Or', 'fixed13', [1, 2, 3], true), hits: 9, misses: 4 };
    const { state, env } = running({ methods: [running1, method('Other', 'fixed13', [4], true)] });
    applyState(
      state,
      {
        methods: [
          { name: 'Douzaine Or', kind: 'fixed18' },
          { name: 'Other', kind: 'fixed13', fixedNumbers: [] }
        ]
      },
      ctx(env)
    );
    expect(state.methods[0]).toMatchObject({
      kind: 'fixed13',
      enabled: false,
      hits: 0,
      misses: 0,
      fixedNumbers: [1, 2, 3]
    });
    expect(state.methods[1].fixedNumbers).toEqual([]);
  });

  it('appends remote methods once, however often the record is applied', () => {
    const { state, env } = running({ methods: catalogue() });
    const remote = {
      ...method('Remote 1', 'fixed18', [1, 2], false),
      id: 'r1',
      fromFirebase: true
    };
    const record = { methods: [method('Douzaine Or', 'fixed13', [1], false), remote] };
    const first = applyState(state, record, ctx(env));
    expect(first.remoteMethodsAdded).toBe(1);
    expect(env.lines).toContain('[applyState] Restoring 1 Firebase methods from saved state');
    applyState(state, { methods: [{ ...remote, hits: 3 }] }, ctx(env));
    const remotes = state.methods.filter((m) => m.fromFirebase);
    expect(remotes).toHaveLength(1);
    expect(remotes[0]).toMatchObject({ id: 'r1', hits: 3 });
    expect(state.methods.at(-1)?.name).toBe('Remote 1');
  });

  it('a remote record is never matched to a local method of the same name', () => {
    const { state, env } = running({ methods: catalogue() });
    applyState(
      state,
      { methods: [{ ...method('Douzaine Or', 'fixed13', [36], true), fromFirebase: true }] },
      ctx(env)
    );
    expect(state.methods[2]).toMatchObject({
      name: 'Douzaine Or',
      enabled: false,
      fixedNumbers: [1, 2, 3]
    });
    expect(state.methods.at(-1)).toMatchObject({ fromFirebase: true, fixedNumbers: [36] });
  });

  it.each([
    { enabled: ['Douzaine Or'], after: ['Douzaine Or'], migrated: 0 },
    { enabled: ['Douzaine Or', 'Tiers Plus'], after: [], migrated: 2 },
    // The AI method and the SNIPER never count among the fixed sets.
    {
      enabled: ['Douzaine Or', 'Quillet AI', 'SNIPER'],
      after: ['Quillet AI', 'SNIPER', 'Douzaine Or'],
      migrated: 0
    }
  ])('migration with $enabled enabled', ({ enabled, after, migrated }) => {
    const { state, env } = running({ methods: catalogue() });
    const report = applyState(
      state,
      { methods: catalogue().map((m) => ({ ...m, enabled: enabled.includes(m.name) })) },
      ctx(env)
    );
    expect(report.migratedOff).toBe(migrated);
    expect(state.methods.filter((m) => m.enabled).map((m) => m.name)).toEqual(after);
    expect(env.lines.some((l) => l.startsWith('[applyState] MIGRATION: Found 2'))).toBe(
      migrated === 2
    );
  });

  it('leaves the methods alone when the record has no list, and bumps the revision', () => {
    const { state, env } = running({ methods: catalogue() });
    state.methods[2].enabled = true;
    const before = state.methodsRevision;
    applyState(state, { methods: 'all' }, ctx(env));
    expect(state.methods[2].enabled).toBe(true);
    expect(state.methodsRevision).toBe(before + 1);
    expect(env.lines).toContain('[Quillet] Suiveuse Pro après restauration: DÉSACTIVÉE');
  });
});

describe('applyState: unusable values', () => {
  const huge = Array.from({ length: 100_000 }, (_, i) => i % 37);
  it.each([
    {
      name: 'history with 99 and "x"',
      record: { history: [3, 99, 'x', 4] },
      check: { history: [3, 4] },
      problem: 'history[1]'
    },
    {
      name: 'history not a list',
      record: { history: '1,2,3' },
      check: { history: [] },
      problem: 'history'
    },
    {
      name: 'huge history',
      record: { history: huge },
      check: { history: huge.slice(0, 500) },
      problem: 'history (coupé à 500)'
    },
    { name: 'negative tour', record: { tour: -4 }, check: { tour: 0 }, problem: 'tour' },
    { name: 'fractional tour', record: { tour: 2.5 }, check: { tour: 0 }, problem: 'tour' },
    {
      name: 'chipIndex 12',
      record: { chipIndex: 12 },
      check: { chipIndex: 0 },
      problem: 'chipIndex'
    },
    {
      name: 'lastSpun 40',
      record: { lastSpun: 40 },
      check: { lastSpun: null },
      problem: 'lastSpun'
    },
    {
      name: 'unknown variant',
      record: { rouletteType: 'moon' },
      check: { rouletteType: 'classic' },
      problem: 'rouletteType'
    },
    {
      name: 'capital as an object',
      record: { capitalCurrent: { v: 1 } },
      check: { capitalCurrent: 300 },
      problem: 'capitalCurrent'
    },
    {
      name: 'infinite profit',
      record: { totalReturn: 1e400 },
      check: { totalReturn: 0 },
      problem: 'totalReturn'
    },
    {
      name: 'maxHistorySize 10000',
      record: { maxHistorySize: 10_000 },
      check: { maxHistorySize: 50 },
      problem: 'maxHistorySize'
    },
    {
      name: 'playZero as text',
      record: { playZero: 'no' },
      check: { playZero: true },
      problem: 'playZero'
    },
    {
      name: 'tracked number 50',
      record: { trackedNumbers: [{ n: 50 }, { n: 3 }, { n: 3 }] },
      check: { trackedNumbers: [{ n: 3, chips: 1, tour: 0 }] },
      problem: 'trackedNumbers[0]'
    },
    { name: 'methods not a list', record: { methods: { a: 1 } }, check: {}, problem: 'methods' },
    {
      name: 'a method without a name',
      record: { methods: [{ kind: 'fixed13', enabled: true }] },
      check: {},
      problem: 'methods[0].name'
    }
  ])('$name', ({ record, check, problem }) => {
    const { state, env } = running({ methods: catalogue(), history: [1], tour: 1 });
    const report = applyState(state, record, ctx(env));
    expect(state).toMatchObject(check);
    expect(report.problems).toContain(problem);
    expect(state.methods.map((m) => m.name)).toEqual(catalogue().map((m) => m.name));
    expect(env.lines.some((l) => l.startsWith('[applyState] Valeurs inutilisables'))).toBe(true);
  });

  it.each([null, 42, 'text', [1, 2]])(
    'a record that is not an object (%j) gives the defaults',
    (record) => {
      const { state, env } = running({ history: [4], tour: 1 });
      expect(applyState(state, record, ctx(env)).problems).toContain('record');
      expect(state.history).toEqual([]);
    }
  );
});
