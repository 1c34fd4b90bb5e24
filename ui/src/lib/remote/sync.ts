// The session mirrored to the remote store for the signed-in user: the state
// (debounced save, start-up load, live updates), the session summaries, the
// per-spin records through the batcher, and the remote method catalogue.
// Every remote failure is logged and swallowed: the local session and its
// storage are the reference and never wait for the remote side.
import type { SessionEnv } from '../session/env';
import type { SessionState } from '../session/flow';
import type { Session } from '../session/session';
import type { MethodRecord } from '../session/types';
import type { RemoteMethodEntry } from '../engine/methods/methods';
import type { StopReason } from '../staking/money';
import { createBatcher, type Batcher, type SpinStats } from './batcher';
import { REMOTE_WRITE_TIMEOUT_MS, withDeadline } from './deadline';
import type { Persistence, StampedRecord } from '../storage/persistence';
import { RemoteError, type DocData, type RemotePort, type RemoteUser } from './port';
import {
  boundedCatalogue,
  decideRemoteUpdate,
  historyOf,
  relateHistories,
  remoteStateDocument,
  remoteStatePath,
  remoteStateProblems,
  startupRecord,
  stateFingerprint,
  type RemoteStateRecord
} from './state';
import { readStamp, remoteIsNewer, remoteIsOlder, stampedInFuture } from '../storage/stamp';

/** Delay of the remote state save after the last change. */
export const REMOTE_SAVE_DELAY_MS = 3000;
/** Waits before a failed state save is sent again (the last one repeats) unless the connection is seen back first. */
export const SAVE_RETRY_WAITS_MS = [5_000, 15_000, 30_000, 60_000];
/** How long the start-up load waits for the identity service, then for the remote state. */
export const STARTUP_WAIT_MS = 10_000;
export const SESSIONS_MAX_METHODS = 10;

export type SummaryReason = StopReason | 'new-game' | 'app-close';

export interface SessionSummary {
  totalPlayed: number;
  spins: number;
  totalWins: number;
  wins: number;
  profit: number;
  pnl: number;
  capitalStart: number;
  capitalEnd: number;
  duration: number;
  stopGain: unknown;
  stopLoss: unknown;
  martingaleType: string;
  reason: SummaryReason;
  methodsUsed: string[];
}

export interface RemoteSyncDeps {
  persistence: Persistence;
  /** Merges the remote method catalogue into the method list. */
  mergeRemoteMethods(entries: readonly RemoteMethodEntry[]): void;
}

export interface RemoteSync {
  readonly enabled: boolean;
  /** uid of the signed-in user, or null. */
  uid(): string | null;
  /** Resolves with the first answer of the identity service (null without a remote store). */
  waitForIdentity(): Promise<RemoteUser | null>;
  /** Profit-and-loss entry of a booked spin (staking's sink). */
  queuePnl(net: number): void;
  /** A stop ended the session. */
  onStop(reason: StopReason): void;
  saveSessionSummary(reason: SummaryReason): Promise<void>;
  /** Applies the remote state, if any; returns whether a record was applied. */
  loadRemoteStateAndApply(uid: string): Promise<boolean>;
  resetRemoteSession(uid: string): Promise<void>;
  /** The window is closing: summary, queued entries kept locally, pending writes sent. */
  pageUnload(): void;
  /** Main screen teardown: listeners removed, pending batch and state save sent. */
  teardown(): Promise<void>;
  /** Main screen mounted again after a teardown: the listeners come back. */
  resume(): void;
  /** The page is online again: a state save that failed is sent now. */
  connectionBack(): void;
  readonly batcher: Batcher | null;
}

function sumCents(values: number[]): number {
  return values.reduce((s, v) => s + Math.round(v * 100), 0) / 100;
}

/** The statistics record handed over after a spin has been booked. */
export function spinStatsOf(s: Pick<SessionState, 'methods' | 'totalReturn'>): SpinStats {
  const stakeSpent = sumCents(s.methods.map((m) => m.stakeSpent));
  return {
    hits: s.methods.reduce((n, m) => n + m.hits, 0),
    misses: s.methods.reduce((n, m) => n + m.misses, 0),
    totalReturn: s.totalReturn,
    stakeSpent,
    profit: (Math.round(s.totalReturn * 100) - Math.round(stakeSpent * 100)) / 100,
    currentGap: 0,
    maxGap: 0
  };
}

export function sessionSummaryOf(
  s: Pick<
    SessionState,
    | 'tour'
    | 'methods'
    | 'currentSessionProfit'
    | 'capitalOrigin'
    | 'capitalCurrent'
    | 'stopGain'
    | 'stopLoss'
    | 'martingaleType'
  >,
  reason: SummaryReason,
  durationSeconds: number
): SessionSummary {
  const wins = s.methods.reduce((n, m) => n + m.hits, 0);
  return {
    totalPlayed: s.tour,
    spins: s.tour,
    totalWins: wins,
    wins,
    profit: s.currentSessionProfit,
    pnl: s.currentSessionProfit,
    capitalStart: Number(s.capitalOrigin),
    capitalEnd: s.capitalCurrent,
    duration: Math.max(0, Math.floor(durationSeconds)),
    stopGain: s.stopGain,
    stopLoss: s.stopLoss,
    martingaleType: s.martingaleType,
    reason,
    methodsUsed: s.methods
      .filter((m) => m.enabled)
      .slice(0, SESSIONS_MAX_METHODS)
      .map((m) => m.name)
  };
}

function errorText(err: unknown): [string, string] {
  if (err instanceof RemoteError) return [err.code, err.message];
  if (err && typeof err === 'object') {
    const e = err as { code?: unknown; message?: unknown };
    return [String(e.code ?? 'unknown'), String(e.message ?? err)];
  }
  return ['unknown', String(err)];
}

const isRefusal = (err: unknown) => /permission-denied/.test(errorText(err)[0]);

/** The two documents a new session clears: the current session's record and the running stats. */
function sessionResetWrites(docs: RemotePort['documents'], id: string) {
  const resetAt = docs.serverTime();
  return [
    {
      kind: 'set' as const,
      path: `users/${id}/method_perso/currentSession`,
      data: {
        spins: [],
        stats: {
          hits: 0,
          misses: 0,
          currentGap: 0,
          maxGap: 0,
          winStreak: 0,
          lossStreak: 0,
          maxWinStreak: 0,
          maxLossStreak: 0
        },
        tendance: { direction: 'neutral', strength: 0, lastUpdate: null },
        methods: {},
        resetAt,
        updatedAt: docs.serverTime()
      }
    },
    {
      kind: 'set' as const,
      path: `users/${id}/stats/current`,
      data: {
        totalSpins: 0,
        totalHits: 0,
        totalMisses: 0,
        sessionProfit: 0,
        tendance: { hot: [], cold: [], neutral: true },
        methodsPerformance: {},
        resetAt,
        updatedAt: docs.serverTime()
      }
    }
  ];
}

/** The state record a new session writes remotely: the history kept or cleared, no tracked numbers. */
function freshSessionRecord(record: StampedRecord, keepHistory: boolean, now: number) {
  return {
    ...record,
    history: keepHistory ? record.history : [],
    tour: keepHistory ? record.tour : 0,
    lastSpun: keepHistory ? record.lastSpun : null,
    trackedNumbers: [],
    resetAt: new Date(now).toISOString()
  };
}

/**
 * Step 10: each spin with an enabled method queues its spin record and the
 * session stats for the signed-in user, once the handler has returned.
 */
function installSpinRecords(
  session: Session,
  batcher: Batcher | null,
  uid: () => string | null,
  logger: SessionEnv['logger']
): void {
  session.useStage('remote', 'remoteRecords', (ctx, st) => {
    const id = uid();
    if (!batcher || !id) return;
    const methods: MethodRecord[] = st.methods.map((m) => ({
      ...m,
      fixedNumbers: [...m.fixedNumbers]
    }));
    const stats = spinStatsOf(st);
    const spin = ctx.spin;
    ctx.defer(() => {
      try {
        batcher.queueSpinRecord({ spinNumber: spin, active: true });
        batcher.queueSessionStats(id, methods, spin, stats);
      } catch (err) {
        logger.error('[FIREBASE] Erreur sauvegarde session (ignorée, calcul local continue):', err);
      }
    });
  });
}

/**
 * The remote state writes: one write now, or one debounced save
 * (`REMOTE_SAVE_DELAY_MS` after the last change). It keeps the fingerprints of
 * the latest documents written, which the live listener delivers back: a copy
 * of an older save must not undo spins entered since.
 */
function createStateWriter(
  port: RemotePort | null,
  env: Pick<SessionEnv, 'timers' | 'logger'>,
  bounded: <T>(p: Promise<T>) => Promise<T>,
  logRemote: (tag: string, err: unknown) => void
) {
  const { timers, logger } = env;
  const written: string[] = [];
  let saveTimer: unknown = null;
  type Save = { uid: string; record: StampedRecord };
  let pendingSave: Save | null = null;
  // The last save, when it failed for a reason that passes (no connection, no
  // answer in time): sent again when the connection is back, or after a wait.
  let failedSave: Save | null = null;
  // The newest save sent: only that one is ever sent again.
  let latest: Save | null = null;
  let retryTimer: unknown = null;
  let retries = 0;

  function stopRetry(): void {
    if (retryTimer !== null) timers.clearTimeout(retryTimer);
    retryTimer = null;
  }

  function send(p: Save): void {
    write(p.uid, p.record).then(
      () => {
        retries = 0;
      },
      (err) => {
        logRemote('Error saving to Firestore:', err);
        // A refusal lasts; a newer save replaces this one.
        if (isRefusal(err) || p !== latest || pendingSave !== null) return;
        failedSave = p;
        const wait = SAVE_RETRY_WAITS_MS[Math.min(retries, SAVE_RETRY_WAITS_MS.length - 1)];
        retries += 1;
        stopRetry();
        retryTimer = timers.setTimeout(() => {
          retryTimer = null;
          retryFailed();
        }, wait);
      }
    );
  }

  /** Sends the failed save again now (the connection is back, or the wait is over). */
  function retryFailed(): void {
    const p = failedSave;
    if (!p || pendingSave !== null) return;
    // Taken while it is on its way: a second sign of the connection does not send it twice.
    failedSave = null;
    stopRetry();
    logger.log('[Quillet] État distant renvoyé après un échec');
    send(p);
  }

  function write(target: string, record: unknown): Promise<void> {
    if (!port) return Promise.resolve();
    try {
      const w = remoteStateDocument(record, logger);
      written.push(stateFingerprint(w.data));
      if (written.length > 5) written.shift();
      return bounded(
        port.documents.set(remoteStatePath(target), {
          ...w.data,
          updatedAt: port.documents.serverTime()
        })
      );
    } catch (err) {
      return Promise.reject(err);
    }
  }

  function runPending(): void {
    if (saveTimer !== null) timers.clearTimeout(saveTimer);
    saveTimer = null;
    const p = pendingSave;
    pendingSave = null;
    if (!p) return;
    failedSave = null;
    latest = p;
    stopRetry();
    send(p);
  }

  function cancelPending(): void {
    if (saveTimer !== null) timers.clearTimeout(saveTimer);
    saveTimer = null;
    pendingSave = null;
  }

  return {
    /** One write now (a new session's record, the cleared marker): it supersedes a failed save. */
    write(target: string, record: unknown): Promise<void> {
      failedSave = null;
      latest = null;
      stopRetry();
      return write(target, record);
    },
    runPending,
    cancelPending,
    retryFailed,
    schedule(uid: string, record: StampedRecord): void {
      cancelPending();
      failedSave = null;
      stopRetry();
      pendingSave = { uid, record };
      saveTimer = timers.setTimeout(runPending, REMOTE_SAVE_DELAY_MS);
    },
    /** The document is one this page wrote lately. */
    wrote: (record: RemoteStateRecord) => written.includes(stateFingerprint(record))
  };
}

/**
 * The remote method catalogue, delivered to `merge` at each change (bounded);
 * a refused or failed listener delivers an empty catalogue. Returns the stop function.
 */
function watchRemoteCatalogue(
  port: RemotePort,
  merge: (entries: readonly RemoteMethodEntry[]) => void,
  logger: SessionEnv['logger'],
  logRemote: (tag: string, err: unknown) => void
): () => void {
  const deliver = (entries: RemoteMethodEntry[]) => {
    try {
      merge(entries);
    } catch (err) {
      logger.error('[Firebase] Methods subscription error:', err);
    }
  };
  return port.documents.watchCollection(
    'methods',
    undefined,
    (docs) =>
      deliver(boundedCatalogue(docs.map((d) => ({ ...d.data, id: d.id }) as RemoteMethodEntry))),
    (err) => {
      logRemote('[Firebase] Methods subscription error:', err);
      if (isRefusal(err)) {
        logger.warn('[Firebase] Permission denied for methods - continuing with local data');
      }
      deliver([]);
    }
  );
}

/** What the steps of the remote layer share: the session, the port, and who is followed. */
interface SyncContext {
  session: Session;
  s: SessionState;
  env: SessionEnv;
  port: RemotePort | null;
  deps: RemoteSyncDeps;
  persistence: Persistence;
  batcher: Batcher | null;
  writer: ReturnType<typeof createStateWriter>;
  user: RemoteUser | null;
  answered: boolean;
  firstAnswerWaiters: ((u: RemoteUser | null) => void)[];
  stopIdentity: (() => void) | null;
  stopState: (() => void) | null;
  stateUid: string | null;
  stopMethods: (() => void) | null;
  summarised: boolean;
  startupRan: boolean;
  /** The last remote copy seen had spins of its own that this session lacks (the player was told). */
  diverged: boolean;
}

const uidOf = (ctx: SyncContext) => ctx.user?.uid ?? null;

/** Every remote write ends: confirmed, refused, or failed after the time limit. */
const boundedFor =
  (env: Pick<SessionEnv, 'timers'>) =>
  <T>(p: Promise<T>) =>
    withDeadline(p, REMOTE_WRITE_TIMEOUT_MS, env.timers);

function logRemote(env: Pick<SessionEnv, 'logger'>, tag: string, err: unknown): void {
  const [code, message] = errorText(err);
  env.logger.error(tag, code, message);
}

// ---- identity

function waitForIdentity(ctx: SyncContext): Promise<RemoteUser | null> {
  if (!ctx.port) return Promise.resolve(null);
  if (ctx.answered) return Promise.resolve(ctx.user);
  return new Promise((ok) => ctx.firstAnswerWaiters.push(ok));
}

function followIdentity(ctx: SyncContext): void {
  const { port } = ctx;
  if (!port || ctx.stopIdentity) return;
  try {
    ctx.stopIdentity = port.identity.onChange((next) => {
      ctx.user = next;
      const first = !ctx.answered;
      ctx.answered = true;
      if (first) {
        for (const ok of ctx.firstAnswerWaiters.splice(0)) ok(next);
      }
      watchState(ctx, next?.uid ?? null);
    });
  } catch (err) {
    ctx.env.logger.error('[Quillet] Auth failed:', err);
    ctx.answered = true;
    for (const ok of ctx.firstAnswerWaiters.splice(0)) ok(null);
  }
}

// ---- state: save, load, live updates

function scheduleSave(ctx: SyncContext, record: StampedRecord): void {
  const id = uidOf(ctx);
  if (!ctx.port || !id) return;
  ctx.writer.schedule(id, record);
}

function localView(ctx: SyncContext) {
  const { s, persistence } = ctx;
  return {
    history: s.history,
    lastResetTime: persistence.state.lastResetTime,
    manualResetGuard: persistence.state.manualResetGuard,
    capitalCurrent: s.capitalCurrent,
    capitalOrigin: s.capitalOrigin
  };
}

/**
 * A remote state whose fields the session could not use as they stand is
 * refused whole; so is one saved beyond the accepted range of this clock.
 */
function usable(ctx: SyncContext, record: RemoteStateRecord): boolean {
  if (stampedInFuture(record, ctx.env.now())) {
    ctx.env.logger.warn(
      '[Quillet] État distant refusé : enregistré dans le futur (savedAt',
      record.savedAt,
      ')'
    );
    return false;
  }
  const problems = remoteStateProblems(record);
  if (problems.length === 0) return true;
  ctx.env.logger.warn('[Quillet] État distant refusé, valeurs inutilisables:', problems.join(', '));
  return false;
}

/**
 * Start-up: the remote state is applied only when it is usable and newer
 * than the stored one (the local copy is kept aside first); otherwise the
 * stored one is loaded by the caller, and its save sends it back.
 */
async function loadRemoteStateAndApply(ctx: SyncContext, id: string): Promise<boolean> {
  const { port, persistence } = ctx;
  const { logger, timers } = ctx.env;
  if (!port) return false;
  let data: DocData | null;
  try {
    data = await withDeadline(port.documents.get(remoteStatePath(id)), STARTUP_WAIT_MS, timers);
  } catch (err) {
    logRemote(ctx.env, 'Error loading from Firestore:', err);
    return false;
  }
  if (!data) return false;
  let record = startupRecord(data as RemoteStateRecord, localView(ctx), logger);
  if (!usable(ctx, record)) return false;
  const local = persistence.readLocalRecord();
  const rel =
    local === null || startsOver(record, local)
      ? null
      : relateHistories(historyOf(record), localHistory(local));
  // Spins of the other computer's own are set aside whichever copy is newer.
  if (rel?.kind === 'diverged') {
    keepLocal(ctx, record, rel.kind);
    return false;
  }
  if (!remoteIsNewer(record, local, ctx.env.now())) {
    logger.log('[Quillet] État local plus récent que l’état distant : gardé et renvoyé');
    return false;
  }
  if (rel?.kind === 'localAhead') {
    keepLocal(ctx, record, rel.kind);
    return false;
  }
  if (rel?.kind === 'remoteAhead') record = { ...record, history: rel.merged };
  persistence.backupLocalState();
  persistence.applyState(record);
  ctx.diverged = false;
  return true;
}

const localHistory = (record: Record<string, unknown>): number[] =>
  Array.isArray(record.history) ? record.history.filter((n) => typeof n === 'number') : [];

/**
 * The remote copy starts over on purpose, so the session here gives way to
 * it: the cleared marker of a counter reset, or a session begun elsewhere
 * after the local copy was last saved.
 */
function startsOver(record: RemoteStateRecord, local: unknown): boolean {
  if (record.cleared === true) return true;
  const r = readStamp(record);
  const l = readStamp(local);
  return (
    r.sessionId !== undefined &&
    l.sessionId !== undefined &&
    r.sessionId !== l.sessionId &&
    r.sessionStart !== undefined &&
    l.savedAt !== undefined &&
    r.sessionStart > l.savedAt
  );
}

/**
 * The remote copy lacks spins this session holds: it never replaces it. A
 * copy that has spins of its own (another computer entered other spins) is
 * set aside, and the player told once until the two agree again; the
 * session's next save sends it back.
 */
function keepLocal(
  ctx: SyncContext,
  record: RemoteStateRecord,
  kind: 'localAhead' | 'diverged'
): void {
  const { logger } = ctx.env;
  if (kind === 'localAhead') {
    logger.log('[Quillet] Ignoring remote state: it lacks spins of this session');
    return;
  }
  logger.warn(
    '[Quillet] État distant non repris : cette session a des spins qu’il n’a pas (et lui d’autres)'
  );
  ctx.persistence.keepRemoteAside(record, !ctx.diverged);
  ctx.diverged = true;
}

function onRemoteState(ctx: SyncContext, data: DocData | null): void {
  const { session, s, persistence } = ctx;
  const { logger, timers } = ctx.env;
  if (!data) return;
  // The service answers: a save that failed meanwhile goes now.
  ctx.writer.retryFailed();
  let record = data as RemoteStateRecord;
  if (ctx.writer.wrote(record)) return;
  const decision = decideRemoteUpdate(record, localView(ctx), logger);
  if (decision.kind !== 'apply') return;
  if (!usable(ctx, record)) return;
  const local = persistence.currentRecord();
  const rel = startsOver(record, local) ? null : relateHistories(historyOf(record), s.history);
  if (rel?.kind === 'diverged') return keepLocal(ctx, record, rel.kind);
  // A copy saved before the local one (a late write of another machine) does not undo it.
  if (remoteIsOlder(record, local, ctx.env.now())) {
    logger.log('[Quillet] Ignoring remote state: older than the local save');
    return;
  }
  if (rel?.kind === 'localAhead') return keepLocal(ctx, record, rel.kind);
  if (rel?.kind === 'remoteAhead') record = { ...record, history: rel.merged };
  ctx.diverged = false;
  const history = record.history as unknown[];
  logger.log('[Quillet] ✅ Applying remote state with', history.length, 'spins');
  const keptCapital = s.capitalCurrent;
  persistence.backupLocalState();
  // Remote spins are state only: applied as they stand, never booked.
  persistence.applyState(record);
  const afterUpdate = (fn: () => void) => timers.setTimeout(fn, 0);
  if (decision.newSpin) {
    logger.log(
      '[Quillet] 🎯 NOUVEAU SPIN DÉTECTÉ:',
      decision.spin,
      '- Déclenchement Sniper immédiat'
    );
    session.update((st) => void (st.lastCapital = keptCapital));
    afterUpdate(() => {
      logger.log('[Quillet] 🚀 Post-tick: Recalcul Edge INSTANTANÉ pour spin', decision.spin);
      session.commit();
    });
  } else {
    afterUpdate(() => {
      session.commit();
      logger.log('[Quillet] 🔄 UI forcée à rafraîchir après import (pas de nouveau spin)');
    });
  }
}

function watchState(ctx: SyncContext, id: string | null): void {
  const { port } = ctx;
  const { logger } = ctx.env;
  // The live listener starts once the start-up load has run, and follows the identity.
  if (!port || !ctx.startupRan || id === ctx.stateUid) return;
  ctx.stopState?.();
  ctx.stopState = null;
  ctx.stateUid = id;
  if (!id) return;
  ctx.stopState = port.documents.watchDoc(
    remoteStatePath(id),
    (data) => {
      try {
        onRemoteState(ctx, data);
      } catch (err) {
        logger.error('[Firebase] Subscription error:', err);
      }
    },
    (err) => {
      logRemote(ctx.env, '[Firebase] Subscription error:', err);
      if (isRefusal(err)) {
        logger.warn('[Firebase] Permission denied - user may need to re-authenticate');
      }
    }
  );
}

// ---- methods catalogue

function subscribeMethods(ctx: SyncContext): void {
  if (!ctx.port || ctx.stopMethods) return;
  ctx.stopMethods = watchRemoteCatalogue(
    ctx.port,
    ctx.deps.mergeRemoteMethods,
    ctx.env.logger,
    (tag, err) => logRemote(ctx.env, tag, err)
  );
}

// ---- start-up

async function startupLoad(
  ctx: SyncContext,
  loadLocal: () => boolean,
  finish: () => void
): Promise<void> {
  const { batcher } = ctx;
  const { logger, timers } = ctx.env;
  let first: RemoteUser | null = null;
  try {
    first = await withDeadline(waitForIdentity(ctx), STARTUP_WAIT_MS, timers);
  } catch (err) {
    logger.error('[Quillet] Auth failed:', err);
  }
  try {
    const stored = batcher?.storedCount() ?? 0;
    if (stored > 0) {
      logger.log(`[Firebase] Loaded ${stored} pending PNL entries from localStorage`);
      if (first) {
        logger.log(`[MONEY] Récupération de ${stored} entrées PNL en attente`);
        batcher?.schedule();
      }
    }
    let applied = false;
    if (first) applied = await loadRemoteStateAndApply(ctx, first.uid);
    if (!applied) loadLocal();
  } catch (err) {
    logger.error('[Quillet] Start-up load error:', err);
    if (!ctx.session.stateLoaded) loadLocal();
  } finally {
    finish();
    ctx.startupRan = true;
    watchState(ctx, uidOf(ctx));
  }
}

// ---- summaries and resets

async function saveSessionSummary(ctx: SyncContext, reason: SummaryReason): Promise<void> {
  const { port, s, persistence } = ctx;
  const { logger } = ctx.env;
  const id = uidOf(ctx);
  if (!port || ctx.summarised || s.tour < 1 || !id) return;
  ctx.summarised = true;
  const duration = (ctx.env.now() - persistence.state.sessionStartTime) / 1000;
  const summary = sessionSummaryOf(s, reason, duration);
  // One document per session, named by the session's id: a session reloaded or
  // reopened and closed again replaces its summary instead of adding another.
  const path = `users/${id}/sessions/${persistence.state.sessionId}`;
  try {
    await boundedFor(ctx.env)(
      port.documents.set(path, {
        ...summary,
        createdAt: port.documents.serverTime()
      })
    );
    logger.log('[Firebase] Session saved to history');
  } catch (err) {
    logRemote(ctx.env, '[Firebase] Error saving session:', err);
  }
  logger.log(`[SESSION] ✅ Session sauvegardée (${reason}):`, summary.spins, summary.profit);
}

async function resetRemoteSession(ctx: SyncContext, id: string): Promise<void> {
  const { port } = ctx;
  if (!port) return;
  try {
    await boundedFor(ctx.env)(port.documents.commit(sessionResetWrites(port.documents, id)));
    ctx.env.logger.log('[Quillet] Session & stats reset for user:', id);
  } catch (err) {
    logRemote(ctx.env, '[Quillet] Error resetting session:', err);
    throw err;
  }
}

async function newSessionRemote(
  ctx: SyncContext,
  record: StampedRecord,
  keepHistory: boolean
): Promise<void> {
  const { logger } = ctx.env;
  if (!ctx.port) return;
  let id = uidOf(ctx);
  if (!id) {
    logger.log('[Quillet] No current user, forcing auth...');
    try {
      id = (await waitForIdentity(ctx))?.uid ?? null;
    } catch (err) {
      logger.error('[Quillet] Auth failed:', err);
    }
  }
  if (!id) {
    logger.log('[Quillet] Could not save to Firebase: no authenticated user');
    return;
  }
  // The fresh record supersedes the save the new session scheduled.
  ctx.writer.cancelPending();
  try {
    await ctx.writer.write(id, freshSessionRecord(record, keepHistory, ctx.env.now()));
    await resetRemoteSession(ctx, id);
    logger.log('[Quillet] Full session reset for new game');
  } catch (err) {
    logRemote(ctx.env, '[Quillet] Error resetting session:', err);
  }
}

/** What persistence hands to the remote layer: saves and the start-up load. */
function installPersistenceHooks(ctx: SyncContext): void {
  const { port, persistence } = ctx;
  persistence.setHooks({
    stateSaved: (record) => scheduleSave(ctx, record),
    startupLoad: port
      ? (loadLocal, finish) => {
          followIdentity(ctx);
          subscribeMethods(ctx);
          void startupLoad(ctx, loadLocal, finish);
          return true;
        }
      : undefined
  });
}

/** The counter reset remotely: the cleared marker. */
function writeClearedMarker(ctx: SyncContext): void {
  const { port, persistence } = ctx;
  const id = uidOf(ctx);
  if (!port || !id) return;
  // The marker carries the stamp of the cleared save, so that it counts as that save.
  const marker = readStamp(persistence.currentRecord());
  ctx.writer
    .write(id, marker)
    .catch((err) => logRemote(ctx.env, 'Error saving to Firestore:', err));
}

/** The remote layer's stages of a new session and of a counter reset (see `LIFECYCLE_STAGES`). */
function installLifecycleStages(ctx: SyncContext): void {
  const { session, persistence } = ctx;
  // The ending session's summary; then the new one may have its own.
  session.useLifecycleStage('remote', 'endingSummary', () => {
    void saveSessionSummary(ctx, 'new-game');
    ctx.summarised = false;
  });
  session.useLifecycleStage('remote', 'remoteRecord', (c) => {
    if (c.kind === 'newSession')
      void newSessionRemote(ctx, persistence.currentRecord(), c.keepHistory);
    else writeClearedMarker(ctx);
  });
}

/**
 * Plugs the remote store into the live session. With `port` null the layer is
 * off: no identity, nothing attempted; the hooks are still there and do nothing.
 */
export function installRemoteSync(
  session: Session,
  env: SessionEnv,
  port: RemotePort | null,
  deps: RemoteSyncDeps
): RemoteSync {
  const batcher = port ? createBatcher(port, env, () => uidOf(ctx)) : null;
  const writer = createStateWriter(port, env, boundedFor(env), (tag, err) =>
    logRemote(env, tag, err)
  );
  const ctx: SyncContext = {
    session,
    s: session.state,
    env,
    port,
    deps,
    persistence: deps.persistence,
    batcher,
    writer,
    user: null,
    answered: false,
    firstAnswerWaiters: [],
    stopIdentity: null,
    stopState: null,
    stateUid: null,
    stopMethods: null,
    summarised: false,
    startupRan: false,
    diverged: false
  };
  const uid = () => uidOf(ctx);

  // The per-spin records (step 10), the persistence hooks, the lifecycle stages.
  installSpinRecords(session, batcher, uid, env.logger);
  installPersistenceHooks(ctx);
  installLifecycleStages(ctx);

  const saveSummary = (reason: SummaryReason) => saveSessionSummary(ctx, reason);
  return {
    enabled: port !== null,
    uid,
    waitForIdentity: () => waitForIdentity(ctx),
    queuePnl(net) {
      batcher?.queuePNLEntry(uid(), net);
    },
    onStop(reason) {
      void saveSummary(reason);
    },
    saveSessionSummary: saveSummary,
    loadRemoteStateAndApply: (id) => loadRemoteStateAndApply(ctx, id),
    resetRemoteSession: (id) => resetRemoteSession(ctx, id),
    pageUnload() {
      void saveSummary('app-close');
      batcher?.keepQueuedLocally();
      ctx.writer.runPending();
      void batcher?.flushNow();
    },
    connectionBack() {
      ctx.writer.retryFailed();
    },
    resume() {
      if (!port || !ctx.startupRan) return;
      followIdentity(ctx);
      subscribeMethods(ctx);
      watchState(ctx, uid());
    },
    async teardown() {
      ctx.stopState?.();
      ctx.stopMethods?.();
      ctx.stopIdentity?.();
      ctx.stopState = ctx.stopMethods = ctx.stopIdentity = null;
      ctx.stateUid = null;
      ctx.writer.runPending();
      await batcher?.flushNow();
      batcher?.dispose();
    },
    batcher
  };
}
