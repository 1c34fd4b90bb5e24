// Document scenarios every remote store adapter must pass: the semantics the
// synchronisation relies on. Run against the in-memory store in the unit
// tests, and against the hosted store's adapter connected to local protocol
// servers in the remote suite (tests/remote, `npm run test:remote`).
import { describe, expect, it, vi } from 'vitest';
import type { DocData, RemotePort } from '$lib/remote/port';

export interface ContractTarget {
  /** A port onto an empty store, signed in as `uid`. */
  makePort(): Promise<{ port: RemotePort; uid: string; cleanup?: () => Promise<void> }>;
  /** Makes writes (not reads) under `path` refused (omit when the target cannot). */
  refuse?(path: string): void;
}

/** How long a listener may take to be told of a write before the scenario fails. */
const LISTENER_WAIT_MS = 10_000;

/** Waits until `check` passes (it throws until then), at most LISTENER_WAIT_MS. */
const until = (check: () => void) => vi.waitFor(check, { timeout: LISTENER_WAIT_MS, interval: 10 });

export function remoteContract(name: string, target: ContractTarget): void {
  describe(`remote store contract: ${name}`, () => {
    async function open() {
      const { port, uid, cleanup } = await target.makePort();
      const root = `users/${uid}`;
      return { port, docs: port.documents, root, cleanup: cleanup ?? (async () => {}) };
    }

    it('a plain write replaces the document, a merge keeps other fields and merges maps', async () => {
      const { docs, root, cleanup } = await open();
      const path = `${root}/gameData/contract`;
      await docs.set(path, { a: 1, m: { x: 1, y: 2 }, list: [1, 2] });
      await docs.set(path, { m: { y: 3, z: 4 }, list: [9] }, { merge: true });
      expect(await docs.get(path)).toEqual({ a: 1, m: { x: 1, y: 3, z: 4 }, list: [9] });
      await docs.set(path, { b: 2 });
      expect(await docs.get(path)).toEqual({ b: 2 });
      expect(await docs.get(`${root}/gameData/absent`)).toBeNull();
      await cleanup();
    });

    it('server times are read back as dates', async () => {
      const { docs, root, cleanup } = await open();
      const path = `${root}/gameData/time`;
      const before = Date.now();
      await docs.set(path, { updatedAt: docs.serverTime(), n: 1 });
      const data = (await docs.get(path))!;
      expect(data.updatedAt).toBeInstanceOf(Date);
      expect((data.updatedAt as Date).getTime()).toBeGreaterThanOrEqual(before - 60_000);
      await cleanup();
    });

    it('a batch applies every write', async () => {
      const { docs, root, cleanup } = await open();
      await docs.set(`${root}/stats/current`, { keep: true, n: 1 });
      await docs.commit([
        { kind: 'set', path: `${root}/stats/current`, data: { n: 2 }, merge: true },
        { kind: 'set', path: `${root}/pnl_summary/current`, data: { lastBatchCount: 3 } }
      ]);
      expect(await docs.get(`${root}/stats/current`)).toEqual({ keep: true, n: 2 });
      expect(await docs.get(`${root}/pnl_summary/current`)).toEqual({ lastBatchCount: 3 });
      await cleanup();
    });

    it('a refused batch applies nothing', async (ctx) => {
      if (!target.refuse) return ctx.skip();
      const { docs, root, cleanup } = await open();
      await docs.set(`${root}/stats/current`, { n: 1 });
      target.refuse(`${root}/pnl_summary`);
      await expect(
        docs.commit([
          { kind: 'set', path: `${root}/stats/current`, data: { n: 2 } },
          { kind: 'set', path: `${root}/pnl_summary/current`, data: { n: 2 } }
        ])
      ).rejects.toMatchObject({ code: 'permission-denied' });
      expect(await docs.get(`${root}/stats/current`)).toEqual({ n: 1 });
      expect(await docs.get(`${root}/pnl_summary/current`)).toBeNull();
      await cleanup();
    });

    it('a document listener fires on subscribe and on every change with the data', async () => {
      const { docs, root, cleanup } = await open();
      const path = `${root}/gameData/currentState`;
      const seen: (DocData | null)[] = [];
      const watch = (into: (DocData | null)[]) =>
        docs.watchDoc(
          path,
          (d) => into.push(d),
          () => into.push({ error: true })
        );
      const stop = watch(seen);
      await until(() => expect(seen).toEqual([null]));
      await docs.set(path, { history: [1] });
      await until(() => expect(seen).toHaveLength(2));
      await docs.set(path, { tour: 2 }, { merge: true });
      await until(() => expect(seen).toHaveLength(3));
      stop();
      await docs.set(path, { history: [] });
      // A listener started after the write has been told of it: the stopped one would have been too.
      const later: (DocData | null)[] = [];
      const stopLater = watch(later);
      await until(() => expect(later).toEqual([{ history: [] }]));
      stopLater();
      expect(seen).toEqual([null, { history: [1] }, { history: [1], tour: 2 }]);
      await cleanup();
    });

    it('a collection listener and queries see added documents in order', async () => {
      const { docs, root, cleanup } = await open();
      const col = `${root}/sessions`;
      const sizes: number[] = [];
      const stop = docs.watchCollection(
        col,
        undefined,
        (list) => sizes.push(list.length),
        () => {}
      );
      await until(() => expect(sizes).toEqual([0]));
      const first = await docs.add(col, { profit: 1, createdAt: new Date(Date.UTC(2025, 0, 2)) });
      await docs.add(col, { profit: -2, createdAt: new Date(Date.UTC(2025, 0, 1)) });
      await docs.add(col, { profit: 3, createdAt: new Date(Date.UTC(2025, 0, 3)) });
      await until(() => expect(sizes.at(-1)).toBe(3));
      stop();
      expect(sizes[0]).toBe(0);
      const recent = await docs.query(col, {
        orderBy: { field: 'createdAt', direction: 'desc' },
        limit: 2
      });
      expect(recent.map((d) => d.data.profit)).toEqual([3, 1]);
      expect(recent[1].id).toBe(first);
      expect(recent[0].data.createdAt).toBeInstanceOf(Date);
      await cleanup();
    });
  });
}
