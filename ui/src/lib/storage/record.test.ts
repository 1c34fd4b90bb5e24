import { describe, expect, it } from 'vitest';
import { createSession } from '../session/session';
import { method, testEnv } from '$test/sessionEnv';
import {
  STATE_RECORD_KEYS,
  buildStateRecord,
  readMethodRecord,
  storedHistoryLength
} from './record';

const spins = (n: number) => Array.from({ length: n }, (_, i) => i % 37);

describe('state record', () => {
  it('writes the keys in their order', () => {
    const session = createSession(testEnv(), {
      fields: { methods: [method('A', 'fixed13', [1])] }
    });
    const record = buildStateRecord(session.state);
    expect(Object.keys(record)).toEqual([...STATE_RECORD_KEYS]);
    expect(Object.keys(JSON.parse(JSON.stringify(record)))).toEqual([...STATE_RECORD_KEYS]);
  });

  it.each([
    { history: 80, maxHistorySize: 100, cap: 50 },
    { history: 80, maxHistorySize: 50, cap: 50 },
    { history: 40, maxHistorySize: 30, cap: 30 },
    { history: 40, maxHistorySize: 25, cap: 25 },
    { history: 60, maxHistorySize: 0, cap: 50 },
    { history: 60, maxHistorySize: -5, cap: 50 },
    { history: 10, maxHistorySize: 100, cap: 50 }
  ])(
    'stores at most $cap of $history spins with maxHistorySize $maxHistorySize',
    ({ history, maxHistorySize, cap }) => {
      const h = spins(history);
      const record = buildStateRecord(
        createSession(testEnv(), { fields: { history: h, maxHistorySize } }).state
      );
      expect(record.history).toEqual(h.slice(0, cap));
      expect(storedHistoryLength(maxHistorySize)).toBe(cap);
    }
  );

  it('stores tracked numbers as {n, chips, tour} and methods in their normalised form', () => {
    const m = {
      ...method('AI', 'halvexAI', spins(40)),
      id: '',
      fromFirebase: false,
      maxNumbers: 17
    };
    const session = createSession(testEnv(), {
      fields: { methods: [m], trackedNumbers: [{ n: 4, chips: 2, tour: 7 }] }
    });
    const record = buildStateRecord(session.state);
    expect(record.trackedNumbers).toEqual([{ n: 4, chips: 2, tour: 7 }]);
    expect(record.methods[0].fixedNumbers).toHaveLength(37);
    expect(record.methods[0]).not.toHaveProperty('id');
    expect(record.methods[0]).not.toHaveProperty('fromFirebase');
    expect(record.methods[0].maxNumbers).toBe(17);
  });
});

describe('method record', () => {
  it('fills the missing fields with their defaults', () => {
    expect(readMethodRecord({ name: 'X', kind: 'fixed13' })).toEqual({
      method: {
        name: 'X',
        kind: 'fixed13',
        fixedNumbers: [],
        enabled: false,
        hits: 0,
        misses: 0,
        stakeSpent: 0,
        followTarget: null,
        currentGap: 0,
        maxGap: 0,
        lastHitTour: 0
      },
      problems: []
    });
  });

  it.each([
    { raw: 'text', problems: ['not an object'], method: false },
    { raw: { kind: 'fixed13' }, problems: ['name'], method: false },
    {
      raw: { name: 'X', kind: 'fixed13', fixedNumbers: [1, 99, 'x', 2] },
      problems: ['fixedNumbers'],
      method: true
    },
    {
      raw: { name: 'X', kind: 'fixed13', fixedNumbers: 'all' },
      problems: ['fixedNumbers'],
      method: true
    },
    {
      raw: { name: 'X', kind: 'fixed13', hits: -3, enabled: 'yes' },
      problems: ['enabled', 'hits'],
      method: true
    },
    {
      raw: { name: 'X', kind: 'suiveuse', followTarget: 40 },
      problems: ['followTarget'],
      method: true
    }
  ])('reports unusable fields of $raw', ({ raw, problems, method: usable }) => {
    const r = readMethodRecord(raw);
    expect(r.problems).toEqual(problems);
    expect(r.method !== undefined).toBe(usable);
    if (r.method) expect(r.method.fixedNumbers.every((n) => n >= 0 && n <= 36)).toBe(true);
  });
});
