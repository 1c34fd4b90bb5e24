// Batched remote writes of the per-spin records: profit-and-loss entries, the
// latest method statistics and the spin records. One timer; a flush sends one
// write batch with up to three attempts, each within a time limit; a permission
// refusal is lasting. Profit-and-loss entries are written to local storage as
// soon as they are queued and leave it only once the service has confirmed
// them, so a page closed or killed at any moment loses none. Each user's
// entries are sent only while that user is signed in.
import type { SessionEnv } from '../session/env';
import type { MethodRecord } from '../session/types';
import { REMOTE_WRITE_TIMEOUT_MS, withDeadline } from './deadline';
import type { BatchWrite, RemotePort } from './port';
import { setWithRoom } from '../storage/room';
import type { RecordCheck } from '../storage/recordChecks';

export const PENDING_PNL_KEY = 'halvex_pending_pnl';
/** Entries kept per user, the newest. */
export const PENDING_PNL_MAX = 100;
/** Users whose entries are kept (those with the newest entries). */
export const PENDING_PNL_USERS_MAX = 5;
export const SPIN_RECORD_FUNCTION = 'halvexRecordSpin';
const ATTEMPTS = 3;
const RETRY_WAITS_MS = [1000, 2000];

export interface PnlEntry {
  uid: string;
  value: number;
  ts: number;
}

export interface SpinStats {
  hits: number;
  misses: number;
  totalReturn: number;
  stakeSpent: number;
  profit: number;
  currentGap: number;
  maxGap: number;
}

export interface SessionStatsEntry {
  uid: string;
  methods: MethodRecord[];
  spin: number;
  stats: SpinStats;
  ts: number;
}

export interface SpinRecord {
  spinNumber: number;
  active: boolean;
  ts: number;
}

export interface Batcher {
  queuePNLEntry(uid: string | null, value: number): void;
  queueSessionStats(uid: string, methods: MethodRecord[], spin: number, stats: SpinStats): void;
  queueSpinRecord(record: { spinNumber: number; active: boolean }): void;
  /** Cancels the timer and flushes at once. */
  flushNow(): Promise<void>;
  flushBatch(): Promise<void>;
  /** Makes sure every queued entry is in local storage (the page is going away). */
  keepQueuedLocally(): void;
  /** Entries kept in local storage from an earlier run. */
  storedCount(): number;
  /** Schedules a flush by the usual rule (used to send recovered entries). */
  schedule(): void;
  dispose(): void;
}

const cents = (v: number) => Math.round(v * 100);
const roundCents = (v: number) => cents(v) / 100;

/** Per method name: the figures kept in method_perso/currentSession. */
export function methodStatsMap(methods: readonly MethodRecord[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const m of methods) {
    const played = m.hits + m.misses;
    out[m.name] = {
      kind: m.kind,
      enabled: m.enabled,
      hits: m.hits,
      misses: m.misses,
      stakeSpent: roundCents(m.stakeSpent),
      hitRate: played > 0 ? ((m.hits / played) * 100).toFixed(1) : 0
    };
  }
  return out;
}

function isPermissionRefusal(text: string): boolean {
  return /permission-denied|403|access|PERMISSION_DENIED/.test(text);
}

function describe(err: unknown): string {
  if (err && typeof err === 'object') {
    const e = err as { code?: unknown; message?: unknown };
    if (typeof e.code === 'string' && e.code !== '') return e.code;
    if (typeof e.message === 'string') return e.message;
  }
  return String(err);
}

/** The usable entries of a stored list (none when it is not a list; throws when it is not JSON). */
export function readPendingEntries(text: string | null): PnlEntry[] {
  if (text === null) return [];
  const parsed: unknown = JSON.parse(text);
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(
    (e): e is PnlEntry =>
      !!e &&
      typeof e === 'object' &&
      typeof (e as PnlEntry).uid === 'string' &&
      typeof (e as PnlEntry).value === 'number' &&
      Number.isFinite((e as PnlEntry).value)
  );
}

/** Readable whole: a JSON list of usable entries only (persistence sets any other text aside). */
export const PENDING_PNL_CHECK: RecordCheck = {
  key: PENDING_PNL_KEY,
  readable(text) {
    const list: unknown = JSON.parse(text);
    return Array.isArray(list) && readPendingEntries(text).length === list.length;
  }
};

/**
 * Per user the newest 100 entries, and only the 5 users with the newest
 * entries; order kept.
 */
export function boundPending(entries: readonly PnlEntry[]): PnlEntry[] {
  const byUid = new Map<string, PnlEntry[]>();
  for (const e of entries) {
    const list = byUid.get(e.uid) ?? [];
    list.push(e);
    byUid.set(e.uid, list);
  }
  const newest = (list: PnlEntry[]) => Math.max(...list.map((e) => e.ts));
  const users = [...byUid.entries()]
    .sort((a, b) => newest(b[1]) - newest(a[1]))
    .slice(0, PENDING_PNL_USERS_MAX);
  const keep = new Set(users.flatMap(([, list]) => list.slice(-PENDING_PNL_MAX)));
  return entries.filter((e) => keep.has(e));
}

const entryKey = (e: PnlEntry) => `${e.uid}|${e.ts}|${e.value}`;

/** `list` without one occurrence of each entry of `taken`. */
function without(list: readonly PnlEntry[], taken: readonly PnlEntry[]): PnlEntry[] {
  const counts = new Map<string, number>();
  for (const e of taken) counts.set(entryKey(e), (counts.get(entryKey(e)) ?? 0) + 1);
  return list.filter((e) => {
    const n = counts.get(entryKey(e)) ?? 0;
    if (n === 0) return true;
    counts.set(entryKey(e), n - 1);
    return false;
  });
}

export function createBatcher(
  port: Pick<RemotePort, 'documents' | 'functions'>,
  env: Pick<SessionEnv, 'now' | 'timers' | 'storage' | 'logger'>,
  /** The signed-in user: only that user's entries and statistics are sent. */
  currentUid: () => string | null
): Batcher {
  const { timers, storage, logger } = env;
  // Entries that could not be written to local storage (it is full): kept here instead.
  let unstored: PnlEntry[] = [];
  // Entries queued since the last flush (the schedule counts them).
  let queued = 0;
  let stats: SessionStatsEntry | null = null;
  let spins: SpinRecord[] = [];
  let timer: unknown = null;
  let lastFlush = 0;
  // Flushes run one after the other: two at once would both send the stored entries.
  // Each attempt has a time limit, so a flush ends, and the next one runs, whatever the service does.
  let running: Promise<void> = Promise.resolve();

  const wait = (ms: number) => new Promise<void>((ok) => timers.setTimeout(ok, ms));

  function stored(): PnlEntry[] {
    try {
      return readPendingEntries(storage.getItem(PENDING_PNL_KEY));
    } catch (err) {
      logger.error('[Firebase] Failed to read pending PNL entries:', err);
      return [];
    }
  }

  /** Writes the pending list (bounded); false when local storage refused it. */
  function writePending(entries: PnlEntry[]): boolean {
    try {
      const kept = boundPending(entries);
      if (kept.length === 0) {
        storage.removeItem(PENDING_PNL_KEY);
        return true;
      }
      const r = setWithRoom(storage, PENDING_PNL_KEY, JSON.stringify(kept), logger);
      if (!r.ok) throw r.error;
      return true;
    } catch (err) {
      logger.error('[Firebase] Failed to save to localStorage:', err);
      return false;
    }
  }

  /** Every pending entry: the stored ones, then those local storage could not take. */
  function pending(): PnlEntry[] {
    return [...stored(), ...unstored];
  }

  function keepAll(): void {
    if (unstored.length === 0) return;
    if (writePending(pending())) unstored = [];
  }

  /** The service confirmed `sent`: they leave local storage (what was added meanwhile stays). */
  function clearSent(sent: PnlEntry[]): void {
    const left = without(stored(), sent);
    unstored = without(unstored, sent);
    if (!writePending(left)) logger.error('[Firebase] Failed to save to localStorage:', 'clear');
  }

  function reportKept(count: number): void {
    const total = pending().length;
    logger.log(`[Firebase] Saved ${count} PNL entries to localStorage (total: ${total})`);
  }

  function cancel(): void {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  }

  function schedule(): void {
    const sinceLast = env.now() - lastFlush;
    const delay = queued >= 3 ? Math.min(1000, 5000 - sinceLast) : 5000;
    cancel();
    timer = timers.setTimeout(
      () => {
        timer = null;
        void flushBatch();
      },
      Math.max(500, delay)
    );
  }

  function writesOf(entries: PnlEntry[], st: SessionStatsEntry | null): BatchWrite[] {
    const docs = port.documents;
    const writes: BatchWrite[] = [];
    // Each user's entries go to that user's summary only.
    const byUid = new Map<string, PnlEntry[]>();
    for (const e of entries) {
      const list = byUid.get(e.uid) ?? [];
      list.push(e);
      byUid.set(e.uid, list);
    }
    for (const [uid, list] of byUid) {
      writes.push({
        kind: 'set',
        path: `users/${uid}/pnl_summary/current`,
        merge: true,
        data: {
          recentEntries: list.map((e) => ({ value: roundCents(e.value), ts: e.ts })),
          lastBatchTotal: list.reduce((sum, e) => sum + cents(e.value), 0) / 100,
          lastBatchCount: list.length,
          updatedAt: docs.serverTime()
        }
      });
    }
    if (st) {
      writes.push({
        kind: 'set',
        path: `users/${st.uid}/method_perso/currentSession`,
        merge: true,
        data: {
          methods: methodStatsMap(st.methods),
          stats: { ...st.stats },
          lastSpin: st.spin,
          updatedAt: docs.serverTime()
        }
      });
    }
    return writes;
  }

  async function runFlush(): Promise<void> {
    let entries: PnlEntry[] = [];
    try {
      // Everything is taken before the first wait: what is queued meanwhile waits for the next flush.
      const uid = currentUid();
      keepAll();
      entries = uid ? pending().filter((e) => e.uid === uid) : [];
      const st = stats && stats.uid === uid ? stats : null;
      const records = uid ? spins : [];
      queued = 0;
      stats = null;
      spins = [];
      lastFlush = env.now();
      if (entries.length === 0 && !st && records.length === 0) return;
      if (entries.length > 0) logger.log('[Firebase] Flushing batch:', entries.length);
      const writes = writesOf(entries, st);
      for (let attempt = 1; attempt <= ATTEMPTS; attempt++) {
        try {
          if (writes.length > 0) {
            await withDeadline(port.documents.commit(writes), REMOTE_WRITE_TIMEOUT_MS, timers);
          }
          if (entries.length > 0) clearSent(entries);
          const last = records[records.length - 1];
          if (last) {
            port.functions
              .call(SPIN_RECORD_FUNCTION, { spinNumber: last.spinNumber, active: last.active })
              .catch((err) => logger.error('[Firebase] Spin record error:', err));
          }
          return;
        } catch (err) {
          const text = describe(err);
          logger.warn(`[Firebase] Batch write error (attempt ${attempt}/${ATTEMPTS}):`, text);
          if (isPermissionRefusal(text)) {
            logger.warn(
              '[Firebase] ⚠️ PERMISSION-DENIED détecté - Le calcul LOCAL du capital continue normalement'
            );
            logger.warn(
              '[Firebase] Les données PNL sont sauvegardées localement et seront synchronisées plus tard'
            );
            if (entries.length > 0) reportKept(entries.length);
            return;
          }
          if (attempt < ATTEMPTS) {
            const ms = RETRY_WAITS_MS[attempt - 1];
            logger.log(`[Firebase] Retrying in ${ms}ms...`);
            await wait(ms);
          }
        }
      }
      logger.error('[Firebase] All retry attempts failed, saving to localStorage');
      if (entries.length > 0) reportKept(entries.length);
    } catch (err) {
      logger.error('[Firebase] ⚠️ ERREUR GLOBALE FIREBASE (ignorée):', err);
      logger.log(
        '[Firebase] ✅ Le calcul LOCAL du capital continue normalement - Firebase non-bloquant'
      );
    }
  }

  function flushBatch(): Promise<void> {
    const next = running.then(runFlush, runFlush);
    running = next;
    return next;
  }

  return {
    queuePNLEntry(uid, value) {
      try {
        if (!uid || !value || !Number.isFinite(value)) return;
        const entry = { uid, value, ts: env.now() };
        // Stored before any attempt to send it: it leaves storage once the service has it.
        if (!writePending([...pending(), entry])) unstored.push(entry);
        else unstored = [];
        queued += 1;
        schedule();
      } catch (err) {
        logger.error(
          '[Firebase] ⚠️ Erreur queuePNLEntry (ignorée, capital local prioritaire):',
          err
        );
      }
    },
    queueSessionStats(uid, methods, spin, st) {
      stats = { uid, methods, spin, stats: st, ts: env.now() };
      schedule();
    },
    queueSpinRecord(record) {
      spins.push({ spinNumber: record.spinNumber, active: record.active, ts: env.now() });
    },
    flushNow() {
      cancel();
      return flushBatch();
    },
    flushBatch,
    keepQueuedLocally: keepAll,
    storedCount: () => stored().length,
    schedule,
    dispose: cancel
  };
}
