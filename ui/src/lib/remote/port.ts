// The remote store as the session sees it: a per-user identity, documents, and
// one callable function. The sync logic and the settings screen talk only to
// this port; `firebase.ts` adapts the hosted service to it and `memory.ts`
// keeps an in-memory store with the same semantics for tests and development.
//
// Paths are slash-separated from the database root ("users/u1/gameData/currentState",
// "users/u1/sessions"). Server-time fields are written with `serverTime()` and
// read back as `Date`; the adapters convert their own timestamp types.

export interface RemoteUser {
  uid: string;
  email: string | null;
  displayName: string | null;
}

/** A refused or failed remote call. `code` is the service's code ("permission-denied",
 *  "unavailable", ...) or "unknown". */
export class RemoteError extends Error {
  constructor(
    readonly code: string,
    message: string
  ) {
    super(message);
    this.name = 'RemoteError';
  }
}

export interface RemoteIdentity {
  /** The signed-in user, or null (also before the first answer). */
  current(): RemoteUser | null;
  /** Called with the first answer of the identity service, then on every change. */
  onChange(listener: (user: RemoteUser | null) => void): () => void;
  signIn(email: string, password: string): Promise<RemoteUser>;
  signOut(): Promise<void>;
  /** Changes the signed-in user's display name on the identity itself. */
  updateDisplayName(name: string): Promise<void>;
}

export type DocData = Record<string, unknown>;

export interface RemoteDoc {
  id: string;
  data: DocData;
}

export interface RemoteQuery {
  orderBy?: { field: string; direction: 'asc' | 'desc' };
  limit?: number;
}

/** One write of an all-or-nothing batch. */
export type BatchWrite =
  { kind: 'set'; path: string; data: DocData; merge?: boolean } | { kind: 'delete'; path: string };

export interface RemoteDocuments {
  get(path: string): Promise<DocData | null>;
  /** Replaces the document, or with `merge` merges its fields into it (creating it if needed). */
  set(path: string, data: DocData, options?: { merge?: boolean }): Promise<void>;
  /** Adds a document with a generated id to a collection; returns the id. */
  add(collectionPath: string, data: DocData): Promise<string>;
  query(collectionPath: string, query?: RemoteQuery): Promise<RemoteDoc[]>;
  /** Applies every write or none. */
  commit(writes: BatchWrite[]): Promise<void>;
  /** Live document: `onData` with its data (null when it does not exist) on subscribe and
   *  on every change; `onError` once when the listener is refused or fails. */
  watchDoc(
    path: string,
    onData: (data: DocData | null) => void,
    onError: (error: RemoteError) => void
  ): () => void;
  watchCollection(
    collectionPath: string,
    query: RemoteQuery | undefined,
    onDocs: (docs: RemoteDoc[]) => void,
    onError: (error: RemoteError) => void
  ): () => void;
  /** Sentinel replaced by the server's time when written. */
  serverTime(): unknown;
}

export interface RemoteFunctions {
  call(name: string, data: unknown): Promise<unknown>;
}

export interface RemotePort {
  identity: RemoteIdentity;
  documents: RemoteDocuments;
  functions: RemoteFunctions;
}
