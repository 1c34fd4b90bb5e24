import { describe, expect, it, vi } from 'vitest';
import { remoteContract } from '$test/remoteContract';
import { createMemoryRemote, type MemoryRemote } from './memory';

let current: MemoryRemote;
remoteContract('in-memory store', {
  async makePort() {
    current = createMemoryRemote({ users: [], signedIn: 'c1' });
    return { port: current, uid: 'c1' };
  },
  refuse: (path) =>
    void current.fail({ op: ['set', 'add', 'commit'], path, code: 'permission-denied' })
});

describe('in-memory store specifics', () => {
  const users = [{ uid: 'u1', email: 'a@b.test', password: 'secret', displayName: 'A' }];

  it('signs in seeded users by email and password and tells the listeners', async () => {
    const remote = createMemoryRemote({ users });
    const seen: (string | null)[] = [];
    remote.identity.onChange((u) => seen.push(u?.uid ?? null));
    await Promise.resolve();
    await expect(remote.identity.signIn('a@b.test', 'wrong')).rejects.toMatchObject({
      code: 'auth/invalid-credential'
    });
    const u = await remote.identity.signIn(' A@B.test ', 'secret');
    expect(u).toEqual({ uid: 'u1', email: 'a@b.test', displayName: 'A' });
    await remote.identity.updateDisplayName('Bea');
    await remote.identity.signOut();
    expect(seen).toEqual([null, 'u1', 'u1', null]);
  });

  it('failures are injected per operation, path and number of calls', async () => {
    const remote = createMemoryRemote();
    remote.fail({ op: 'set', path: 'users/u1/stats', code: 'unavailable', times: 1 });
    await remote.documents.set('users/u1/other/x', { a: 1 });
    await expect(remote.documents.set('users/u1/stats/current', { a: 1 })).rejects.toMatchObject({
      code: 'unavailable'
    });
    await remote.documents.set('users/u1/stats/current', { a: 2 });
    expect(remote.peek('users/u1/stats/current')).toEqual({ a: 2 });
  });

  it('stored data cannot be changed through what a read returned', async () => {
    const remote = createMemoryRemote({ documents: { 'a/b': { list: [1] } } });
    const d = (await remote.documents.get('a/b'))!;
    (d.list as number[]).push(2);
    expect(remote.peek('a/b')).toEqual({ list: [1] });
  });

  it('rejects paths that are not documents and values the service cannot store', async () => {
    const remote = createMemoryRemote();
    await expect(
      remote.documents.set('users/u1', {}).then(() => remote.documents.set('users', {}))
    ).rejects.toMatchObject({ code: 'invalid-argument' });
    await expect(remote.documents.set('a/b', { n: NaN })).rejects.toMatchObject({
      code: 'invalid-argument'
    });
  });

  it('server times follow the store clock', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(Date.UTC(2025, 0, 1));
    const remote = createMemoryRemote({ now: () => Date.now() });
    await remote.documents.set('a/b', { t: remote.documents.serverTime() });
    expect(remote.peek('a/b')!.t).toEqual(new Date(Date.UTC(2025, 0, 1)));
    vi.useRealTimers();
  });
});
