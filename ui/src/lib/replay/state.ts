// `--state FILE` of the replay: a record in the stored-state form applied
// before the first spin, as after a restart without a remote identity.
//
// The persistence module's `applyState` is the one way a stored record enters
// a session; once it is installed on the live session (as `applyState`), the
// replay goes through it. Until then the fields the session has are taken over
// here with the same rules for methods and tracked numbers.
import type { LiveSession } from '../live';
import type { Logger } from '../session/env';
import { defaultSessionFields } from '../session/state';
import type { MethodRecord, SessionFields, TrackedNumber } from '../session/types';
import { isSpinNumber } from '../wheel';
import { isOtherFixed } from '../engine/methods';

type WithApply = LiveSession & { applyState?: (record: Record<string, unknown>) => void };

/** Normalised stored method: enabled false, counters 0, followTarget null when missing. */
function normaliseMethod(raw: Record<string, unknown>): Partial<MethodRecord> {
  const out: Partial<MethodRecord> = {
    enabled: raw.enabled === true,
    hits: Number(raw.hits) || 0,
    misses: Number(raw.misses) || 0,
    stakeSpent: Number(raw.stakeSpent) || 0,
    followTarget: isSpinNumber(raw.followTarget) ? raw.followTarget : null
  };
  if (Array.isArray(raw.fixedNumbers)) out.fixedNumbers = raw.fixedNumbers.filter(isSpinNumber);
  for (const key of ['currentGap', 'maxGap', 'lastHitTour', 'maxNumbers'] as const)
    if (typeof raw[key] === 'number') out[key] = raw[key] as number;
  if (typeof raw.id === 'string') out.id = raw.id;
  if (raw.fromFirebase === true) out.fromFirebase = true;
  return out;
}

function mergeStoredMethods(running: MethodRecord[], stored: unknown[]): MethodRecord[] {
  const merged = running.slice();
  for (const item of stored) {
    if (!item || typeof item !== 'object') continue;
    const raw = item as Record<string, unknown>;
    const name = typeof raw.name === 'string' ? raw.name : null;
    const kind = typeof raw.kind === 'string' ? raw.kind : null;
    if (!name || !kind) continue;
    const fields = normaliseMethod(raw);
    if (raw.fromFirebase === true) {
      if (!merged.some((m) => m.id !== undefined && m.id === fields.id))
        merged.push({ ...normaliseMethodRecord(name, kind), ...fields });
      continue;
    }
    const match = merged.find(
      (m) => m.name === name || (kind !== 'fixed13' && m.kind === kind && !m.fromFirebase)
    );
    if (match) Object.assign(match, fields);
  }
  const enabledFixed = merged.filter((m) => m.enabled && isOtherFixed(m));
  if (enabledFixed.length > 1) for (const m of enabledFixed) m.enabled = false;
  return merged;
}

function normaliseMethodRecord(name: string, kind: string): MethodRecord {
  return {
    name,
    kind,
    fixedNumbers: [],
    enabled: false,
    hits: 0,
    misses: 0,
    stakeSpent: 0,
    followTarget: null,
    currentGap: 0,
    maxGap: 0,
    lastHitTour: 0
  };
}

function trackedFrom(list: unknown[]): TrackedNumber[] {
  const out: TrackedNumber[] = [];
  for (const item of list) {
    if (!item || typeof item !== 'object') continue;
    const t = item as Record<string, unknown>;
    if (!isSpinNumber(t.n)) continue;
    const chips = Number(t.chips);
    const tour = Number(t.tour);
    out.push({ n: t.n, chips: chips > 0 ? chips : 1, tour: Number.isFinite(tour) ? tour : 0 });
  }
  return out;
}

export function applyStoredState(
  session: LiveSession,
  record: Record<string, unknown>,
  logger: Logger
): void {
  const withApply = session as WithApply;
  if (typeof withApply.applyState === 'function') {
    withApply.applyState(record);
  } else {
    const defaults = defaultSessionFields() as unknown as Record<string, unknown>;
    session.update((s) => {
      const target = s as unknown as Record<string, unknown>;
      for (const key of Object.keys(defaults) as (keyof SessionFields)[]) {
        if (!(key in record) || key === 'bonusMultiplier') continue;
        const value = record[key];
        if (key === 'methods') {
          if (Array.isArray(value)) s.methods = mergeStoredMethods(s.methods, value);
        } else if (key === 'trackedNumbers') {
          if (Array.isArray(value)) s.trackedNumbers = trackedFrom(value);
        } else if (key === 'history') {
          if (Array.isArray(value)) s.history = value.filter(isSpinNumber);
        } else if (key === 'lastSpun') {
          s.lastSpun = isSpinNumber(value) ? value : null;
        } else if (typeof value === typeof defaults[key] && value !== null) {
          target[key] = value;
        } else {
          logger.warn(`[applyState] Champ ignoré: ${key}`);
        }
      }
    });
  }
  session.markStateLoaded();
}
