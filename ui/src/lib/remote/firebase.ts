// The hosted remote store (Firebase Authentication, Cloud Firestore, Cloud
// Functions) behind the remote port. The SDK is loaded on first use with a
// dynamic import, so a page without a configuration never loads it. Timestamps
// are read back as `Date`; server-time sentinels become the SDK's own.
// Passwords go straight to the identity service: never kept, never logged.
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

/** The six values of the project's web configuration. */
export interface FirebaseWebConfig {
  apiKey: string;
  authDomain: string;
  projectId: string;
  storageBucket: string;
  messagingSenderId: string;
  appId: string;
}

/** Region of the callable function. */
export const FUNCTIONS_REGION = 'us-central1';

type AuthModule = typeof import('firebase/auth');
type FirestoreModule = typeof import('firebase/firestore');
type FunctionsModule = typeof import('firebase/functions');

interface Sdk {
  authMod: AuthModule;
  fs: FirestoreModule;
  fnMod: FunctionsModule;
  auth: import('firebase/auth').Auth;
  db: import('firebase/firestore').Firestore;
  functions: import('firebase/functions').Functions;
}

const SERVER_TIME: unique symbol = Symbol('serverTime');

export function toRemoteError(err: unknown): RemoteError {
  if (err instanceof RemoteError) return err;
  const e = (err ?? {}) as { code?: unknown; message?: unknown };
  const raw = typeof e.code === 'string' && e.code !== '' ? e.code : 'unknown';
  // Callable errors come as "functions/<code>"; the store's as the bare code.
  const code = raw.startsWith('functions/') ? raw.slice('functions/'.length) : raw;
  return new RemoteError(code, typeof e.message === 'string' ? e.message : String(err));
}

/** Local emulators of the hosted services ("host:port"), for the contract tests. */
export interface FirebaseEmulators {
  firestore: string;
  auth: string;
  functions?: string;
}

function hostPort(text: string): [string, number] {
  const i = text.lastIndexOf(':');
  return [text.slice(0, i), Number(text.slice(i + 1))];
}

let emulatedApps = 0;

export function createFirebaseRemote(
  config: FirebaseWebConfig,
  emulators?: FirebaseEmulators
): RemotePort {
  let loading: Promise<Sdk> | null = null;
  let user: RemoteUser | null = null;
  let answered = false;
  const identityListeners = new Set<(u: RemoteUser | null) => void>();

  function sdk(): Promise<Sdk> {
    if (!loading) {
      loading = (async () => {
        const [appMod, authMod, fs, fnMod] = await Promise.all([
          import('firebase/app'),
          import('firebase/auth'),
          import('firebase/firestore'),
          import('firebase/functions')
        ]);
        // Against emulators each adapter is an app of its own (the tests open
        // several, each signed in as another user); the page has one, the default.
        const app = emulators
          ? appMod.initializeApp(config, `emulated-${++emulatedApps}`)
          : appMod.initializeApp(config);
        // Local persistence only: no pop-up or redirect helpers (they load remote scripts).
        const auth = authMod.initializeAuth(app, {
          persistence: [authMod.indexedDBLocalPersistence, authMod.browserLocalPersistence]
        });
        const db = fs.initializeFirestore(app, { ignoreUndefinedProperties: true });
        const functions = fnMod.getFunctions(app, FUNCTIONS_REGION);
        if (emulators) {
          fs.connectFirestoreEmulator(db, ...hostPort(emulators.firestore));
          authMod.connectAuthEmulator(auth, `http://${emulators.auth}`, { disableWarnings: true });
          if (emulators.functions) {
            fnMod.connectFunctionsEmulator(functions, ...hostPort(emulators.functions));
          }
        }
        authMod.onAuthStateChanged(auth, (u) => {
          user = u ? { uid: u.uid, email: u.email, displayName: u.displayName } : null;
          answered = true;
          for (const l of [...identityListeners]) l(user ? { ...user } : null);
        });
        return { authMod, fs, fnMod, auth, db, functions };
      })();
    }
    return loading;
  }

  async function run<T>(fn: (s: Sdk) => Promise<T>): Promise<T> {
    try {
      return await fn(await sdk());
    } catch (err) {
      throw toRemoteError(err);
    }
  }

  /** Our sentinel becomes the SDK's server time; everything else is kept. */
  function toStore(value: unknown, s: Sdk): unknown {
    if (value === SERVER_TIME) return s.fs.serverTimestamp();
    if (Array.isArray(value)) return value.map((v) => toStore(v, s));
    if (isPlainObject(value)) {
      const out: Record<string, unknown> = {};
      for (const [k, v] of Object.entries(value)) out[k] = toStore(v, s);
      return out;
    }
    return value;
  }

  /** Timestamps become `Date`. */
  function fromStore(value: unknown, s: Sdk): unknown {
    if (value instanceof s.fs.Timestamp) return value.toDate();
    if (Array.isArray(value)) return value.map((v) => fromStore(v, s));
    if (isPlainObject(value)) {
      const out: Record<string, unknown> = {};
      for (const [k, v] of Object.entries(value)) out[k] = fromStore(v, s);
      return out;
    }
    return value;
  }

  type Snap = import('firebase/firestore').DocumentSnapshot;
  const dataOf = (snap: Snap, s: Sdk): DocData | null =>
    snap.exists() ? (fromStore(snap.data({ serverTimestamps: 'estimate' }), s) as DocData) : null;

  function queryOf(s: Sdk, collectionPath: string, q?: RemoteQuery) {
    const parts = [];
    if (q?.orderBy) parts.push(s.fs.orderBy(q.orderBy.field, q.orderBy.direction));
    if (q?.limit !== undefined) parts.push(s.fs.limit(q.limit));
    return s.fs.query(s.fs.collection(s.db, collectionPath), ...parts);
  }

  function docsOf(list: import('firebase/firestore').QuerySnapshot, s: Sdk): RemoteDoc[] {
    return list.docs.map((d) => ({ id: d.id, data: dataOf(d, s) ?? {} }));
  }

  /** Starts a listener once the SDK is there; the returned function stops it at any time. */
  function listen(start: (s: Sdk) => () => void, onError: (e: RemoteError) => void): () => void {
    let stopped = false;
    let stop: (() => void) | null = null;
    sdk().then(
      (s) => {
        if (!stopped) stop = start(s);
      },
      (err) => {
        if (!stopped) onError(toRemoteError(err));
      }
    );
    return () => {
      stopped = true;
      stop?.();
    };
  }

  return {
    identity: {
      current: () => (user ? { ...user } : null),
      onChange(listener) {
        identityListeners.add(listener);
        if (answered) {
          void Promise.resolve().then(() => {
            if (identityListeners.has(listener)) listener(user ? { ...user } : null);
          });
        } else {
          sdk().catch(() => {
            // The service cannot be reached: answer "no identity" once.
            answered = true;
            if (identityListeners.has(listener)) listener(null);
          });
        }
        return () => void identityListeners.delete(listener);
      },
      signIn: (email, password) =>
        run(async (s) => {
          const cred = await s.authMod.signInWithEmailAndPassword(s.auth, email.trim(), password);
          const u = cred.user;
          return { uid: u.uid, email: u.email, displayName: u.displayName };
        }),
      signOut: () => run((s) => s.authMod.signOut(s.auth)),
      updateDisplayName: (name) =>
        run(async (s) => {
          const u = s.auth.currentUser;
          if (!u) throw new RemoteError('unauthenticated', 'no user signed in');
          await s.authMod.updateProfile(u, { displayName: name });
          user = { uid: u.uid, email: u.email, displayName: name };
          for (const l of [...identityListeners]) l({ ...user });
        })
    },
    documents: {
      get: (path) => run(async (s) => dataOf(await s.fs.getDoc(s.fs.doc(s.db, path)), s)),
      set: (path, data, options) =>
        run((s) =>
          s.fs.setDoc(
            s.fs.doc(s.db, path),
            toStore(data, s) as DocData,
            options?.merge ? { merge: true } : {}
          )
        ),
      add: (collectionPath, data) =>
        run(
          async (s) =>
            (await s.fs.addDoc(s.fs.collection(s.db, collectionPath), toStore(data, s) as DocData))
              .id
        ),
      query: (collectionPath, q) =>
        run(async (s) => docsOf(await s.fs.getDocs(queryOf(s, collectionPath, q)), s)),
      commit: (writes: BatchWrite[]) =>
        run(async (s) => {
          const batch = s.fs.writeBatch(s.db);
          for (const w of writes) {
            const ref = s.fs.doc(s.db, w.path);
            if (w.kind === 'delete') batch.delete(ref);
            else batch.set(ref, toStore(w.data, s) as DocData, w.merge ? { merge: true } : {});
          }
          await batch.commit();
        }),
      watchDoc: (path, onData, onError) =>
        listen(
          (s) =>
            s.fs.onSnapshot(
              s.fs.doc(s.db, path),
              (snap) => onData(dataOf(snap, s)),
              (err) => onError(toRemoteError(err))
            ),
          onError
        ),
      watchCollection: (collectionPath, q, onDocs, onError) =>
        listen(
          (s) =>
            s.fs.onSnapshot(
              queryOf(s, collectionPath, q),
              (list) => onDocs(docsOf(list, s)),
              (err) => onError(toRemoteError(err))
            ),
          onError
        ),
      serverTime: () => SERVER_TIME
    },
    functions: {
      call: (name, data) =>
        run(async (s) => (await s.fnMod.httpsCallable(s.functions, name)(data)).data)
    }
  };
}
