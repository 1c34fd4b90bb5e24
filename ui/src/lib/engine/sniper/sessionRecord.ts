// The SNIPER's session as it goes into the stored state: its score, streaks,
// confidence, mode and stop warning, and the monitors' readings, so that a
// restart finds the session where it was. The learned memory has its own
// record ("sniperV4") and is left out.
import type { EdgeMonitors } from './monitors';
import { createSniperState, type SniperState } from './state';

/** Keys of the SNIPER state that belong to the learned memory or are not kept. */
const NOT_SESSION = new Set<string>([
  'modeWeights',
  'successByMode',
  'totalByMode',
  'followPatterns',
  'dealerProfiles',
  'extra'
]);

/** The monitors' fields that change as spins are scored (their constants stay out). */
export const MONITOR_FIELDS = {
  posterior: ['alpha', 'beta', 'expectedHitRate'],
  sprt: ['logLR', 'observations'],
  cusum: ['upperSum', 'lowerSum', 'targetEMA', 'observations', 'lastAlarmAt'],
  thompson: ['arms'],
  calibrator: [
    'bias',
    'weights',
    'totalUpdates',
    'brierSum',
    'brierCount',
    'logLossSum',
    'predictionHistory'
  ],
  validator: ['signals'],
  malus: ['entries'],
  learning: ['signatureDistances', 'predictionHistory', 'totalSpins', 'confidence'],
  dealerCheck: ['baseline', 'lastChangeTour']
} as const satisfies Partial<Record<keyof EdgeMonitors, readonly string[]>>;

type MonitorName = keyof typeof MONITOR_FIELDS;

export interface SniperSessionRecord {
  sniper: Record<string, unknown>;
  monitors: Record<string, Record<string, unknown>>;
}

const copy = <T>(v: T): T => (v === undefined ? v : (JSON.parse(JSON.stringify(v)) as T));

export function sniperSessionRecord(
  sniper: SniperState,
  monitors: EdgeMonitors
): SniperSessionRecord {
  const s: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(sniper)) if (!NOT_SESSION.has(k)) s[k] = v;
  const m: Record<string, Record<string, unknown>> = {};
  for (const name of Object.keys(MONITOR_FIELDS) as MonitorName[]) {
    const target = monitors[name] as unknown as Record<string, unknown>;
    const fields: Record<string, unknown> = {};
    for (const f of MONITOR_FIELDS[name]) fields[f] = target[f];
    m[name] = fields;
  }
  // One copy of the whole: the record must not change with the running session.
  return copy({ sniper: s, monitors: m });
}

const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

/** Longest list taken back from a stored record (the kept lists hold a few hundred at most). */
const LIST_MAX = 2000;

/**
 * A stored value that has the shape of `model` (the field's current value):
 * the same primitive type, a list, or an object whose known keys take values
 * of their shape. A field whose current value is null takes null, a number,
 * a text, a list or an object. Returns undefined when unusable.
 */
function shaped(model: unknown, v: unknown, depth = 0): unknown {
  if (depth > 6) return undefined;
  if (typeof model === 'number') return typeof v === 'number' && Number.isFinite(v) ? v : undefined;
  if (typeof model === 'boolean' || typeof model === 'string')
    return typeof v === typeof model ? v : undefined;
  if (Array.isArray(model)) {
    if (!Array.isArray(v) || v.length > LIST_MAX) return undefined;
    if (model.length > 0) {
      const out = v.map((e) => shaped(model[0], e, depth + 1));
      return out.some((e) => e === undefined) ? undefined : out;
    }
    return v.every(
      (e) =>
        (typeof e === 'number' && Number.isFinite(e)) ||
        typeof e === 'string' ||
        typeof e === 'boolean' ||
        isPlainObject(e)
    )
      ? copy(v)
      : undefined;
  }
  if (model === null) {
    if (v === null || typeof v === 'string') return v;
    if (typeof v === 'number') return Number.isFinite(v) ? v : undefined;
    return Array.isArray(v) || isPlainObject(v) ? copy(v) : undefined;
  }
  if (isPlainObject(model)) {
    if (!isPlainObject(v)) return undefined;
    const out: Record<string, unknown> = {};
    for (const k of Object.keys(model)) {
      const x = k in v ? shaped(model[k], v[k], depth + 1) : undefined;
      if (x === undefined) return undefined;
      out[k] = x;
    }
    return out;
  }
  return undefined;
}

/**
 * Takes a stored SNIPER session back: every field whose stored value has the
 * shape of the running one replaces it; the others keep their value and are
 * named in the returned list. A record that is not an object changes nothing.
 */
export function restoreSniperSession(
  sniper: SniperState,
  monitors: EdgeMonitors,
  record: unknown
): string[] {
  const problems: string[] = [];
  if (!isPlainObject(record)) return record === undefined || record === null ? [] : ['record'];
  const defaults = createSniperState() as unknown as Record<string, unknown>;
  const target = sniper as unknown as Record<string, unknown>;
  if (isPlainObject(record.sniper)) {
    for (const [k, v] of Object.entries(record.sniper)) {
      if (NOT_SESSION.has(k) || !Object.hasOwn(defaults, k)) continue;
      // Fields that start out null take the running value's shape when it has one.
      const model = defaults[k] === null ? (target[k] ?? null) : defaults[k];
      const x = shaped(model, v);
      // One count per wheel position.
      const wrongLength = k === 'positionHits' && (x as unknown[] | undefined)?.length !== 37;
      if (x === undefined || wrongLength) problems.push(`sniper.${k}`);
      else target[k] = x;
    }
  } else if (record.sniper !== undefined) problems.push('sniper');
  if (isPlainObject(record.monitors)) {
    for (const name of Object.keys(MONITOR_FIELDS) as MonitorName[]) {
      const stored = record.monitors[name];
      if (!isPlainObject(stored)) continue;
      const m = monitors[name] as unknown as Record<string, unknown>;
      for (const f of MONITOR_FIELDS[name]) {
        if (!(f in stored)) continue;
        const x = shaped(m[f], stored[f]);
        if (x === undefined) problems.push(`monitors.${name}.${f}`);
        else m[f] = x;
      }
    }
  } else if (record.monitors !== undefined) problems.push('monitors');
  return problems;
}

/** The spin handler's session values that go with the SNIPER's session. */
export interface HandlerSession {
  autoSniper: boolean;
  lastSniperSpin: number;
  lastSniperNumbers: number[];
  pendingGhostNumbers: number[];
  consecutiveLosses: number;
  consecutiveWins: number;
  martingaleLossSum: number;
}

const HANDLER_DEFAULTS: HandlerSession = {
  autoSniper: true,
  lastSniperSpin: -1,
  lastSniperNumbers: [0],
  pendingGhostNumbers: [0],
  consecutiveLosses: 0,
  consecutiveWins: 0,
  martingaleLossSum: 0
};

export function handlerSessionRecord(state: HandlerSession): HandlerSession {
  return {
    autoSniper: state.autoSniper,
    lastSniperSpin: state.lastSniperSpin,
    lastSniperNumbers: state.lastSniperNumbers.slice(),
    pendingGhostNumbers: state.pendingGhostNumbers.slice(),
    consecutiveLosses: state.consecutiveLosses,
    consecutiveWins: state.consecutiveWins,
    martingaleLossSum: state.martingaleLossSum
  };
}

const isSpin = (n: unknown) => Number.isInteger(n) && (n as number) >= 0 && (n as number) <= 36;

/** Takes the stored handler values back, field by field; returns the unusable ones. */
export function restoreHandlerSession(state: HandlerSession, record: unknown): string[] {
  if (!isPlainObject(record)) return record === undefined || record === null ? [] : ['handler'];
  const problems: string[] = [];
  const target = state as unknown as Record<string, unknown>;
  for (const k of Object.keys(HANDLER_DEFAULTS) as (keyof HandlerSession)[]) {
    if (!(k in record)) continue;
    let x = shaped(HANDLER_DEFAULTS[k], record[k]);
    if (Array.isArray(x) && !x.every(isSpin)) x = undefined;
    if (typeof x === 'number' && k !== 'martingaleLossSum' && !Number.isInteger(x)) x = undefined;
    if (x === undefined) problems.push(`handler.${k}`);
    else target[k] = x;
  }
  return problems;
}
