// The session state as it is kept remotely (users/{uid}/gameData/currentState):
// its normalised form, the save with its size limit and reductions, the
// cleared marker, and the rules that decide whether a remote copy is applied.
import type { Logger } from '../session/env';
import type { SessionState } from '../session/flow';
import type { RemoteDocuments } from './port';
import type { RemoteMethodEntry } from '../engine/methods/methods';
import { applyState } from '../storage/applyState';
import { readMethodRecord } from '../storage/record';
import { readStamp } from '../storage/stamp';
import { isRecord } from '../storage/values';
import type { MethodRecord } from '../session/types';

/** Largest remote state document the save writes (bytes of its UTF-8 JSON). */
export const REMOTE_STATE_MAX_BYTES = 900_000;
export const REMOTE_TRACKED_MAX = 100;

export const remoteStatePath = (uid: string) => `users/${uid}/gameData/currentState`;

export type RemoteStateRecord = Record<string, unknown>;

/** A false-like value (absent, null, 0, false, empty text, NaN) takes the default. */
const or = <T>(v: unknown, d: T): T | unknown => (v ? v : d);
const num = (v: unknown, d: number): number => {
  const n = Number(v);
  return v && Number.isFinite(n) ? n : d;
};

function methodsOf(list: unknown, enabledOnly: boolean, limit?: number): MethodRecord[] {
  if (!Array.isArray(list)) return [];
  const out: MethodRecord[] = [];
  for (const raw of list) {
    const m = readMethodRecord(raw).method;
    if (!m) continue;
    if (enabledOnly && !m.enabled) continue;
    out.push(m);
    if (limit !== undefined && out.length >= limit) break;
  }
  return out;
}

function trackedOf(list: unknown, limit: number): { n: unknown; chips: number; tour: number }[] {
  if (!Array.isArray(list)) return [];
  return list
    .filter(isRecord)
    .slice(0, limit)
    .map((t) => ({ n: t.n, chips: num(t.chips, 1), tour: num(t.tour, 0) }));
}

/**
 * The remote state record: defaults for missing or false-like keys, the first
 * `historyLimit` spins, at most 100 tracked numbers, and with `methodLimit` only
 * the enabled methods, at most that many.
 */
export function normaliseRemoteState(
  record: unknown,
  historyLimit: number,
  methodLimit?: number
): RemoteStateRecord {
  const r = isRecord(record) ? record : {};
  const history = Array.isArray(r.history) ? r.history.slice(0, historyLimit) : [];
  const capitalCurrent = or(r.capitalCurrent, 0);
  return {
    history,
    tour: or(r.tour, 0),
    totalReturn: or(r.totalReturn, 0),
    paused: or(r.paused, false),
    lastSpun: r.lastSpun ?? null,
    capitalOrigin: or(r.capitalOrigin, 0),
    capitalCurrent,
    capitalMax: or(r.capitalMax, 0),
    capitalMin: or(r.capitalMin, 0),
    stopGain: or(r.stopGain, 0),
    stopLoss: or(r.stopLoss, 0),
    martingaleLevel: or(r.martingaleLevel, 1),
    chipIndex: or(r.chipIndex, 0),
    rouletteType: or(r.rouletteType, 'classic'),
    methods:
      methodLimit === undefined
        ? methodsOf(r.methods, false)
        : methodsOf(r.methods, true, methodLimit),
    trackedNumbers: trackedOf(r.trackedNumbers, REMOTE_TRACKED_MAX),
    suiveuseTours: num(r.suiveuseTours, 0),
    suiveuseMaxChips: num(r.suiveuseMaxChips, 1),
    suiveuseKeepWinners: or(r.suiveuseKeepWinners, false),
    playZero: r.playZero === undefined ? true : r.playZero,
    playRepetition: r.playRepetition === undefined ? true : r.playRepetition,
    limitHistory: or(r.limitHistory, false),
    maxHistorySize: or(r.maxHistorySize, 50),
    martingaleType: or(r.martingaleType, 'classic'),
    currentSessionProfit: or(r.currentSessionProfit, 0),
    lastCapital: or(r.lastCapital, capitalCurrent),
    lastReturn: or(r.lastReturn, 0),
    lastBet: or(r.lastBet, 0),
    resetAt: typeof r.resetAt === 'string' && r.resetAt !== '' ? r.resetAt : null,
    ...readStamp(r)
  };
}

/** Byte length of the UTF-8 JSON text of a value. */
export function jsonByteSize(value: unknown): number {
  return new TextEncoder().encode(JSON.stringify(value)).length;
}

const kb = (bytes: number) => Math.round(bytes / 1024);

export interface RemoteStateWrite {
  /** What is written (without `updatedAt`). */
  data: RemoteStateRecord;
  /** "full", "reduced30", "reduced20", "emergency", "critical" or "cleared". */
  level: 'cleared' | 'full' | 'reduced30' | 'reduced20' | 'emergency' | 'critical';
  size: number;
}

/** A record without any session field (the stamp alone does not count): the cleared marker. */
function isEmptyRecord(record: unknown): boolean {
  if (!isRecord(record)) return true;
  const stampKeys = Object.keys(readStamp(record));
  return Object.keys(record).every((k) => stampKeys.includes(k));
}

/**
 * The document a state save writes: the cleared marker for an empty record,
 * else the normalised record with only the enabled methods, reduced step by
 * step while its JSON is above the size limit.
 */
export function remoteStateDocument(
  record: unknown,
  logger: Logger,
  limit = REMOTE_STATE_MAX_BYTES
): RemoteStateWrite {
  if (isEmptyRecord(record)) {
    return { data: { cleared: true, ...readStamp(record) }, level: 'cleared', size: 0 };
  }
  const source = record as RemoteStateRecord;
  const full = normaliseRemoteState(source, 50);
  full.methods = methodsOf(source.methods, true);
  const originalSize = jsonByteSize(full);
  if (originalSize <= limit) return { data: full, level: 'full', size: originalSize };
  logger.warn(`[Firestore] Document too large (${kb(originalSize)}KB), reducing data...`);

  const r30 = normaliseRemoteState(source, 30, 20);
  r30.trackedNumbers = (r30.trackedNumbers as unknown[]).slice(0, 50);
  let size = jsonByteSize(r30);
  if (size <= limit) {
    logger.log(`[Firestore] Reduced to ${kb(size)}KB (30 spins, max 20 methods)`);
    return { data: r30, level: 'reduced30', size };
  }

  const r20 = normaliseRemoteState(source, 20, 10);
  r20.trackedNumbers = (r20.trackedNumbers as unknown[]).slice(0, 20);
  size = jsonByteSize(r20);
  if (size <= limit) {
    logger.log(`[Firestore] Reduced to ${kb(size)}KB (20 spins, 10 methods)`);
    return { data: r20, level: 'reduced20', size };
  }

  const emergency: RemoteStateRecord = {
    history: (r20.history as unknown[]).slice(0, 10),
    tour: r20.tour,
    totalReturn: r20.totalReturn,
    capitalOrigin: r20.capitalOrigin,
    capitalCurrent: r20.capitalCurrent,
    rouletteType: r20.rouletteType,
    currentSessionProfit: r20.currentSessionProfit,
    lastCapital: r20.lastCapital,
    methods: methodsOf(source.methods, true, 5).map((m) => ({
      name: m.name,
      kind: m.kind,
      enabled: true,
      hits: m.hits,
      misses: m.misses
    })),
    trackedNumbers: [],
    _truncated: true,
    _originalSize: originalSize,
    ...readStamp(source)
  };
  size = jsonByteSize(emergency);
  logger.warn(`[Firestore] Emergency reduction to ${kb(size)}KB (data was severely truncated)`);
  if (size <= limit) return { data: emergency, level: 'emergency', size };

  logger.error(`[Firestore] Cannot save state - even emergency state is too large (${kb(size)}KB)`);
  const critical: RemoteStateRecord = {
    tour: r20.tour,
    capitalCurrent: r20.capitalCurrent,
    rouletteType: r20.rouletteType,
    currentSessionProfit: r20.currentSessionProfit,
    _criticalTruncation: true,
    _originalSize: originalSize,
    ...readStamp(source)
  };
  return { data: critical, level: 'critical', size: jsonByteSize(critical) };
}

/** Writes the remote state (replacing the document); resolves with what was written. */
export async function saveRemoteState(
  docs: RemoteDocuments,
  uid: string,
  record: unknown,
  logger: Logger
): Promise<RemoteStateWrite> {
  const w = remoteStateDocument(record, logger);
  await docs.set(remoteStatePath(uid), { ...w.data, updatedAt: docs.serverTime() });
  return w;
}

/** Milliseconds of an ISO `resetAt`, or null when there is none or it does not parse. */
export function resetTimeOf(record: RemoteStateRecord): number | null {
  const v = record.resetAt;
  if (typeof v !== 'string' || v === '') return null;
  const t = Date.parse(v);
  return Number.isFinite(t) ? t : null;
}

export const historyOf = (record: RemoteStateRecord): unknown[] =>
  Array.isArray(record.history) ? record.history : [];

/** The remote record carries a reset older than the last history-clearing new session here. */
export function isOlderThanLocalReset(record: RemoteStateRecord, lastResetTime: number): boolean {
  if (!(lastResetTime > 0)) return false;
  const t = resetTimeOf(record);
  return t !== null && t < lastResetTime;
}

/**
 * The record applied at start-up: as it is, or, when it was written before the
 * last history-clearing new session on this machine, without its session
 * content and with every capital aligned to the local one.
 */
export function startupRecord(
  record: RemoteStateRecord,
  local: { lastResetTime: number; capitalCurrent: number; capitalOrigin: number },
  logger: Logger
): RemoteStateRecord {
  if (historyOf(record).length === 0 || !isOlderThanLocalReset(record, local.lastResetTime)) {
    return record;
  }
  const capital = local.capitalCurrent > 0 ? local.capitalCurrent : local.capitalOrigin;
  logger.log('[Quillet] Ignoring Firebase state: reset is older than local reset');
  logger.log(`[Quillet] Full reset: Capital aligned to ${capital}€, sessionProfit reset to 0€`);
  return {
    ...record,
    history: [],
    tour: 0,
    lastSpun: null,
    totalReturn: 0,
    currentSessionProfit: 0,
    lastReturn: 0,
    lastBet: 0,
    capitalOrigin: capital,
    capitalCurrent: capital,
    capitalMax: capital,
    capitalMin: capital,
    lastCapital: capital
  };
}

export type RemoteUpdateDecision =
  | { kind: 'ignore'; reason: 'empty' | 'olderReset' | 'manualReset' | 'notNewer' }
  | { kind: 'apply'; newSpin: boolean; spin: unknown };

/** What the state listener does with a remote record. */
export function decideRemoteUpdate(
  record: RemoteStateRecord,
  local: { history: readonly number[]; lastResetTime: number; manualResetGuard: boolean },
  logger: Logger
): RemoteUpdateDecision {
  const remote = historyOf(record);
  if (remote.length === 0) return { kind: 'ignore', reason: 'empty' };
  if (isOlderThanLocalReset(record, local.lastResetTime)) {
    logger.log('[Quillet] Ignoring remote state: older than local reset');
    return { kind: 'ignore', reason: 'olderReset' };
  }
  if (local.manualResetGuard && local.history.length === 0) {
    logger.log(
      '[Quillet] Ignoring remote state: recent manual reset, local history intentionally cleared'
    );
    return { kind: 'ignore', reason: 'manualReset' };
  }
  const newSpin = local.history.length === 0 || remote[0] !== local.history[0];
  if (remote.length > local.history.length || newSpin) {
    return { kind: 'apply', newSpin, spin: remote[0] };
  }
  return { kind: 'ignore', reason: 'notNewer' };
}

function stable(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(stable);
  if (value instanceof Date) return value.toISOString();
  if (isRecord(value)) {
    const out: Record<string, unknown> = {};
    for (const k of Object.keys(value).sort()) out[k] = stable(value[k]);
    return out;
  }
  return value;
}

/** The record's content without its server time (keys in a fixed order), to recognise
 *  the copy of one's own save when the listener delivers it back. */
export function stateFingerprint(record: RemoteStateRecord): string {
  const rest: RemoteStateRecord = { ...record };
  delete rest.updatedAt;
  return JSON.stringify(stable(rest));
}

const silentLogger: Logger = { log() {}, warn() {}, error() {} };

/**
 * The fields of a remote state that `applyState` could not use as they stand
 * (empty when the record is sound). Checked on a scratch session, so that a
 * remote copy is judged before it touches the running one.
 */
export function remoteStateProblems(record: unknown): string[] {
  const scratch = {
    methods: [],
    trackedNumbers: [],
    currentSessionProfit: 0,
    methodsRevision: 0
  } as unknown as SessionState;
  return applyState(scratch, record, { logger: silentLogger, newSessionPanelOpen: false }).problems;
}

/** Remote methods taken from the catalogue, and the longest name, kind and id kept. */
export const REMOTE_METHODS_MAX = 100;
export const REMOTE_METHOD_NAME_MAX = 60;
const REMOTE_METHOD_ID_MAX = 128;

/**
 * The catalogue as it may enter the session (and with it the stored state):
 * at most 100 entries, ids of at most 128 characters, names and kinds cut to
 * 60, at most 37 numbers, and no other field.
 */
export function boundedCatalogue(entries: readonly RemoteMethodEntry[]): RemoteMethodEntry[] {
  const out: RemoteMethodEntry[] = [];
  const cut = (v: unknown) =>
    typeof v === 'string' ? v.slice(0, REMOTE_METHOD_NAME_MAX) : undefined;
  const numbers = (v: unknown) => (Array.isArray(v) ? v.slice(0, 37) : undefined);
  for (const e of entries) {
    if (out.length === REMOTE_METHODS_MAX) break;
    if (!isRecord(e)) continue;
    const id = typeof e.id === 'number' ? String(e.id) : e.id;
    if (typeof id !== 'string' || id === '' || id.length > REMOTE_METHOD_ID_MAX) continue;
    const entry: RemoteMethodEntry = { id };
    const name = cut(e.name);
    if (name !== undefined) entry.name = name;
    const kind = cut(e.kind);
    if (kind !== undefined) entry.kind = kind;
    const n = numbers(e.numbers);
    if (n !== undefined) entry.numbers = n;
    const f = numbers(e.fixedNumbers);
    if (f !== undefined) entry.fixedNumbers = f;
    if (typeof e.enabledDefault === 'boolean') entry.enabledDefault = e.enabledDefault;
    out.push(entry);
  }
  return out;
}

/** Newest spins two histories must share for one to count as the other carried on. */
export const HISTORY_OVERLAP = 10;

/**
 * How a remote history stands to the local one (both newest first):
 * - "same": the same spins;
 * - "remoteAhead": the remote one is the local one with `added` spins entered
 *   since (and perhaps older ones the local copy no longer holds); `merged`
 *   is the remote history followed by the local spins older than it reaches,
 *   so that nothing local is dropped;
 * - "localAhead": the local one carries the remote one on: it lacks nothing;
 * - "diverged": each holds spins the other lacks (two computers entered
 *   different spins on the same session, or an undo on one of them).
 * Carrying on means: after the new spins, the two agree on every spin they
 * both reach back to, and on at least the HISTORY_OVERLAP newest of the
 * shorter one (all of them when it is shorter than that).
 */
export type HistoryRelation =
  | { kind: 'same' }
  | { kind: 'remoteAhead'; added: number; merged: number[] }
  | { kind: 'localAhead' }
  | { kind: 'diverged' };

/** The smallest number of newest spins of `a` after which `b` follows (null: none). */
function continuation(a: readonly unknown[], b: readonly unknown[]): number | null {
  const need = Math.min(b.length, HISTORY_OVERLAP);
  for (let k = 0; k <= a.length; k++) {
    const overlap = Math.min(a.length - k, b.length);
    if (overlap < need) return null;
    let agree = true;
    for (let i = 0; i < overlap && agree; i++) agree = a[k + i] === b[i];
    if (agree && (k > 0 || a.length > b.length)) return k;
  }
  return null;
}

export function relateHistories(
  remote: readonly unknown[],
  local: readonly number[]
): HistoryRelation {
  if (remote.length === local.length && remote.every((v, i) => v === local[i])) {
    return { kind: 'same' };
  }
  const added = continuation(remote, local);
  if (added !== null) {
    const reach = remote.length - added;
    return {
      kind: 'remoteAhead',
      added,
      merged: [...(remote as number[]), ...local.slice(reach)]
    };
  }
  if (continuation(local, remote) !== null) return { kind: 'localAhead' };
  return { kind: 'diverged' };
}
