// @ts-nocheck -- plain JavaScript shared by the browser tests and the screenshot script;
// it runs inside the page, where the port's types are checked by the screen that uses it.
// A small remote store built inside the page for the settings screen's browser
// tests and screenshots: one seeded user, seeded documents and collections,
// time fields given in milliseconds and read back as Date, as the adapters do.
// Nothing leaves the page.
//
//   await page.waitForFunction(() => '__quilletSetRemotePort' in window);
//   await page.evaluate(connectFakeRemote, seed);

/**
 * Runs in the page (self-contained). seed = { user: {uid, email, displayName, password} | null,
 * signedIn: boolean, docs: {path: data}, collections: {path: [{id, data}]} }.
 */
export function connectFakeRemote(seed) {
  const TIME_FIELDS = ['createdAt', 'ts', 'updatedAt'];
  const revive = (data) => {
    const out = { ...data };
    for (const f of TIME_FIELDS) if (typeof out[f] === 'number') out[f] = new Date(out[f]);
    return out;
  };
  const docs = new Map(Object.entries(seed.docs ?? {}).map(([p, d]) => [p, revive(d)]));
  const collections = new Map(
    Object.entries(seed.collections ?? {}).map(([p, list]) => [
      p,
      list.map((d) => ({ id: d.id, data: revive(d.data) }))
    ])
  );
  const account = seed.user;
  let user = seed.signedIn && account ? publicUser(account) : null;
  const listeners = new Set();
  const writes = [];
  function publicUser(a) {
    return { uid: a.uid, email: a.email, displayName: a.displayName ?? null };
  }
  function refuse(code, message) {
    const e = new Error(message);
    e.name = 'RemoteError';
    e.code = code;
    return e;
  }
  function setUser(next) {
    user = next;
    for (const l of listeners) l(user);
  }
  function ordered(path, query) {
    let list = [...(collections.get(path) ?? [])];
    if (query?.orderBy) {
      const { field, direction } = query.orderBy;
      const key = (d) => {
        const v = d.data[field];
        return v instanceof Date ? v.getTime() : Number(v ?? 0);
      };
      list.sort((a, b) => (direction === 'desc' ? key(b) - key(a) : key(a) - key(b)));
    }
    if (query?.limit) list = list.slice(0, query.limit);
    return list.map((d) => ({ id: d.id, data: { ...d.data } }));
  }
  const port = {
    identity: {
      current: () => user,
      onChange(listener) {
        listeners.add(listener);
        listener(user);
        return () => listeners.delete(listener);
      },
      async signIn(email, password) {
        if (!account || email !== account.email || password !== account.password)
          throw refuse('auth/invalid-credential', 'Firebase: Error (auth/invalid-credential).');
        setUser(publicUser(account));
        return user;
      },
      async signOut() {
        setUser(null);
      },
      async updateDisplayName(name) {
        if (!user) return;
        if (account) account.displayName = name;
        setUser({ ...user, displayName: name });
      }
    },
    documents: {
      async get(path) {
        return docs.has(path) ? { ...docs.get(path) } : null;
      },
      async set(path, data, options) {
        writes.push({ path, data, merge: !!options?.merge });
        docs.set(path, options?.merge ? { ...(docs.get(path) ?? {}), ...data } : { ...data });
      },
      async add() {
        throw refuse('unimplemented', 'not used by this screen');
      },
      async query(path, query) {
        return ordered(path, query);
      },
      async commit() {
        throw refuse('unimplemented', 'not used by this screen');
      },
      watchDoc(path, onData) {
        onData(docs.get(path) ?? null);
        return () => {};
      },
      watchCollection(path, query, onDocs) {
        onDocs(ordered(path, query));
        return () => {};
      },
      serverTime: () => new Date()
    },
    functions: {
      async call() {
        return null;
      }
    }
  };
  window.__fakeRemoteWrites = writes;
  window.__quilletSetRemotePort(port);
}

const DAY = 86_400_000;

/**
 * A signed-in player with twelve sessions over the last weeks (two of them
 * today: +6 and -2.5, so today's profit is +3.50) and a capital of origin of 300.
 */
export function seededPlayer(now = Date.now()) {
  const values = [12.5, -4, 7.25, 3, -9.8, 15, 2.2, -1.1, 4.4, 8, 6, -2.5];
  const sessions = values.map((profit, i) => {
    const daysAgo = values.length - 2 - i;
    const createdAt = daysAgo <= 0 ? now - (values.length - i) * 1000 : now - daysAgo * 3 * DAY;
    // Older records carry `pnl` only, as earlier versions wrote them.
    const result = i < 3 ? { pnl: profit } : { profit };
    return { id: `s${i}`, data: { createdAt, spins: 20 + i * 3, duration: 900, ...result } };
  });
  return {
    user: { uid: 'u1', email: 'joueur@example.org', displayName: 'Léa', password: 'bonne-chance' },
    signedIn: true,
    docs: {
      'users/u1': { displayName: 'Léa' },
      'users/u1/gameData/currentState': { capitalOrigin: 300, capitalCurrent: 310 }
    },
    collections: { 'users/u1/sessions': sessions }
  };
}
