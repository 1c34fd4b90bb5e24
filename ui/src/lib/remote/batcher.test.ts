import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { method, testEnv, useFakeClock, type TestEnv } from '$test/sessionEnv';
import { createMemoryRemote, type MemoryRemote } from './memory';
import {
  boundPending,
  createBatcher,
  methodStatsMap,
  PENDING_PNL_KEY,
  type Batcher
} from './batcher';
import { REMOTE_WRITE_TIMEOUT_MS } from './deadline';

const START = Date.UTC(2025, 5, 2, 20, 0);
let env: TestEnv;
let remote: MemoryRemote;
let batcher: Batcher;
let signedIn: string | null = 'u1';

beforeEach(() => {
  useFakeClock(START);
  env = testEnv();
  remote = createMemoryRemote({ now: () => Date.now() });
  signedIn = 'u1';
  batcher = createBatcher(remote, env, () => signedIn);
});
afterEach(() => vi.useRealTimers());

const summary = () => remote.peek('users/u1/pnl_summary/current');
const storedEntries = () => {
  const text = env.storage.getItem(PENDING_PNL_KEY);
  return text === null ? null : (JSON.parse(text) as { value: number }[]).map((e) => e.value);
};
const commits = () => remote.writes.filter((w) => w.path.endsWith('pnl_summary/current')).length;

describe('flush schedule', () => {
  it('three entries within a second after a flush 4.5 s ago fire 500 ms after the third', async () => {
    batcher.queuePNLEntry('u1', 1);
    await batcher.flushNow();
    expect(commits()).toBe(1);
    await vi.advanceTimersByTimeAsync(4500);
    batcher.queuePNLEntry('u1', -1.3);
    await vi.advanceTimersByTimeAsync(300);
    batcher.queuePNLEntry('u1', 2.3);
    await vi.advanceTimersByTimeAsync(300);
    batcher.queuePNLEntry('u1', -0.5);
    await vi.advanceTimersByTimeAsync(499);
    expect(commits()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(commits()).toBe(2);
    expect(summary()).toMatchObject({
      recentEntries: [
        { value: -1.3, ts: START + 4500 },
        { value: 2.3, ts: START + 4800 },
        { value: -0.5, ts: START + 5100 }
      ],
      lastBatchTotal: 0.5,
      lastBatchCount: 3
    });
    expect(summary()!.updatedAt).toBeInstanceOf(Date);
  });

  it('three entries soon after a flush wait until 1 s, not less', async () => {
    await batcher.flushNow(); // nothing to send, but the flush time is set
    for (const v of [1, 2, 3]) batcher.queuePNLEntry('u1', v);
    await vi.advanceTimersByTimeAsync(999);
    expect(commits()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(commits()).toBe(1);
  });

  it('one entry waits 5000 ms and a second restarts the wait', async () => {
    batcher.queuePNLEntry('u1', 1);
    await vi.advanceTimersByTimeAsync(4000);
    batcher.queuePNLEntry('u1', 2);
    await vi.advanceTimersByTimeAsync(4999);
    expect(commits()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(commits()).toBe(1);
    expect(summary()!.lastBatchCount).toBe(2);
  });

  it.each([
    ['no user', null, 5],
    ['a zero net', 'u1', 0]
  ])('%s queues nothing', async (_, uid, value) => {
    batcher.queuePNLEntry(uid, value);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(remote.writes).toEqual([]);
  });
});

describe('failed flushes', () => {
  it('a permission refusal is not retried: entries are stored, sent with the next successful flush, then the key is cleared', async () => {
    const allow = remote.fail({ op: 'commit', code: 'permission-denied' });
    batcher.queuePNLEntry('u1', 1);
    batcher.queuePNLEntry('u1', -2);
    await batcher.flushNow();
    expect(storedEntries()).toEqual([1, -2]);
    expect(env.lines.filter((l) => l.includes('Batch write error'))).toHaveLength(1);
    expect(env.lines.some((l) => l.includes('PERMISSION-DENIED détecté'))).toBe(true);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(remote.writes).toEqual([]);

    allow();
    batcher.queuePNLEntry('u1', 3);
    await vi.advanceTimersByTimeAsync(5000);
    expect(summary()!.recentEntries).toEqual([
      { value: 1, ts: START },
      { value: -2, ts: START },
      { value: 3, ts: START + 10_000 }
    ]);
    expect(env.storage.getItem(PENDING_PNL_KEY)).toBeNull();
  });

  it('a transient failure is retried after 1 s and 2 s, then the entries are kept locally', async () => {
    remote.fail({ op: 'commit', code: 'unavailable' });
    batcher.queuePNLEntry('u1', 4);
    const done = batcher.flushNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(env.lines.filter((l) => l.includes('Batch write error'))).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(999);
    expect(env.lines.filter((l) => l.includes('Batch write error'))).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(env.lines.filter((l) => l.includes('Batch write error'))).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(2000);
    await done;
    expect(env.lines.filter((l) => l.includes('Batch write error'))).toHaveLength(3);
    expect(env.lines).toContain('[Firebase] All retry attempts failed, saving to localStorage');
    expect(storedEntries()).toEqual([4]);
  });

  it('a failure on the first attempt only is retried and sends everything', async () => {
    remote.fail({ op: 'commit', code: 'unavailable', times: 1 });
    batcher.queuePNLEntry('u1', 4);
    const done = batcher.flushNow();
    await vi.advanceTimersByTimeAsync(1000);
    await done;
    expect(summary()!.recentEntries).toEqual([{ value: 4, ts: START }]);
    expect(env.storage.getItem(PENDING_PNL_KEY)).toBeNull();
  });

  it('two failed flushes in a row leave each unsent entry stored once', async () => {
    remote.fail({ op: 'commit', code: 'permission-denied' });
    batcher.queuePNLEntry('u1', 1);
    batcher.queuePNLEntry('u1', 2);
    await batcher.flushNow();
    batcher.queuePNLEntry('u1', 3);
    await batcher.flushNow();
    expect(storedEntries()).toEqual([1, 2, 3]);
  });

  it('keeps the newest 100 entries', async () => {
    remote.fail({ op: 'commit', code: 'permission-denied' });
    for (let i = 1; i <= 130; i++) batcher.queuePNLEntry('u1', i);
    await batcher.flushNow();
    const kept = storedEntries()!;
    expect(kept).toHaveLength(100);
    expect(kept[0]).toBe(31);
    expect(kept[99]).toBe(130);
  });

  it('statistics and spin records of a failed flush are dropped, the entries survive', async () => {
    remote.fail({ op: 'commit', code: 'permission-denied', times: 1 });
    batcher.queuePNLEntry('u1', 1);
    batcher.queueSpinRecord({ spinNumber: 7, active: true });
    batcher.queueSessionStats('u1', [method('A', 'fixed13', [1])], 7, {
      hits: 0,
      misses: 1,
      totalReturn: 0,
      stakeSpent: 0.1,
      profit: -0.1,
      currentGap: 0,
      maxGap: 0
    });
    await batcher.flushNow();
    await batcher.flushNow();
    expect(summary()!.recentEntries).toEqual([{ value: 1, ts: START }]);
    expect(remote.peek('users/u1/method_perso/currentSession')).toBeNull();
    expect(remote.calls).toEqual([]);
  });

  it('an unreadable stored list does not stop the flush', async () => {
    env.storage.setItem(PENDING_PNL_KEY, '{oops');
    batcher.queuePNLEntry('u1', 1);
    await batcher.flushNow();
    expect(summary()!.lastBatchCount).toBe(1);
  });
});

describe('a successful flush', () => {
  it('merges the method statistics and calls the spin record function with the last record', async () => {
    remote.seed('users/u1/method_perso/currentSession', { methods: { Old: { hits: 9 } } });
    const a = {
      ...method('Douzaine', 'fixed13', [1, 2, 3]),
      hits: 1,
      misses: 2,
      stakeSpent: 0.30000000000000004
    };
    batcher.queueSpinRecord({ spinNumber: 4, active: true });
    batcher.queueSpinRecord({ spinNumber: 9, active: true });
    const stats = {
      hits: 1,
      misses: 2,
      totalReturn: 3.6,
      stakeSpent: 0.3,
      profit: 3.3,
      currentGap: 0,
      maxGap: 0
    };
    batcher.queueSessionStats('u1', [a], 9, stats);
    await vi.advanceTimersByTimeAsync(5000);
    const doc = remote.peek('users/u1/method_perso/currentSession')!;
    expect(doc.methods).toEqual({
      Old: { hits: 9 },
      Douzaine: {
        kind: 'fixed13',
        enabled: true,
        hits: 1,
        misses: 2,
        stakeSpent: 0.3,
        hitRate: '33.3'
      }
    });
    expect(doc.stats).toEqual(stats);
    expect(doc.lastSpin).toBe(9);
    expect(remote.calls).toEqual([
      { name: 'halvexRecordSpin', data: { spinNumber: 9, active: true } }
    ]);
  });

  it('a failing spin record call is logged and changes nothing else', async () => {
    remote.fail({ op: 'call', code: 'internal' });
    batcher.queuePNLEntry('u1', 1);
    batcher.queueSpinRecord({ spinNumber: 4, active: true });
    await batcher.flushNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(env.lines.some((l) => l.startsWith('[Firebase] Spin record error:'))).toBe(true);
    expect(env.storage.getItem(PENDING_PNL_KEY)).toBeNull();
  });

  it('the hit rate is 0 for a method that never played', () => {
    expect(methodStatsMap([method('A', 'fixed13', [1])])).toEqual({
      A: { kind: 'fixed13', enabled: true, hits: 0, misses: 0, stakeSpent: 0, hitRate: 0 }
    });
  });

  it('entries queued while a flush waits for its retry leave with the next flush, once', async () => {
    remote.fail({ op: 'commit', code: 'unavailable', times: 1 });
    batcher.queuePNLEntry('u1', 1);
    const first = batcher.flushNow();
    await vi.advanceTimersByTimeAsync(0);
    batcher.queuePNLEntry('u1', 2);
    const second = batcher.flushNow();
    await vi.advanceTimersByTimeAsync(1000);
    await Promise.all([first, second]);
    const sent = remote.writes
      .filter((w) => w.path.endsWith('pnl_summary/current'))
      .flatMap((w) => (w.data.recentEntries as { value: number }[]).map((e) => e.value));
    expect(sent).toEqual([1, 2]);
  });
});

describe('an unreachable service', () => {
  /** Commits that never answer, as the hosted store's while it cannot reach the service. */
  function hangCommits() {
    const commit = remote.documents.commit.bind(remote.documents);
    let hanging = true;
    remote.documents.commit = (w) => (hanging ? new Promise<void>(() => {}) : commit(w));
    return () => void (hanging = false);
  }

  it('entries are stored before any attempt; a write that never answers fails after the limit and later flushes still run', async () => {
    const reachable = hangCommits();
    batcher.queuePNLEntry('u1', 1);
    expect(storedEntries()).toEqual([1]); // a page killed now loses nothing
    let firstDone = false;
    void batcher.flushNow().then(() => (firstDone = true));
    batcher.queuePNLEntry('u1', 2);
    let secondDone = false;
    void batcher.flushNow().then(() => (secondDone = true));
    await vi.advanceTimersByTimeAsync(REMOTE_WRITE_TIMEOUT_MS);
    expect(env.lines.filter((l) => l.includes('Batch write error'))).toEqual([
      '[Firebase] Batch write error (attempt 1/3): deadline-exceeded'
    ]);
    await vi.advanceTimersByTimeAsync(2 * REMOTE_WRITE_TIMEOUT_MS + 3000);
    expect(firstDone).toBe(true);
    expect(env.lines).toContain('[Firebase] All retry attempts failed, saving to localStorage');
    expect(storedEntries()).toEqual([1, 2]);

    reachable();
    await vi.advanceTimersByTimeAsync(3 * REMOTE_WRITE_TIMEOUT_MS + 3000);
    expect(secondDone).toBe(true);
    expect(summary()!.recentEntries).toEqual([
      { value: 1, ts: START },
      { value: 2, ts: START }
    ]);
    expect(env.storage.getItem(PENDING_PNL_KEY)).toBeNull();
  });
});

describe('entries of several users', () => {
  const paths = () => remote.writes.map((w) => w.path.split('/').slice(0, 2).join('/'));

  it("are sent only while their user is signed in, never under another; the others' wait for theirs", async () => {
    signedIn = 'A';
    remote.fail({ op: 'commit', code: 'permission-denied', times: 1 });
    batcher.queuePNLEntry('A', 1);
    await batcher.flushNow();
    expect(storedEntries()).toEqual([1]);

    signedIn = 'B';
    batcher.queuePNLEntry('B', 2);
    batcher.queueSessionStats('A', [method('M', 'fixed13', [1])], 4, {
      hits: 0,
      misses: 1,
      totalReturn: 0,
      stakeSpent: 0.1,
      profit: -0.1,
      currentGap: 0,
      maxGap: 0
    });
    await batcher.flushNow();
    expect(paths()).toEqual(['users/B']);
    expect(remote.peek('users/B/pnl_summary/current')!.recentEntries).toEqual([
      { value: 2, ts: START }
    ]);
    expect(storedEntries()).toEqual([1]);

    signedIn = null;
    await batcher.flushNow();
    expect(storedEntries()).toEqual([1]);
    signedIn = 'A';
    await batcher.flushNow();
    expect(paths()).toEqual(['users/B', 'users/A']);
    expect(remote.peek('users/A/pnl_summary/current')!.recentEntries).toEqual([
      { value: 1, ts: START }
    ]);
    expect(env.storage.getItem(PENDING_PNL_KEY)).toBeNull();
  });

  it('are kept bounded: the newest 100 per user, for the 5 users with the newest entries', () => {
    const entries = Array.from({ length: 7 * 120 }, (_, i) => ({
      uid: `u${i % 7}`,
      value: 1,
      ts: i
    }));
    const kept = boundPending(entries);
    expect(new Set(kept.map((e) => e.uid))).toEqual(new Set(['u2', 'u3', 'u4', 'u5', 'u6']));
    expect(kept.filter((e) => e.uid === 'u6')).toHaveLength(100);
    expect(kept.filter((e) => e.uid === 'u6')[0].ts).toBe(20 * 7 + 6);
  });
});
