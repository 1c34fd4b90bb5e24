// Batched remote writes of the per-spin records: profit-and-loss entries, the
// latest method statistics and the spin records. One timer; a flush sends one
// write batch with up to three attempts; a permission refusal is lasting. The
// profit-and-loss entries that could not be sent are kept in local storage and
// leave with the next successful flush.
import type { SessionEnv } from '../session/env';
import type { MethodRecord } from '../session/types';
import type { BatchWrite, RemotePort } from './remote/port';

export const PENDING_PNL_KEY = 'halvex_pending_pnl';
export const PENDING_PNL_MAX = 100;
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
  /** Moves the queued entries to local storage (the page is going away). */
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

function readEntries(text: string | null): PnlEntry[] {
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

export function createBatcher(
  port: Pick<RemotePort, 'documents' | 'functions'>,
  env: Pick<SessionEnv, 'now' | 'timers' | 'storage' | 'logger'>
): Batcher {
  const { timers, storage, logger } = env;
  let pnl: PnlEntry[] = [];
  let stats: SessionStatsEntry | null = null;
  let spins: SpinRecord[] = [];
  let timer: unknown = null;
  let lastFlush = 0;
  // Flushes run one after the other: two at once would both send the stored entries.
  let running: Promise<void> = Promise.resolve();

  const wait = (ms: number) => new Promise<void>((ok) => timers.setTimeout(ok, ms));

  function stored(): PnlEntry[] {
    try {
      return readEntries(storage.getItem(PENDING_PNL_KEY));
    } catch (err) {
      logger.error('[Firebase] Failed to read pending PNL entries:', err);
      return [];
    }
  }

  function storeLocally(entries: PnlEntry[]): void {
    const kept = entries.slice(-PENDING_PNL_MAX);
    try {
      storage.setItem(PENDING_PNL_KEY, JSON.stringify(kept));
      logger.log(
        `[Firebase] Saved ${entries.length} PNL entries to localStorage (total: ${kept.length})`
      );
    } catch (err) {
      logger.error('[Firebase] Failed to save to localStorage:', err);
    }
  }

  const entryKey = (e: PnlEntry) => `${e.uid}|${e.ts}|${e.value}`;

  /** Entries stored while this flush waited (the page going away) stay stored. */
  function storedBesides(taken: PnlEntry[]): PnlEntry[] {
    const keys = new Set(taken.map(entryKey));
    return stored().filter((e) => !keys.has(entryKey(e)));
  }

  function clearSent(sent: PnlEntry[]): void {
    try {
      const left = storedBesides(sent);
      if (left.length === 0) storage.removeItem(PENDING_PNL_KEY);
      else storage.setItem(PENDING_PNL_KEY, JSON.stringify(left));
    } catch (err) {
      logger.error('[Firebase] Failed to save to localStorage:', err);
    }
  }

  function storeUnsent(unsent: PnlEntry[]): void {
    storeLocally([...unsent, ...storedBesides(unsent)]);
  }

  function cancel(): void {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  }

  function schedule(): void {
    const sinceLast = env.now() - lastFlush;
    const delay = pnl.length >= 3 ? Math.min(1000, 5000 - sinceLast) : 5000;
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
      entries = [...stored(), ...pnl];
      const st = stats;
      const records = spins;
      pnl = [];
      stats = null;
      spins = [];
      lastFlush = env.now();
      if (entries.length === 0 && !st && records.length === 0) return;
      if (entries.length > 0) logger.log('[Firebase] Flushing batch:', entries.length);
      const writes = writesOf(entries, st);
      for (let attempt = 1; attempt <= ATTEMPTS; attempt++) {
        try {
          if (writes.length > 0) await port.documents.commit(writes);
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
            if (entries.length > 0) storeUnsent(entries);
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
      if (entries.length > 0) storeUnsent(entries);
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
        pnl.push({ uid, value, ts: env.now() });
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
    keepQueuedLocally() {
      if (pnl.length === 0) return;
      const entries = [...stored(), ...pnl];
      pnl = [];
      storeLocally(entries);
    },
    storedCount: () => stored().length,
    schedule,
    dispose: cancel
  };
}
