// The session state record stored under "halvex_state" (and mirrored remotely):
// its keys in their order, and the normalised method record.
import { currentOutcomes } from '../session/outcomes';
import type { MethodRecord, SessionFields, SpinOutcome } from '../session/types';
import { isSpinNumber } from '../wheel';
import { isAbsent, isRecord } from './values';

/** Spins kept in the stored record, whatever the in-memory limit. */
export const STORED_HISTORY_MAX = 50;
/** Entries of `fixedNumbers` kept in a method record. */
export const METHOD_NUMBERS_MAX = 37;

/** The keys of the record in the order they are written. */
export const STATE_RECORD_KEYS = [
  'history',
  'tour',
  'totalReturn',
  'paused',
  'lastSpun',
  'capitalOrigin',
  'capitalCurrent',
  'capitalMax',
  'capitalMin',
  'stopGain',
  'stopLoss',
  'martingaleLevel',
  'chipIndex',
  'rouletteType',
  'currentSessionProfit',
  'lastCapital',
  'lastReturn',
  'lastBet',
  'methods',
  'trackedNumbers',
  'suiveuseTours',
  'suiveuseMaxChips',
  'suiveuseKeepWinners',
  'playZero',
  'playRepetition',
  'limitHistory',
  'maxHistorySize',
  'martingaleType',
  'spinOutcomes'
] as const satisfies readonly (keyof SessionFields)[];

type StateRecordKey = (typeof STATE_RECORD_KEYS)[number];

/** The record's fields are the session's own, under the same names and types. */
export type StateRecord = Pick<SessionFields, StateRecordKey> & {
  /**
   * The SNIPER's session and the handler values that go with it, written after
   * the keys above by the engine (absent from older records).
   */
  sniperSession?: unknown;
};

/** The lists kept apart from the head of the stored record (they are the bulk of it). */
export const LIST_KEYS = ['methods', 'spinOutcomes'] as const;
type ListKey = (typeof LIST_KEYS)[number];
export type StateHead = Omit<StateRecord, ListKey | 'sniperSession'>;

/** How many of the newest spins the record keeps: min(50, `maxHistorySize`), 50 when the size is unusable. */
export function storedHistoryLength(maxHistorySize: unknown): number {
  const size = maxHistorySize as number;
  if (typeof size !== 'number' || !Number.isFinite(size) || size <= 0) return STORED_HISTORY_MAX;
  return Math.min(STORED_HISTORY_MAX, Math.floor(size));
}

function count(v: unknown): number | undefined {
  return typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : undefined;
}

export interface MethodReading {
  /** Absent when the record cannot be a method (not an object, no name). */
  method?: MethodRecord;
  /** Fields that held an unusable value and took their default. */
  problems: string[];
}

/**
 * The normalised method record, the same locally and remotely: `fixedNumbers`
 * keeps its first 37 entries (valid numbers only; empty when not a list),
 * `enabled` false and the counters 0 and `followTarget` null when missing, and
 * `id`, `fromFirebase`, `maxNumbers` only when present and truthy.
 */
export function readMethodRecord(raw: unknown): MethodReading {
  const problems: string[] = [];
  if (!isRecord(raw)) return { problems: ['not an object'] };
  const name = raw.name;
  if (typeof name !== 'string' || name === '') return { problems: ['name'] };
  const kind = typeof raw.kind === 'string' ? raw.kind : '';
  if (typeof raw.kind !== 'string') problems.push('kind');

  let fixedNumbers: number[] = [];
  if (Array.isArray(raw.fixedNumbers)) {
    const head = raw.fixedNumbers.slice(0, METHOD_NUMBERS_MAX);
    fixedNumbers = head.filter(isSpinNumber);
    if (fixedNumbers.length !== head.length) problems.push('fixedNumbers');
  } else if (!isAbsent(raw.fixedNumbers)) problems.push('fixedNumbers');

  const flag = (key: string): boolean => {
    const v = raw[key];
    if (typeof v === 'boolean') return v;
    if (!isAbsent(v)) problems.push(key);
    return false;
  };
  const counter = (key: string): number => {
    const v = count(raw[key]);
    if (v === undefined && !isAbsent(raw[key])) problems.push(key);
    return v ?? 0;
  };

  const method: MethodRecord = {
    name,
    kind,
    fixedNumbers,
    enabled: flag('enabled'),
    hits: counter('hits'),
    misses: counter('misses'),
    stakeSpent: counter('stakeSpent'),
    followTarget: null,
    currentGap: counter('currentGap'),
    maxGap: counter('maxGap'),
    lastHitTour: counter('lastHitTour')
  };
  if (isSpinNumber(raw.followTarget)) method.followTarget = raw.followTarget;
  else if (!isAbsent(raw.followTarget)) problems.push('followTarget');
  if (raw.id) method.id = String(raw.id);
  if (raw.fromFirebase) method.fromFirebase = true;
  if (raw.maxNumbers) {
    const n = count(raw.maxNumbers);
    if (n !== undefined) method.maxNumbers = n;
    else problems.push('maxNumbers');
  }
  return { method, problems };
}

/** A running method in its stored form. */
export function methodRecordOf(method: MethodRecord): MethodRecord {
  return readMethodRecord(method).method ?? { ...method };
}

type RecordSource = Pick<SessionFields, StateRecordKey>;

/** The record's fields but the lists, keys in their order (the lists' places are filled by `withLists`). */
export function buildStateHead(s: RecordSource): StateHead {
  return {
    history: s.history.slice(0, storedHistoryLength(s.maxHistorySize)),
    tour: s.tour,
    totalReturn: s.totalReturn,
    paused: s.paused,
    lastSpun: s.lastSpun,
    capitalOrigin: s.capitalOrigin,
    capitalCurrent: s.capitalCurrent,
    capitalMax: s.capitalMax,
    capitalMin: s.capitalMin,
    stopGain: s.stopGain,
    stopLoss: s.stopLoss,
    martingaleLevel: s.martingaleLevel,
    chipIndex: s.chipIndex,
    rouletteType: s.rouletteType,
    currentSessionProfit: s.currentSessionProfit,
    lastCapital: s.lastCapital,
    lastReturn: s.lastReturn,
    lastBet: s.lastBet,
    trackedNumbers: s.trackedNumbers.map((t) => ({ n: t.n, chips: t.chips, tour: t.tour })),
    suiveuseTours: s.suiveuseTours,
    suiveuseMaxChips: s.suiveuseMaxChips,
    suiveuseKeepWinners: s.suiveuseKeepWinners,
    playZero: s.playZero,
    playRepetition: s.playRepetition,
    limitHistory: s.limitHistory,
    maxHistorySize: s.maxHistorySize,
    martingaleType: s.martingaleType
  };
}

/** The whole record from its head and lists, keys in their order. */
export function withLists(head: StateHead, lists: Pick<StateRecord, ListKey>): StateRecord {
  const all: Record<string, unknown> = { ...head, ...lists };
  const out: Record<string, unknown> = {};
  for (const key of STATE_RECORD_KEYS) out[key] = all[key];
  return out as StateRecord;
}

/** The spin records kept with the record: those of the stored spins only. */
export function storedOutcomes(s: RecordSource): SpinOutcome[] {
  return currentOutcomes(s, storedHistoryLength(s.maxHistorySize));
}

/** The record of the running session, keys in their order. */
export function buildStateRecord(s: RecordSource): StateRecord {
  return withLists(buildStateHead(s), {
    methods: s.methods.map(methodRecordOf),
    spinOutcomes: storedOutcomes(s)
  });
}
