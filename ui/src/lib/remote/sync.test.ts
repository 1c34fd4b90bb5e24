import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { method, testEnv, useFakeClock, type TestEnv } from '$test/sessionEnv';
import { createLiveSession, type LiveSession } from '../live';
import type { SessionFields } from '../session/types';
import { createMemoryRemote, type MemoryRemote } from './memory';
import { PENDING_PNL_KEY } from './batcher';
import { LAST_RESET_TIME_KEY, STATE_KEY } from '../storage/keys';
import { listCopies } from '../storage/aside';
import { REMOTE_SAVE_DELAY_MS, SAVE_RETRY_WAITS_MS } from './sync';
import { REMOTE_WRITE_TIMEOUT_MS } from './deadline';
import { CLOCK_ALLOWANCE_MS } from '../storage/stamp';

const START = Date.UTC(2025, 5, 2, 20, 0);
const USER = { uid: 'u1', email: 'joueur@example.test', displayName: 'Joueur' };
const STATE_DOC = 'users/u1/gameData/currentState';

let env: TestEnv;
let remote: MemoryRemote;
beforeEach(() => {
  useFakeClock(START);
  env = testEnv();
  remote = createMemoryRemote({ now: () => Date.now() });
});
afterEach(() => vi.useRealTimers());

function catalogue() {
  return [
    method('SNIPER', 'sniperAI', [], false),
    method('Douzaine', 'fixed13', [1, 2, 3], true),
    method('Colonne', 'fixed13', [4, 5, 6], false)
  ];
}

function page(fields: Partial<SessionFields> = {}, port: MemoryRemote | null = remote) {
  return createLiveSession(env, {
    fields: { methods: catalogue(), playZero: false, playRepetition: false, ...fields },
    remote: port
  });
}

async function mounted(fields: Partial<SessionFields> = {}, port: MemoryRemote | null = remote) {
  const live = page(fields, port);
  live.persistence.mount();
  await vi.advanceTimersByTimeAsync(0);
  return live;
}

const settle = () => vi.advanceTimersByTimeAsync(0);
const sessions = () =>
  remote.list('users/u1/sessions').map((id) => remote.peek(`users/u1/sessions/${id}`)!);
const has = (prefix: string) => env.lines.some((l) => l.startsWith(prefix));

function storeLocal(record: Record<string, unknown>) {
  env.storage.setItem(STATE_KEY, JSON.stringify({ methods: catalogue(), ...record }));
}

describe('start-up', () => {
  it('with an identity, the remote state is applied instead of the local one', async () => {
    remote.setUser(USER);
    remote.seed(STATE_DOC, { history: [5, 4], tour: 2, capitalCurrent: 307, capitalOrigin: 300 });
    storeLocal({ history: [4], tour: 1 });
    const live = page();
    live.persistence.mount();
    expect(live.stateLoaded).toBe(false); // waits for the identity first
    await settle();
    expect(live.stateLoaded).toBe(true);
    expect(live.state.history).toEqual([5, 4]);
    expect(live.state.capitalCurrent).toBe(307);
  });

  it.each([
    ['an identity and no remote state', true, null],
    ['no identity', false, null],
    ['a remote state that cannot be read', true, 'permission-denied']
  ])('with %s, the local state is loaded', async (_, signedIn, failure) => {
    if (signedIn) remote.setUser(USER);
    if (failure) remote.fail({ op: 'get', code: failure });
    remote.seed('users/u2/gameData/currentState', { history: [9] });
    storeLocal({ history: [1, 2], tour: 2 });
    const live = await mounted();
    expect(live.state.history).toEqual([1, 2]);
    expect(live.stateLoaded).toBe(true);
    if (failure) expect(has('Error loading from Firestore:')).toBe(true);
  });

  it('an identity service that never answers does not keep the local state from loading', async () => {
    const silent = createMemoryRemote();
    silent.identity.onChange = () => () => {};
    storeLocal({ history: [3], tour: 1 });
    const live = createLiveSession(env, { fields: { methods: catalogue() }, remote: silent });
    live.persistence.mount();
    await vi.advanceTimersByTimeAsync(9_999);
    expect(live.stateLoaded).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(live.state.history).toEqual([3]);
  });

  it('a remote state reset before the last local new session is applied without its history', async () => {
    const reset = START - 60_000;
    env.storage.setItem(LAST_RESET_TIME_KEY, String(reset));
    remote.setUser(USER);
    remote.seed(STATE_DOC, {
      history: [5, 4],
      tour: 2,
      capitalCurrent: 320,
      currentSessionProfit: 20,
      resetAt: new Date(reset - 1000).toISOString()
    });
    storeLocal({ history: [], capitalCurrent: 280, capitalOrigin: 300 });
    const live = await mounted({ capitalCurrent: 280 });
    expect(live.state.history).toEqual([]);
    expect(live.state.capitalCurrent).toBe(280);
    expect(live.state.currentSessionProfit).toBe(0);
  });

  it('the cleared marker gives the defaults', async () => {
    remote.setUser(USER);
    remote.seed(STATE_DOC, { cleared: true });
    storeLocal({ history: [1, 2], tour: 2 });
    const live = await mounted();
    expect(live.state.history).toEqual([]);
    expect(live.state.tour).toBe(0);
  });

  it('stored profit-and-loss entries are recovered and leave with the next flush', async () => {
    env.storage.setItem(PENDING_PNL_KEY, JSON.stringify([{ uid: 'u1', value: -1.3, ts: 1 }]));
    remote.setUser(USER);
    await mounted();
    expect(env.lines).toContain('[Firebase] Loaded 1 pending PNL entries from localStorage');
    expect(env.lines).toContain('[MONEY] Récupération de 1 entrées PNL en attente');
    await vi.advanceTimersByTimeAsync(5000);
    expect(remote.peek('users/u1/pnl_summary/current')!.recentEntries).toEqual([
      { value: -1.3, ts: 1 }
    ]);
    expect(env.storage.getItem(PENDING_PNL_KEY)).toBeNull();
  });

  it('without a remote store nothing is attempted and the local state loads at once', () => {
    storeLocal({ history: [8], tour: 1 });
    const live = page({}, null);
    live.persistence.mount();
    expect(live.state.history).toEqual([8]);
    live.onNumber(1);
    expect(live.remote.enabled).toBe(false);
    expect(live.remote.uid()).toBeNull();
  });
});

/** The page's process killed: its timers and storage writes stop at `kill()`. */
function killable(base: TestEnv) {
  let dead = false;
  const e: TestEnv = {
    ...base,
    timers: {
      setTimeout: (fn, ms) => base.timers.setTimeout(() => void (dead || fn()), ms),
      clearTimeout: (h) => base.timers.clearTimeout(h)
    },
    storage: {
      getItem: (k) => base.storage.getItem(k),
      setItem: (k, v) => void (dead || base.storage.setItem(k, v)),
      removeItem: (k) => void (dead || base.storage.removeItem(k))
    }
  };
  return { env: e, kill: () => void (dead = true) };
}

describe('the newest copy wins at start-up', () => {
  it('spins entered within the save delay before the window went survive the restart and are sent', async () => {
    remote.setUser(USER);
    const first = killable(env);
    const a = createLiveSession(first.env, {
      fields: { methods: catalogue(), playZero: false, playRepetition: false },
      remote
    });
    a.persistence.mount();
    await settle();
    for (const n of [7, 8, 9]) a.onNumber(n);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    expect(remote.peek(STATE_DOC)!.history).toEqual([9, 8, 7]);
    vi.advanceTimersByTime(1000);
    a.onNumber(10);
    a.onNumber(11);
    first.kill();

    const b = await mounted();
    expect(b.state.history).toEqual([11, 10, 9, 8, 7]);
    expect(b.state.tour).toBe(5);
    expect(JSON.parse(env.storage.getItem(STATE_KEY)!).history).toEqual([11, 10, 9, 8, 7]);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    expect(remote.peek(STATE_DOC)!.history).toEqual([11, 10, 9, 8, 7]);
  });

  it.each([
    [
      'a later save',
      { savedAt: START - 1000, revision: 3 },
      { savedAt: START - 500, revision: 2 },
      true
    ],
    [
      'an earlier save',
      { savedAt: START - 500, revision: 9 },
      { savedAt: START - 1000, revision: 12 },
      false
    ],
    [
      'the same save',
      { savedAt: START - 500, revision: 3 },
      { savedAt: START - 500, revision: 3 },
      false
    ],
    [
      'the same save with a higher revision',
      { savedAt: START - 500, revision: 3 },
      { savedAt: START - 500, revision: 4 },
      true
    ],
    [
      'no stamp (an old record) against a stamped one',
      { savedAt: START - 500, revision: 1 },
      {},
      false
    ],
    ['a stamp against an old local record', {}, { savedAt: START - 500, revision: 1 }, true]
  ])('a remote state with %s', async (_, localStamp, remoteStamp, applied) => {
    remote.setUser(USER);
    storeLocal({ history: [1, 2, 3], tour: 3, ...localStamp });
    const localText = env.storage.getItem(STATE_KEY);
    remote.seed(STATE_DOC, { history: [4, 1, 2, 3], tour: 4, ...remoteStamp });
    const live = await mounted();
    expect(live.state.history).toEqual(applied ? [4, 1, 2, 3] : [1, 2, 3]);
    const backups = listCopies(env.storage, STATE_KEY, 'backup');
    expect(backups.map((c) => env.storage.getItem(c.copyKey))).toEqual(applied ? [localText] : []);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    // Either way both copies now hold the same session, with a stamp newer than both.
    const doc = remote.peek(STATE_DOC)!;
    expect(doc.history).toEqual(live.state.history);
    expect(doc.savedAt).toBe(JSON.parse(env.storage.getItem(STATE_KEY)!).savedAt);
    expect(doc.savedAt).toBeGreaterThanOrEqual(START);
  });

  it('an older copy delivered live does not undo the local session', async () => {
    remote.setUser(USER);
    const live = await mounted();
    for (const n of [7, 8, 9]) live.onNumber(n);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    const doc = remote.peek(STATE_DOC)!;
    remote.seed(STATE_DOC, { ...doc, history: [5, 9, 8, 7], savedAt: (doc.savedAt as number) - 1 });
    await settle();
    expect(live.state.history).toEqual([9, 8, 7]);
    remote.seed(STATE_DOC, { ...doc, history: [5, 9, 8, 7], savedAt: (doc.savedAt as number) + 1 });
    await settle();
    expect(live.state.history).toEqual([5, 9, 8, 7]);
  });
});

describe('a remote copy from the future', () => {
  const ten = [10, 9, 8, 7, 6, 5, 4, 3, 2, 1];
  const END_OF_TIME = 8.64e15;

  it('is refused at start-up and live, and no later save is stamped beyond the present', async () => {
    remote.setUser(USER);
    storeLocal({ history: ten, tour: 10, savedAt: START - 60_000, revision: 10 });
    remote.seed(STATE_DOC, { history: [9], tour: 1, savedAt: END_OF_TIME, revision: 1 });
    const live = await mounted();
    expect(live.state.history).toEqual(ten);
    expect(has('[Quillet] État distant refusé : enregistré dans le futur')).toBe(true);
    // Live, even as a continuation of the local session.
    remote.seed(STATE_DOC, { history: [11, ...ten], tour: 11, savedAt: END_OF_TIME });
    await settle();
    expect(live.state.history).toEqual(ten);

    live.onNumber(12);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    const local = JSON.parse(env.storage.getItem(STATE_KEY)!);
    expect(local.savedAt).toBeLessThanOrEqual(Date.now());
    expect(remote.peek(STATE_DOC)).toMatchObject({ history: [12, ...ten], savedAt: local.savedAt });

    // The next start: a day-old copy does not replace the session.
    remote.seed(STATE_DOC, { history: [12, ...ten], tour: 11, savedAt: START - 86_400_000 });
    const next = await mounted();
    expect(next.state.history).toEqual([12, ...ten]);
  });

  it('a stored session stamped in the future is kept, and its saves come back within range', async () => {
    remote.setUser(USER);
    storeLocal({ history: ten, tour: 10, savedAt: END_OF_TIME + 1, revision: 10 });
    remote.seed(STATE_DOC, { history: [1], tour: 1, savedAt: START - 86_400_000, revision: 3 });
    const live = await mounted();
    expect(live.state.history).toEqual(ten);
    live.onNumber(12);
    const saved = JSON.parse(env.storage.getItem(STATE_KEY)!).savedAt as number;
    expect(saved).toBeGreaterThanOrEqual(START);
    expect(saved).toBeLessThanOrEqual(START + CLOCK_ALLOWANCE_MS);
  });
});

describe('two computers of one player', () => {
  const remoteCopies = () =>
    listCopies(env.storage, STATE_KEY, 'remote').map(
      (c) => JSON.parse(env.storage.getItem(c.copyKey)!).history
    );
  const told = (live: LiveSession) => live.persistence.state.storageNotice?.message ?? '';
  const DIVERGED =
    /^Un autre appareil a enregistré cette session avec d’autres spins : cet appareil garde les siens/;

  it('a newer copy with another spin never replaces the spins this one holds', async () => {
    remote.setUser(USER);
    const a = await mounted();
    for (const n of [1, 2, 3, 4]) a.onNumber(n);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    const base = remote.peek(STATE_DOC)!;
    a.onNumber(5);
    await vi.advanceTimersByTimeAsync(100);
    // The other computer's copy: the same four spins and a 9, saved later.
    const fromB = (history: number[], later: number) => ({
      ...base,
      history,
      tour: history.length,
      savedAt: Date.now() + later,
      revision: (base.revision as number) + later
    });
    remote.seed(STATE_DOC, fromB([9, 4, 3, 2, 1], 1));
    await settle();
    expect(a.state.history).toEqual([5, 4, 3, 2, 1]);
    expect(told(a)).toMatch(DIVERGED);
    expect(told(a)).toContain('Réglages (⚙) › « Copies mises de côté »');
    expect(remoteCopies()).toEqual([[9, 4, 3, 2, 1]]);
    // This computer's session goes out as it is.
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    expect(remote.peek(STATE_DOC)!.history).toEqual([5, 4, 3, 2, 1]);
    // The next copy of the other computer keeps the first one aside too, and is not told twice.
    const notice = a.persistence.state.storageNotice;
    remote.seed(STATE_DOC, fromB([10, 9, 4, 3, 2, 1], 2));
    await settle();
    expect(a.state.history).toEqual([5, 4, 3, 2, 1]);
    expect(remoteCopies()).toEqual([
      [9, 4, 3, 2, 1],
      [10, 9, 4, 3, 2, 1]
    ]);
    expect(a.persistence.state.storageNotice).toBe(notice);
    // At the next start too.
    const next = await mounted();
    expect(next.state.history).toEqual([5, 4, 3, 2, 1]);
  });

  it('two pages entering a spin each at once both keep theirs, each with the other set aside', async () => {
    remote.setUser(USER);
    const envB = testEnv();
    const a = await mounted();
    for (const n of [1, 2, 3, 4]) a.onNumber(n);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    const b = createLiveSession(envB, {
      fields: { methods: catalogue(), playZero: false, playRepetition: false },
      remote
    });
    b.persistence.mount();
    await settle();
    expect(b.state.history).toEqual([4, 3, 2, 1]);
    a.onNumber(5);
    await vi.advanceTimersByTimeAsync(50);
    b.onNumber(9);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS + 100);
    expect(a.state.history).toEqual([5, 4, 3, 2, 1]);
    expect(b.state.history).toEqual([9, 4, 3, 2, 1]);
    expect(told(a)).toMatch(DIVERGED);
    expect(told(b)).toMatch(DIVERGED);
    expect(remoteCopies()).toEqual([[9, 4, 3, 2, 1]]);
    const inB = listCopies(envB.storage, STATE_KEY, 'remote');
    expect(inB.map((c) => JSON.parse(envB.storage.getItem(c.copyKey)!).history)).toEqual([
      [5, 4, 3, 2, 1]
    ]);
  });

  it.each([
    ['a newer copy without the newest local spin', [9, 8, 7], [8, 7], -1000, []],
    ['a newer copy without the oldest local spin', [9, 8, 7], [9, 8], -1000, []],
    // Set aside whichever is newer: the other computer still has its spin, this one keeps it too.
    ['an older copy with another spin', [5, 4, 3], [9, 4, 3], -120_000, [[9, 4, 3]]]
  ])('at start-up, %s is not taken', async (_, local, copy, remoteAge, aside) => {
    remote.setUser(USER);
    storeLocal({ history: local, tour: 3, savedAt: START - 60_000 });
    remote.seed(STATE_DOC, { history: copy, tour: copy.length, savedAt: START + remoteAge });
    const live = await mounted();
    expect(live.state.history).toEqual(local);
    expect(remoteCopies()).toEqual(aside);
  });

  it('a copy cut to 50 spins with one new spin is taken, with the older local spins kept', async () => {
    remote.setUser(USER);
    const live = await mounted({ maxHistorySize: 100, limitHistory: false });
    for (let i = 0; i < 60; i++) live.onNumber((i * 7) % 37);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    const doc = remote.peek(STATE_DOC)!;
    expect(doc.history).toHaveLength(50);
    const before = live.state.history.slice();
    remote.seed(STATE_DOC, {
      ...doc,
      history: [36, ...(doc.history as number[]).slice(0, 49)],
      tour: 61,
      savedAt: (doc.savedAt as number) + 1
    });
    await settle();
    expect(live.state.history).toEqual([36, ...before]);
  });
});

describe('a remote state save that failed', () => {
  it('is sent again as soon as the connection is back, not only at the next spin', async () => {
    remote.setUser(USER);
    const live = await mounted();
    const back = remote.fail({ op: 'set', path: STATE_DOC, code: 'unavailable' });
    live.onNumber(7);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    expect(remote.peek(STATE_DOC)).toBeNull();
    back();
    live.remote.connectionBack();
    await settle();
    expect(remote.peek(STATE_DOC)!.history).toEqual([7]);
  });

  it('is sent again after a wait without any sign of the connection, and a refusal is not', async () => {
    remote.setUser(USER);
    const live = await mounted();
    remote.fail({ op: 'set', path: STATE_DOC, code: 'unavailable', times: 2 });
    live.onNumber(7);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS + SAVE_RETRY_WAITS_MS[0]);
    expect(remote.peek(STATE_DOC)).toBeNull();
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_WAITS_MS[1]);
    expect(remote.peek(STATE_DOC)!.history).toEqual([7]);

    remote.fail({ op: 'set', path: STATE_DOC, code: 'permission-denied', times: 1 });
    live.onNumber(8);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS + 120_000);
    expect(remote.peek(STATE_DOC)!.history).toEqual([7]);
  });

  it('is not sent over a newer write (a counter reset)', async () => {
    remote.setUser(USER);
    const live = await mounted();
    const back = remote.fail({ op: 'set', path: STATE_DOC, code: 'unavailable', times: 1 });
    live.onNumber(7);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    back();
    live.resetSessionCounters();
    await settle();
    expect(remote.peek(STATE_DOC)).toMatchObject({ cleared: true });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(remote.peek(STATE_DOC)!.history).toEqual([]);
  });

  it('is sent when the listener delivers again (the service answers)', async () => {
    remote.setUser(USER);
    const live = await mounted();
    const back = remote.fail({ op: 'set', path: STATE_DOC, code: 'unavailable' });
    live.onNumber(7);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    back();
    remote.seed('users/u1/gameData/currentState', { cleared: true });
    await settle();
    expect(remote.peek(STATE_DOC)!.history).toEqual([7]);
  });
});

describe('spins entered while the start-up load waits', () => {
  it('are held, shown as waiting, then entered on top of the state that was found', async () => {
    remote.setUser(USER);
    remote.seed(STATE_DOC, { history: [5, 4], tour: 2, capitalCurrent: 307, savedAt: START - 1 });
    const get = remote.documents.get.bind(remote.documents);
    remote.documents.get = (path) =>
      new Promise((ok) => setTimeout(() => void get(path).then(ok), 5000));
    const live = page();
    live.persistence.mount();
    live.onNumber(7);
    live.onNumber(2);
    expect(live.persistence.state).toMatchObject({ syncing: true, heldSpins: [7, 2] });
    expect(live.state.history).toEqual([]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(live.persistence.state).toMatchObject({ syncing: false, heldSpins: [] });
    expect(live.state.history).toEqual([2, 7, 5, 4]);
    expect(live.state.tour).toBe(4);
    // Booked on the remote capital: a miss, then a hit at the next martingale level.
    expect(live.state.capitalCurrent).toBeCloseTo(310.6, 9);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    expect(remote.peek(STATE_DOC)!.history).toEqual([2, 7, 5, 4]);
    live.onNumber(9);
    expect(live.state.history[0]).toBe(9);
  });
});

describe('remote data checked before it touches local data', () => {
  const forty = Array.from({ length: 40 }, (_, i) => i % 37);

  it.each([
    ['history', 'x'],
    ['capitalCurrent', 'abc'],
    ['capitalOrigin', {}],
    ['methods', [{ name: 'A', kind: 'fixed13', fixedNumbers: 'x' }]]
  ])('a remote state with %s = %j is refused at start-up and live', async (key, value) => {
    remote.setUser(USER);
    storeLocal({ history: forty, tour: 40, capitalCurrent: 320, savedAt: START - 60_000 });
    const bad = { history: [1], tour: 1, capitalCurrent: 250, savedAt: START - 1000, [key]: value };
    remote.seed(STATE_DOC, bad);
    const live = await mounted();
    expect(live.state.history).toEqual(forty);
    expect(live.state.capitalCurrent).toBe(320);
    expect(has('[Quillet] État distant refusé, valeurs inutilisables:')).toBe(true);
    remote.seed(STATE_DOC, { ...bad, savedAt: START + 60_000 });
    await settle();
    expect(live.state.history).toEqual(forty);
    // The sound local session replaces the unusable remote copy.
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    expect(remote.peek(STATE_DOC)!.history).toEqual(forty);
  });

  it('the remote method catalogue cannot fill local storage', async () => {
    for (let i = 0; i < 400; i++) {
      remote.seed(`methods/m${i}`, { name: 'N'.repeat(20_000), numbers: [1, 2, 3] });
    }
    remote.seed('methods/' + 'x'.repeat(300), { name: 'Long id', numbers: [4] });
    const live = await mounted();
    live.onNumber(5);
    const remoteMethods = live.state.methods.filter((m) => m.fromFirebase);
    expect(remoteMethods).toHaveLength(100);
    expect(Math.max(...remoteMethods.map((m) => m.name.length))).toBe(60);
    expect(env.storage.getItem(STATE_KEY)!.length).toBeLessThan(60_000);
  });
});

describe('saving', () => {
  it('a spin saves the state 3 s later, with resetAt null, and sends the per-spin records', async () => {
    remote.setUser(USER);
    const live = await mounted();
    live.onNumber(7); // not covered: −0.30
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS - 1);
    expect(remote.peek(STATE_DOC)).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    const doc = remote.peek(STATE_DOC)!;
    expect(doc).toMatchObject({ history: [7], tour: 1, resetAt: null, capitalCurrent: 299.7 });
    expect(doc.updatedAt).toBeInstanceOf(Date);
    expect((doc.methods as { name: string }[]).map((m) => m.name)).toEqual(['Douzaine']);

    await vi.advanceTimersByTimeAsync(5000);
    expect(remote.peek('users/u1/pnl_summary/current')).toMatchObject({
      recentEntries: [{ value: -0.3, ts: START }],
      lastBatchCount: 1
    });
    expect(remote.peek('users/u1/method_perso/currentSession')).toMatchObject({
      lastSpin: 7,
      stats: { hits: 0, misses: 1, totalReturn: 0, stakeSpent: 0.3, profit: -0.3 },
      methods: { Douzaine: { hits: 0, misses: 1, stakeSpent: 0.3, hitRate: '0.0' } }
    });
    expect(remote.calls).toEqual([
      { name: 'halvexRecordSpin', data: { spinNumber: 7, active: true } }
    ]);
  });

  it('a failing remote save leaves the local booking and storage alone', async () => {
    remote.setUser(USER);
    remote.fail({ code: 'unavailable' });
    const live = await mounted();
    live.onNumber(7);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(live.state.capitalCurrent).toBe(299.7);
    expect(JSON.parse(env.storage.getItem(STATE_KEY)!).history).toEqual([7]);
    expect(has('Error saving to Firestore:')).toBe(true);
    expect(JSON.parse(env.storage.getItem(PENDING_PNL_KEY)!)).toHaveLength(1);
  });

  it('state saves and summaries that never answer count as failed after the time limit', async () => {
    remote.setUser(USER);
    const live = await mounted();
    remote.documents.set = () => new Promise<void>(() => {});
    live.onNumber(7);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS + REMOTE_WRITE_TIMEOUT_MS - 1);
    expect(has('Error saving to Firestore:')).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(env.lines).toContain(
      'Error saving to Firestore: deadline-exceeded no answer after 10000 ms'
    );
    live.remote.pageUnload();
    await vi.advanceTimersByTimeAsync(REMOTE_WRITE_TIMEOUT_MS);
    expect(has('[Firebase] Error saving session: deadline-exceeded')).toBe(true);
  });

  it('the counter reset writes the cleared marker', async () => {
    remote.setUser(USER);
    const live = await mounted();
    live.onNumber(7);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    live.resetSessionCounters();
    await settle();
    expect(remote.peek(STATE_DOC)).toEqual({
      cleared: true,
      updatedAt: expect.any(Date),
      ...JSON.parse(env.storage.getItem(STATE_KEY)!, (k, v) =>
        k === '' || ['savedAt', 'revision', 'sessionId', 'sessionStart'].includes(k) ? v : undefined
      )
    });
  });

  it('a new session writes a fresh state with resetAt and resets the session documents', async () => {
    remote.setUser(USER);
    remote.seed('users/u1/method_perso/currentSession', { methods: { Old: {} }, lastSpin: 4 });
    const live = await mounted();
    live.onNumber(7);
    await vi.advanceTimersByTimeAsync(1000);
    live.startNewSession({
      capitalOrigin: '500',
      stopGain: 10,
      stopLoss: -100,
      chipIndex: 0,
      keepHistory: false
    });
    await settle();
    const doc = remote.peek(STATE_DOC)!;
    expect(doc).toMatchObject({ history: [], tour: 0, capitalCurrent: 500, capitalOrigin: 500 });
    expect(doc.resetAt).toBe(new Date(START + 1000).toISOString());
    expect(remote.peek('users/u1/method_perso/currentSession')).toMatchObject({
      methods: {},
      spins: []
    });
    expect(remote.peek('users/u1/method_perso/currentSession')!.lastSpin).toBeUndefined();
    expect(remote.peek('users/u1/stats/current')).toMatchObject({
      totalSpins: 0,
      sessionProfit: 0
    });
    expect(env.lines).toContain('[Quillet] Full session reset for new game');
    // The save the new session scheduled does not replace the fresh record.
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    expect(remote.peek(STATE_DOC)!.resetAt).toBe(new Date(START + 1000).toISOString());
  });
});

describe('session summaries', () => {
  it('a stop writes one summary; a new session allows the next', async () => {
    remote.setUser(USER);
    const live = await mounted({ stopGain: 1 });
    await vi.advanceTimersByTimeAsync(65_000);
    live.onNumber(2); // covered: +3.30, stop-gain
    await settle();
    expect(live.state.paused).toBe(true);
    expect(sessions()).toHaveLength(1);
    expect(sessions()[0]).toMatchObject({
      reason: 'stop-gain',
      spins: 1,
      totalPlayed: 1,
      wins: 1,
      totalWins: 1,
      profit: 3.3,
      pnl: 3.3,
      capitalStart: 300,
      capitalEnd: 303.3,
      duration: 65,
      methodsUsed: ['Douzaine'],
      createdAt: expect.any(Date)
    });
    live.remote.pageUnload(); // already summarised
    live.startNewSession({
      capitalOrigin: 300,
      stopGain: 10,
      stopLoss: -100,
      chipIndex: 0,
      keepHistory: true
    });
    await settle();
    expect(sessions()).toHaveLength(1);
    live.onNumber(9);
    live.remote.pageUnload();
    await settle();
    expect(sessions().map((d) => d.reason)).toEqual(['stop-gain', 'app-close']);
  });

  it('a session reloaded and reopened keeps one summary with its latest figures', async () => {
    remote.setUser(USER);
    let live = await mounted();
    for (const n of [7, 8, 9]) live.onNumber(n); // three misses: −0.90
    vi.advanceTimersByTime(1000);
    live.remote.pageUnload();
    await settle();
    for (const spin of [2, 2]) {
      live = await mounted(); // the window reopened: the stored session goes on
      vi.advanceTimersByTime(1000);
      live.onNumber(spin); // covered: +3.30 each
      live.remote.pageUnload();
      await settle();
    }
    expect(sessions()).toHaveLength(1);
    expect(sessions()[0]).toMatchObject({
      spins: 5,
      profit: live.state.currentSessionProfit,
      reason: 'app-close',
      duration: 3
    });
  });

  it('no summary before the first spin or without an identity', async () => {
    const live = await mounted();
    live.remote.pageUnload();
    live.onNumber(5);
    live.remote.pageUnload();
    await settle();
    expect(remote.writes).toEqual([]);
  });

  it('entries queued when the page goes away are kept locally until they are sent', async () => {
    remote.setUser(USER);
    remote.fail({ op: 'commit', code: 'unavailable' });
    const live = await mounted();
    live.onNumber(7);
    await settle();
    live.remote.pageUnload();
    expect(JSON.parse(env.storage.getItem(PENDING_PNL_KEY)!)).toEqual([
      { uid: 'u1', value: -0.3, ts: START }
    ]);
  });
});

describe('live updates of the state', () => {
  async function playing(): Promise<LiveSession> {
    remote.setUser(USER);
    const live = await mounted();
    for (const n of [7, 8, 9]) live.onNumber(n);
    await vi.advanceTimersByTimeAsync(REMOTE_SAVE_DELAY_MS);
    return live;
  }

  it('a remote state with a new spin is applied as state only, not booked', async () => {
    const live = await playing();
    const before = live.state.capitalCurrent;
    const written = remote.writes.length;
    remote.seed(STATE_DOC, {
      ...remote.peek(STATE_DOC)!,
      history: [2, 9, 8, 7],
      tour: 4,
      capitalCurrent: 250
    });
    await settle();
    expect(live.state.history).toEqual([2, 9, 8, 7]);
    expect(live.state.tour).toBe(4);
    expect(live.state.capitalCurrent).toBe(250); // the remote figure, no booking of the 2
    expect(live.state.lastCapital).toBe(before);
    expect(has('[Quillet] 🎯 NOUVEAU SPIN DÉTECTÉ:')).toBe(true);
    await vi.advanceTimersByTimeAsync(10_000);
    const pnl = remote.writes.slice(written).filter((w) => w.path.endsWith('pnl_summary/current'));
    expect(pnl).toEqual([]);
    expect(remote.calls.map((c) => (c.data as { spinNumber: number }).spinNumber)).not.toContain(2);
  });

  it('a remote state with fewer spins and the same newest spin is ignored', async () => {
    const live = await playing();
    const capital = live.state.capitalCurrent;
    remote.seed(STATE_DOC, {
      ...remote.peek(STATE_DOC)!,
      history: [9, 8],
      tour: 2,
      capitalCurrent: 1
    });
    await settle();
    expect(live.state.history).toEqual([9, 8, 7]);
    expect(live.state.capitalCurrent).toBe(capital);
  });

  it('the copy of an own save delivered again does not undo a spin entered since', async () => {
    const live = await playing();
    live.onNumber(10);
    remote.seed(STATE_DOC, { ...remote.peek(STATE_DOC)!, updatedAt: new Date(START + 9000) });
    await settle();
    expect(live.state.history).toEqual([10, 9, 8, 7]);
  });

  it('a refused listener is logged and delivers nothing', async () => {
    remote.fail({ op: 'watch', path: STATE_DOC, code: 'permission-denied' });
    storeLocal({ history: [1], tour: 1 });
    remote.setUser(USER);
    const live = await mounted();
    await settle();
    expect(live.state.history).toEqual([1]);
    expect(env.lines).toContain('[Firebase] Permission denied - user may need to re-authenticate');
  });

  it('a user signing in later is followed', async () => {
    const live = await mounted();
    remote.seed(STATE_DOC, { history: [4, 3], tour: 2, capitalCurrent: 310 });
    remote.setUser(USER);
    await settle();
    expect(live.state.history).toEqual([4, 3]);
    expect(live.remote.uid()).toBe('u1');
  });
});

describe('the remote method catalogue', () => {
  it('is merged into the method list at every change, whatever the identity', async () => {
    const live = await mounted();
    remote.seed('methods/m1', { name: 'Remote 1', numbers: [1, 2, 3] });
    await settle();
    expect(live.state.methods.find((m) => m.id === 'm1')).toMatchObject({
      name: 'Remote 1',
      fixedNumbers: [1, 2, 3],
      fromFirebase: true
    });
    remote.seed('methods/m2', { name: 'Remote 2', numbers: [7, 8] });
    await settle();
    expect(live.state.methods.filter((m) => m.fromFirebase).map((m) => m.name)).toEqual([
      'Remote 1',
      'Remote 2'
    ]);
  });

  it('a refused listener delivers an empty list', async () => {
    remote.fail({ op: 'watch', path: 'methods', code: 'permission-denied' });
    const live = await mounted();
    expect(env.lines).toContain(
      '[Firebase] Permission denied for methods - continuing with local data'
    );
    expect(live.state.methods.map((m) => m.name)).toEqual(['SNIPER', 'Douzaine', 'Colonne']);
  });
});

describe('teardown', () => {
  it('sends the pending batch and state save at once and stops listening', async () => {
    remote.setUser(USER);
    const live = await mounted();
    live.onNumber(7);
    await settle();
    await live.remote.teardown();
    expect(remote.peek(STATE_DOC)!.history).toEqual([7]);
    expect(remote.peek('users/u1/pnl_summary/current')!.lastBatchCount).toBe(1);
    remote.seed(STATE_DOC, { history: [1, 2, 3, 4], tour: 4 });
    remote.seed('methods/m9', { name: 'Late', numbers: [1] });
    await settle();
    expect(live.state.history).toEqual([7]);
    expect(live.state.methods.some((m) => m.id === 'm9')).toBe(false);
  });
});

describe('the main screen mounted again', () => {
  it('listens again after a teardown', async () => {
    remote.setUser(USER);
    const live = await mounted();
    await live.remote.teardown();
    live.remote.resume();
    await settle();
    // Written by another machine after this page's last save.
    remote.seed(STATE_DOC, { history: [6, 5], tour: 2, savedAt: Date.now() + 1 });
    await settle();
    expect(live.state.history).toEqual([6, 5]);
  });
});
