// An in-memory remote store with the semantics the synchronisation relies on:
// a write replaces the document or merges its fields (maps merged key by key,
// lists replaced), a batch applies every write or none, live listeners fire on
// subscribe and after every change with the document's data, server-time
// sentinels become the store's clock as a `Date`. Tests (and the page in
// development) seed users and documents, sign a user in, and inject refusals
// and transient failures per operation, per path and per call.
import {
  RemoteError,
  type BatchWrite,
  type DocData,
  type RemoteDoc,
  type RemotePort,
  type RemoteQuery,
  type RemoteUser
} from './port';
import { isPlainObject } from '$lib/guards';

export type RemoteOperation = 'get' | 'set' | 'add' | 'query' | 'commit' | 'watch' | 'call';

/** A failure injected into matching calls. */
export interface FailureRule {
  /** Operations it applies to; all when absent. */
  op?: RemoteOperation | RemoteOperation[];
  /** A path prefix, or a test on the path (a batch matches when one of its writes does). */
  path?: string | ((path: string) => boolean);
  /** "permission-denied", "unavailable", ... */
  code: string;
  /** How many matching calls fail; every one when absent. */
  times?: number;
}

export interface SeedUser {
  uid: string;
  email: string;
  password: string;
  displayName?: string | null;
}

export interface MemoryRemoteOptions {
  /** The store's clock for server times (milliseconds). */
  now?: () => number;
  users?: SeedUser[];
  /** uid of a seeded user signed in from the start. */
  signedIn?: string | null;
  /** Documents by path. */
  documents?: Record<string, DocData>;
}

export interface CallRecord {
  name: string;
  data: unknown;
}

export interface MemoryRemote extends RemotePort {
  /** Signs a user in or out directly (listeners are told). */
  setUser(user: RemoteUser | null): void;
  addUser(user: SeedUser): void;
  /** Writes a document as the service would (listeners are told). */
  seed(path: string, data: DocData): void;
  /** The stored data of a document (a copy), or null. */
  peek(path: string): DocData | null;
  /** Ids of the documents directly in a collection. */
  list(collectionPath: string): string[];
  /** Injects a failure; returns a function that removes it. */
  fail(rule: FailureRule): () => void;
  /** Answers calls of a callable function. */
  onCall(name: string, handler: (data: unknown) => unknown): void;
  /** Every callable function call so far. */
  readonly calls: CallRecord[];
  /** Every write that reached the store, in order (a batch counts once per write). */
  readonly writes: { path: string; merge: boolean; data: DocData }[];
}

const SERVER_TIME = Symbol('serverTime');

/** Copies data the way a store would keep it; the server-time sentinel becomes `time`. */
function materialise(value: unknown, time: Date): unknown {
  if (value === SERVER_TIME) return new Date(time.getTime());
  if (value instanceof Date) return new Date(value.getTime());
  if (Array.isArray(value)) return value.map((v) => materialise(v, time));
  if (isPlainObject(value)) {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) {
      if (v === undefined) continue;
      out[k] = materialise(v, time);
    }
    return out;
  }
  if (typeof value === 'number' && !Number.isFinite(value)) {
    throw new RemoteError('invalid-argument', `unsupported number ${value}`);
  }
  if (typeof value === 'function' || typeof value === 'symbol' || typeof value === 'bigint') {
    throw new RemoteError('invalid-argument', `unsupported value of type ${typeof value}`);
  }
  return value;
}

function copy<T>(value: T): T {
  return structuredClone(value);
}

function mergeInto(target: Record<string, unknown>, source: Record<string, unknown>): void {
  for (const [k, v] of Object.entries(source)) {
    const old = target[k];
    if (isPlainObject(v) && isPlainObject(old)) mergeInto(old, v);
    else target[k] = v;
  }
}

function checkPath(path: string, kind: 'doc' | 'collection'): string[] {
  const parts = path.split('/');
  if (parts.some((p) => p === '')) throw new RemoteError('invalid-argument', `bad path "${path}"`);
  const even = parts.length % 2 === 0;
  if ((kind === 'doc') !== even) {
    throw new RemoteError('invalid-argument', `"${path}" is not a ${kind} path`);
  }
  return parts;
}

function parentOf(path: string): string {
  return path.slice(0, path.lastIndexOf('/'));
}

function compareValues(a: unknown, b: unknown): number {
  const key = (v: unknown): [number, number | string] => {
    if (v === undefined || v === null) return [0, 0];
    if (typeof v === 'boolean') return [1, v ? 1 : 0];
    if (typeof v === 'number') return [2, v];
    if (v instanceof Date) return [3, v.getTime()];
    if (typeof v === 'string') return [4, v];
    return [5, 0];
  };
  const [ra, va] = key(a);
  const [rb, vb] = key(b);
  if (ra !== rb) return ra - rb;
  return va < vb ? -1 : va > vb ? 1 : 0;
}

export function createMemoryRemote(options: MemoryRemoteOptions = {}): MemoryRemote {
  const now = options.now ?? (() => Date.now());
  const docs = new Map<string, DocData>();
  const users = new Map<string, SeedUser>();
  const rules: (FailureRule & { left: number })[] = [];
  const docWatchers = new Map<string, Set<(d: DocData | null) => void>>();
  const collectionWatchers = new Map<string, Set<() => void>>();
  const identityListeners = new Set<(u: RemoteUser | null) => void>();
  const callHandlers = new Map<string, (data: unknown) => unknown>();
  const calls: CallRecord[] = [];
  const writes: { path: string; merge: boolean; data: DocData }[] = [];
  let user: RemoteUser | null = null;
  let nextId = 1;

  const later = (fn: () => void) => void Promise.resolve().then(fn);

  function userOf(seed: SeedUser): RemoteUser {
    return { uid: seed.uid, email: seed.email, displayName: seed.displayName ?? null };
  }

  function matches(rule: FailureRule, op: RemoteOperation, paths: string[]): boolean {
    if (rule.op !== undefined) {
      const ops = Array.isArray(rule.op) ? rule.op : [rule.op];
      if (!ops.includes(op)) return false;
    }
    const p = rule.path;
    if (p === undefined) return true;
    return paths.some((path) => (typeof p === 'string' ? path.startsWith(p) : p(path)));
  }

  /** Throws the first injected failure that matches this call. */
  function check(op: RemoteOperation, ...paths: string[]): void {
    for (let i = 0; i < rules.length; i++) {
      const rule = rules[i];
      if (!matches(rule, op, paths)) continue;
      rule.left -= 1;
      if (rule.left <= 0) rules.splice(i, 1);
      throw new RemoteError(rule.code, `${op} ${paths.join(', ')}: ${rule.code}`);
    }
  }

  function notify(paths: Iterable<string>): void {
    const collections = new Set<string>();
    for (const path of paths) {
      collections.add(parentOf(path));
      const watchers = docWatchers.get(path);
      if (watchers) {
        for (const w of [...watchers]) {
          const data = docs.get(path);
          w(data ? copy(data) : null);
        }
      }
    }
    for (const c of collections) {
      const watchers = collectionWatchers.get(c);
      if (watchers) for (const w of [...watchers]) w();
    }
  }

  /** Applies writes to a copy first, so that a failing one leaves the store as it was. */
  function applyWrites(list: BatchWrite[]): void {
    const time = new Date(now());
    const staged = new Map<string, DocData | null>();
    const read = (path: string) =>
      staged.has(path) ? staged.get(path)! : docs.has(path) ? copy(docs.get(path)!) : null;
    const log: { path: string; merge: boolean; data: DocData }[] = [];
    for (const w of list) {
      checkPath(w.path, 'doc');
      if (w.kind === 'delete') {
        staged.set(w.path, null);
        continue;
      }
      if (!isPlainObject(w.data))
        throw new RemoteError('invalid-argument', 'data is not an object');
      const data = materialise(w.data, time) as DocData;
      if (w.merge) {
        const base = read(w.path) ?? {};
        mergeInto(base, data);
        staged.set(w.path, base);
      } else {
        staged.set(w.path, data);
      }
      log.push({ path: w.path, merge: w.merge === true, data: copy(data) });
    }
    for (const [path, data] of staged) {
      if (data === null) docs.delete(path);
      else docs.set(path, data);
    }
    writes.push(...log);
    notify(staged.keys());
  }

  function queryDocs(collectionPath: string, q?: RemoteQuery): RemoteDoc[] {
    const prefix = collectionPath + '/';
    let found: RemoteDoc[] = [];
    for (const [path, data] of docs) {
      if (!path.startsWith(prefix)) continue;
      const id = path.slice(prefix.length);
      if (id.includes('/')) continue;
      found.push({ id, data: copy(data) });
    }
    found.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    if (q?.orderBy) {
      const { field, direction } = q.orderBy;
      // Like the hosted store, ordering by a field leaves out documents without it.
      found = found.filter((d) => d.data[field] !== undefined);
      const sign = direction === 'desc' ? -1 : 1;
      found.sort((a, b) => sign * compareValues(a.data[field], b.data[field]));
    }
    if (q?.limit !== undefined) found = found.slice(0, Math.max(0, q.limit));
    return found;
  }

  async function settle(): Promise<void> {
    // Every call answers asynchronously, as the hosted service does.
    await Promise.resolve();
  }

  for (const u of options.users ?? []) users.set(u.email.toLowerCase(), { ...u });
  if (options.signedIn) {
    const seed = [...users.values()].find((u) => u.uid === options.signedIn);
    user = seed ? userOf(seed) : { uid: options.signedIn, email: null, displayName: null };
  }
  for (const [path, data] of Object.entries(options.documents ?? {})) {
    checkPath(path, 'doc');
    docs.set(path, materialise(data, new Date(now())) as DocData);
  }

  function setUser(next: RemoteUser | null): void {
    user = next ? { ...next } : null;
    for (const l of [...identityListeners]) l(user ? { ...user } : null);
  }

  const remote: MemoryRemote = {
    identity: {
      current: () => (user ? { ...user } : null),
      onChange(listener) {
        identityListeners.add(listener);
        later(() => {
          if (identityListeners.has(listener)) listener(user ? { ...user } : null);
        });
        return () => void identityListeners.delete(listener);
      },
      async signIn(email, password) {
        await settle();
        const seed = users.get(String(email).trim().toLowerCase());
        if (!seed || seed.password !== password) {
          throw new RemoteError('auth/invalid-credential', 'Identifiants invalides');
        }
        setUser(userOf(seed));
        return userOf(seed);
      },
      async signOut() {
        await settle();
        setUser(null);
      },
      async updateDisplayName(name) {
        await settle();
        if (!user) throw new RemoteError('unauthenticated', 'no user signed in');
        for (const seed of users.values()) if (seed.uid === user.uid) seed.displayName = name;
        setUser({ ...user, displayName: name });
      }
    },
    documents: {
      async get(path) {
        await settle();
        checkPath(path, 'doc');
        check('get', path);
        const data = docs.get(path);
        return data ? copy(data) : null;
      },
      async set(path, data, opts) {
        await settle();
        check('set', path);
        applyWrites([{ kind: 'set', path, data, merge: opts?.merge === true }]);
      },
      async add(collectionPath, data) {
        await settle();
        checkPath(collectionPath, 'collection');
        check('add', collectionPath);
        const id = `m${String(nextId++).padStart(6, '0')}`;
        applyWrites([{ kind: 'set', path: `${collectionPath}/${id}`, data }]);
        return id;
      },
      async query(collectionPath, q) {
        await settle();
        checkPath(collectionPath, 'collection');
        check('query', collectionPath);
        return queryDocs(collectionPath, q);
      },
      async commit(list) {
        await settle();
        check('commit', ...list.map((w) => w.path));
        applyWrites(list);
      },
      watchDoc(path, onData, onError) {
        let active = true;
        const watcher = (d: DocData | null) => {
          if (active) onData(d);
        };
        later(() => {
          if (!active) return;
          try {
            checkPath(path, 'doc');
            check('watch', path);
          } catch (err) {
            active = false;
            onError(err as RemoteError);
            return;
          }
          let set = docWatchers.get(path);
          if (!set) docWatchers.set(path, (set = new Set()));
          set.add(watcher);
          const data = docs.get(path);
          watcher(data ? copy(data) : null);
        });
        return () => {
          active = false;
          docWatchers.get(path)?.delete(watcher);
        };
      },
      watchCollection(collectionPath, q, onDocs, onError) {
        let active = true;
        const watcher = () => {
          if (active) onDocs(queryDocs(collectionPath, q));
        };
        later(() => {
          if (!active) return;
          try {
            checkPath(collectionPath, 'collection');
            check('watch', collectionPath);
          } catch (err) {
            active = false;
            onError(err as RemoteError);
            return;
          }
          let set = collectionWatchers.get(collectionPath);
          if (!set) collectionWatchers.set(collectionPath, (set = new Set()));
          set.add(watcher);
          watcher();
        });
        return () => {
          active = false;
          collectionWatchers.get(collectionPath)?.delete(watcher);
        };
      },
      serverTime: () => SERVER_TIME
    },
    functions: {
      async call(name, data) {
        await settle();
        calls.push({ name, data: copy(data) });
        check('call', name);
        const handler = callHandlers.get(name);
        return handler ? handler(data) : null;
      }
    },
    setUser,
    addUser: (u) => void users.set(u.email.toLowerCase(), { ...u }),
    seed(path, data) {
      checkPath(path, 'doc');
      docs.set(path, materialise(data, new Date(now())) as DocData);
      notify([path]);
    },
    peek(path) {
      const d = docs.get(path);
      return d ? copy(d) : null;
    },
    list: (collectionPath) => queryDocs(collectionPath).map((d) => d.id),
    fail(rule) {
      const entry = { ...rule, left: rule.times ?? Infinity };
      rules.push(entry);
      return () => {
        const i = rules.indexOf(entry);
        if (i >= 0) rules.splice(i, 1);
      };
    },
    onCall: (name, handler) => void callHandlers.set(name, handler),
    calls,
    writes
  };
  return remote;
}
