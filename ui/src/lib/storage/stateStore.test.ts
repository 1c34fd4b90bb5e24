import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSession, type Session } from '../session/session';
import type { SessionFields } from '../session/types';
import { method, testEnv, useFakeClock, type TestEnv } from '$test/sessionEnv';
import { EXTRAS_SAVE_DELAY_MS, installPersistence } from './persistence';
import { STATE_KEY } from './keys';
import { listCopies } from './aside';
import { PART_KEY_PREFIX, partKey, readSlots } from './stateStore';

const START = Date.UTC(2025, 2, 14, 9, 5);
let env: TestEnv;
beforeEach(() => {
  useFakeClock(START);
  env = testEnv();
});
afterEach(() => vi.useRealTimers());

/** 40 fixed methods (three parts of method records), the first two enabled. */
function catalogue() {
  return Array.from({ length: 40 }, (_, i) =>
    method(`M${i}`, 'fixed13', [i % 37, (i + 1) % 37], i < 2)
  );
}

/** A page whose "other subsystem" keeps a counter of the saves it saw in the record. */
function page(fields: Partial<SessionFields> = {}) {
  const session = createSession(env, { fields: { methods: catalogue(), ...fields } });
  const extras = { gathered: 0, restored: null as unknown };
  const persistence = installPersistence(session, env, {
    recordExtras: () => ({ sniperSession: { gathered: ++extras.gathered } }),
    applyExtras: (record) => {
      extras.restored = record.sniperSession ?? null;
      return [];
    }
  });
  return { session, persistence, extras };
}

function head(): Record<string, unknown> {
  return JSON.parse(env.storage.getItem(STATE_KEY)!);
}

/** A counter change, saved with the next spin (as the booking of a spin does). */
function hit(session: Session, i: number) {
  session.update((s) => void (s.methods[i].hits += 1));
}

const counters = (methods: { hits: number; misses: number }[]) =>
  methods.map((m) => [m.hits, m.misses]);

describe('the stored record in parts', () => {
  it('a spin writes the head, the newest block of spin records and the method part it changed', () => {
    const a = page();
    a.persistence.mount();
    for (const n of [5, 9, 14]) a.session.onNumber(n);
    const writes = vi.spyOn(env.storage, 'setItem');
    hit(a.session, 1);
    a.session.onNumber(21);
    const keys = writes.mock.calls.map(([k]) => k);
    const slots = readSlots(head())!;
    // Both enabled methods are in the first part; the others did not change.
    expect(keys).toEqual([partKey('m0', slots.m0), partKey('o0', slots.o0), STATE_KEY]);
    expect(head().methods).toBeUndefined();
    expect(head().history).toEqual([21, 14, 9, 5]);

    // The SNIPER's session follows within the delay, under the same stamp.
    const stamp = head().savedAt;
    writes.mockClear();
    vi.advanceTimersByTime(EXTRAS_SAVE_DELAY_MS);
    expect(writes.mock.calls.map(([k]) => k)).toEqual([partKey('x', 'b'), STATE_KEY]);
    expect(head().savedAt).toBe(stamp);

    const b = page();
    b.persistence.mount();
    expect(b.session.state.history).toEqual([21, 14, 9, 5]);
    expect(counters(b.session.state.methods)).toEqual(counters(a.session.state.methods));
    expect(b.session.state.spinOutcomes).toEqual(a.session.state.spinOutcomes);
    expect(b.extras.restored).toEqual({ gathered: a.extras.gathered });
  });

  it('the closing window writes what waits at once; spin records of dropped spins go', () => {
    const a = page({ maxHistorySize: 25 });
    a.persistence.mount();
    for (let i = 0; i < 40; i++) a.session.onNumber(i % 37);
    a.persistence.flush();
    const b = page();
    b.persistence.mount();
    expect(b.extras.restored).toEqual({ gathered: a.extras.gathered });
    expect(b.session.state.spinOutcomes.map((o) => o.tour)).toEqual(
      Array.from({ length: 25 }, (_, i) => 40 - i)
    );
    // Blocks of tours 1-10 hold no stored spin any more: removed, both slots.
    expect(env.storage.getItem(partKey('o0', 'a'))).toBeNull();
    expect(env.storage.getItem(partKey('o0', 'b'))).toBeNull();
    expect(Object.keys(readSlots(head())!).sort()).toEqual([
      'm0',
      'm1',
      'm2',
      'o1',
      'o2',
      'o3',
      'x'
    ]);
  });

  it('a record stored under the one key loads, and the next save lays it out in parts', () => {
    const methods = catalogue().map((m) => ({ ...m, enabled: false }));
    methods[3] = { ...methods[3], enabled: true, hits: 4, misses: 7 };
    const outcome = {
      tour: 2,
      spin: 8,
      methods: ['M3'],
      covered: [3, 4],
      stake: 2,
      net: -2,
      result: 'lost'
    };
    env.storage.setItem(
      STATE_KEY,
      JSON.stringify({
        history: [8, 1],
        tour: 2,
        capitalCurrent: 296,
        methods,
        spinOutcomes: [outcome],
        sniperSession: { gathered: 77 }
      })
    );
    const a = page();
    a.persistence.mount();
    expect(a.session.state.methods[3]).toMatchObject({ enabled: true, hits: 4, misses: 7 });
    expect(a.session.state.spinOutcomes).toEqual([outcome]);
    expect(a.extras.restored).toEqual({ gathered: 77 });
    expect(listCopies(env.storage, STATE_KEY)).toEqual([]);

    a.session.onNumber(30);
    expect(head().methods).toBeUndefined();
    expect(Object.keys(readSlots(head())!).sort()).toEqual(['m0', 'm1', 'm2', 'o0', 'x']);
    const b = page();
    b.persistence.mount();
    expect(b.session.state).toMatchObject({ history: [30, 8, 1], tour: 3, capitalCurrent: 296 });
    expect(b.session.state.methods[3]).toMatchObject({ enabled: true, hits: 4, misses: 7 });
    expect(b.session.state.spinOutcomes.map((o) => o.tour)).toEqual([3, 2]);
  });

  it('an unreadable part is left out with its log line and a copy; everything else loads', () => {
    const a = page();
    a.persistence.mount();
    a.session.update((s) => {
      s.methods[20].hits = 6; // second part
      s.methodsRevision += 1;
    });
    for (const n of [5, 9]) a.session.onNumber(n);
    const slots = readSlots(head())!;
    env.storage.setItem(partKey('m0', slots.m0), '[{"name": "M0", "ki');

    const b = page();
    b.persistence.mount();
    const error = env.lines.find((l) => l.startsWith('[applyState] Partie'));
    expect(error).toContain(partKey('m0', slots.m0));
    expect(b.session.state.history).toEqual([9, 5]);
    expect(b.session.state.methods[20].hits).toBe(6);
    expect(b.session.state.methods[0].enabled).toBe(false); // its part is gone: defaults
    expect(b.session.state.spinOutcomes).toHaveLength(2);
    const [copy] = listCopies(env.storage, STATE_KEY, 'corrupt');
    expect(JSON.parse(env.storage.getItem(copy.copyKey)!).history).toEqual([9, 5]);
    // The next save writes every part again.
    b.session.onNumber(1);
    expect(page().persistence.loadLocalState()).toBe(true);
    expect(env.lines.filter((l) => l.startsWith('[applyState] Partie'))).toHaveLength(1);
  });

  it.each([0, 1, 2, 3])(
    'killed after %i of the writes of a spin: the restart finds one whole state',
    (done) => {
      const a = page();
      a.persistence.mount();
      for (const n of [5, 9, 14]) a.session.onNumber(n);
      const before = { tour: 3, counters: counters(a.session.state.methods) };
      // The process dies during the next save: writes after the first `done` never happen.
      const setItem = env.storage.setItem.bind(env.storage);
      let left = done;
      env.storage.setItem = (k, v) => {
        if (left-- <= 0) throw new Error('killed');
        setItem(k, v);
      };
      hit(a.session, 1);
      a.session.onNumber(21);
      const after = { tour: 4, counters: counters(a.session.state.methods) };
      env.storage.setItem = setItem;

      const b = page();
      b.persistence.mount();
      const found = { tour: b.session.state.tour, counters: counters(b.session.state.methods) };
      // Three writes (method part, spin records, head): the head makes the new state.
      expect(found).toEqual(done >= 3 ? after : before);
      expect(b.session.state.spinOutcomes.map((o) => o.tour)).toEqual(
        done >= 3 ? [4, 3, 2, 1] : [3, 2, 1]
      );
      expect(env.lines.some((l) => l.startsWith('[applyState] Partie'))).toBe(false);
    }
  );

  it('keeps its keys to the ones it names', () => {
    const keys = new Set<string>();
    const { setItem, removeItem } = env.storage;
    env.storage.setItem = (k, v) => void (setItem(k, v), keys.add(k));
    env.storage.removeItem = (k) => void (removeItem(k), keys.delete(k));
    const a = page();
    a.persistence.mount();
    for (let i = 0; i < 60; i++) a.session.onNumber(i % 37);
    a.persistence.flush();
    const parts = [...keys].filter((k) => k.startsWith(PART_KEY_PREFIX));
    const named = Object.entries(readSlots(head())!).map(([n, s]) => partKey(n, s));
    // The named parts and at most their other slots.
    expect(named.every((k) => parts.includes(k))).toBe(true);
    expect(parts.length).toBeLessThanOrEqual(2 * named.length);
  });
});
