// `applyState`: the only way a stored or remote state record enters the
// running session. Field by field, each value is taken when usable and its
// default otherwise; the fields that were unusable are reported, never thrown.
import type { Logger } from '../session/env';
import type { SessionState } from '../session/flow';
import { SNIPER_NAME, isSuiveuseProEnabled } from '../session/methods';
import { ROULETTE_TYPES, UNLIMITED_HISTORY_SIZE } from '../session/state';
import type { MethodRecord, TrackedNumber } from '../session/types';
import { isSpinNumber } from '../wheel';
import { readMethodRecord } from './record';
import { readSpinOutcomes } from './spinOutcomes';
import { isAbsent, isRecord, readAmount, readBoolean, readInteger } from './values';

/**
 * Stored method records looked at, and the longest method list a record can
 * bring back (a sound one holds a few hundred); remote methods beyond it are
 * not added, so that a saved list always loads again whole.
 */
export const STORED_METHODS_MAX = 2000;
/** The AI method, never counted among the other fixed sets. */
export const AI_METHOD_NAME = 'Quillet AI';

export interface ApplyContext {
  logger: Logger;
  /** The new-session panel is open: capital, stops and chip keep the values being edited. */
  newSessionPanelOpen: boolean;
}

export interface ApplyReport {
  /** Fields whose stored value was unusable and took its default (e.g. "history[3]", "chipIndex"). */
  problems: string[];
  /** Methods of the stored record marked as remote that were added to the list. */
  remoteMethodsAdded: number;
  /** Other fixed sets switched off because more than one came back enabled. */
  migratedOff: number;
}

/** A fixed set other than the AI method and the SNIPER ("fixed13", "fixed18", "fixed…"). */
export function isOtherFixedMethod(m: Pick<MethodRecord, 'kind' | 'name'>): boolean {
  return (
    typeof m.kind === 'string' &&
    m.kind.startsWith('fixed') &&
    m.name !== AI_METHOD_NAME &&
    m.name !== SNIPER_NAME
  );
}

/** Applies `record` to `state` in place. `methodsRevision` is bumped; the caller commits. */
export function applyState(state: SessionState, record: unknown, ctx: ApplyContext): ApplyReport {
  const { logger } = ctx;
  const problems: string[] = [];
  const r: Record<string, unknown> = isRecord(record) ? record : {};
  if (!isRecord(record)) problems.push('record');

  /** A money field: a stored 0 is a value; only an absent or non-numeric value takes the default. */
  const amount = (key: string, fallback: number): number => {
    const v = readAmount(r[key]);
    if (v === undefined && !isAbsent(r[key])) problems.push(key);
    return v ?? fallback;
  };
  /** A field whose 0 means "not set" and takes the default. */
  const amountOrDefault = (key: string, fallback: number): number => {
    const v = amount(key, fallback);
    return v === 0 ? fallback : v;
  };
  const integer = (key: string, min: number, max: number, fallback: number): number => {
    const v = readInteger(r[key], min, max);
    if (v === undefined && !isAbsent(r[key]) && r[key] !== 0) problems.push(key);
    return v ?? fallback;
  };
  const flag = (key: string, fallback: boolean): boolean => {
    const v = readBoolean(r[key]);
    if (v === undefined && !isAbsent(r[key])) problems.push(key);
    return v ?? fallback;
  };

  // 1. Spins and the session's booking totals.
  state.history = readHistory(r.history, problems);
  state.spinOutcomes = readSpinOutcomes(r.spinOutcomes, problems);
  state.tour = integer('tour', 0, Number.MAX_SAFE_INTEGER, 0);
  state.totalReturn = amount('totalReturn', 0);
  // A record never un-pauses the session.
  if (r.paused === true) state.paused = true;
  else if (!isAbsent(r.paused) && typeof r.paused !== 'boolean') problems.push('paused');
  if (isSpinNumber(r.lastSpun)) state.lastSpun = r.lastSpun;
  else {
    if (!isAbsent(r.lastSpun)) problems.push('lastSpun');
    state.lastSpun = null;
  }

  // 2. The values the new-session panel edits stay as they are while it is open.
  if (!ctx.newSessionPanelOpen) {
    state.capitalOrigin = amount('capitalOrigin', 300);
    state.stopGain = amount('stopGain', 10);
    state.stopLoss = amount('stopLoss', -100);
    state.chipIndex = integer('chipIndex', 0, 7, 0);
  }

  // 3. Bankroll, stake level and game variant.
  state.capitalCurrent = amount('capitalCurrent', 300);
  state.capitalMax = amount('capitalMax', 300);
  state.capitalMin = amount('capitalMin', 300);
  state.martingaleLevel = integer('martingaleLevel', 1, Number.MAX_SAFE_INTEGER, 1);
  if (typeof r.rouletteType === 'string' && Object.hasOwn(ROULETTE_TYPES, r.rouletteType)) {
    state.rouletteType = r.rouletteType;
  } else {
    if (!isAbsent(r.rouletteType) && r.rouletteType !== '') problems.push('rouletteType');
    state.rouletteType = 'classic';
  }

  // 4. A stored 0 does not wipe out a profit the running session already holds.
  const storedProfit = amount('currentSessionProfit', 0);
  if (storedProfit === 0 && state.currentSessionProfit !== 0) {
    logger.log(
      '[applyState] 🛡️ Préservation sessionProfit local:',
      state.currentSessionProfit,
      '(Firebase: 0€)'
    );
  } else {
    state.currentSessionProfit = storedProfit;
  }

  // 5. Tracking values.
  state.lastCapital = amountOrDefault('lastCapital', state.capitalCurrent);
  state.lastReturn = amount('lastReturn', 0);
  state.lastBet = amount('lastBet', 0);
  logger.log(
    `[applyState] Tracking cumulatif restauré: sessionProfit=${state.currentSessionProfit} lastCapital=${state.lastCapital}`
  );

  // 6. Suiveuse Pro.
  if (Array.isArray(r.trackedNumbers))
    state.trackedNumbers = readTracked(r.trackedNumbers, problems);
  else if (!isAbsent(r.trackedNumbers)) problems.push('trackedNumbers');
  state.suiveuseTours = positive(r.suiveuseTours, 5, 'suiveuseTours', problems);
  state.suiveuseMaxChips = positive(r.suiveuseMaxChips, 10, 'suiveuseMaxChips', problems);
  state.suiveuseKeepWinners = flag('suiveuseKeepWinners', false);
  logger.log('[applyState] Suiveuse Pro restored:', {
    tracked: state.trackedNumbers.length,
    suiveuseTours: state.suiveuseTours,
    suiveuseMaxChips: state.suiveuseMaxChips,
    suiveuseKeepWinners: state.suiveuseKeepWinners
  });

  // 7. Options: a switch absent from the record is on.
  state.playZero = flag('playZero', true);
  state.playRepetition = flag('playRepetition', true);
  logger.log(
    '[applyState] Quillet AI options restored: playZero:',
    state.playZero,
    'playRepetition:',
    state.playRepetition
  );
  state.limitHistory = flag('limitHistory', true);
  state.maxHistorySize = integer('maxHistorySize', 1, UNLIMITED_HISTORY_SIZE, 50);
  if (r.martingaleType === 'classic' || r.martingaleType === 'aggressive') {
    state.martingaleType = r.martingaleType;
  } else {
    if (!isAbsent(r.martingaleType) && r.martingaleType !== '') problems.push('martingaleType');
    state.martingaleType = 'classic';
  }
  logger.log(
    '[applyState] Session options restored: limitHistory:',
    state.limitHistory,
    'maxHistorySize:',
    state.maxHistorySize,
    'martingaleType:',
    state.martingaleType
  );

  // 8. Methods.
  let remoteMethodsAdded = 0;
  if (Array.isArray(r.methods)) {
    remoteMethodsAdded = mergeStoredMethods(state, r.methods, problems);
    if (remoteMethodsAdded > 0) {
      logger.log('[applyState] Restoring', remoteMethodsAdded, 'Firebase methods from saved state');
    }
  } else if (!isAbsent(r.methods)) problems.push('methods');

  // 9. At most one other fixed set may be played: several enabled ones are all switched off.
  const fixedOn = state.methods.filter((m) => m.enabled && isOtherFixedMethod(m));
  let migratedOff = 0;
  if (fixedOn.length > 1) {
    logger.log(
      '[applyState] MIGRATION: Found',
      fixedOn.length,
      'Autres methods enabled, disabling all'
    );
    for (const m of fixedOn) m.enabled = false;
    migratedOff = fixedOn.length;
  }

  // 10.
  logger.log(
    '[applyState] Méthodes restaurées:',
    state.methods.map((m) => `${m.name} (${m.kind}): enabled=${m.enabled}`).join(', ')
  );
  logger.log(
    '[Quillet] Suiveuse Pro après restauration:',
    isSuiveuseProEnabled(state.methods) ? 'ACTIVÉE' : 'DÉSACTIVÉE'
  );
  if (problems.length > 0) {
    logger.warn(
      '[applyState] Valeurs inutilisables remplacées par leur défaut:',
      problems.join(', ')
    );
  }
  state.methodsRevision += 1;
  return { problems, remoteMethodsAdded, migratedOff };
}

function readHistory(v: unknown, problems: string[]): number[] {
  if (isAbsent(v)) return [];
  if (!Array.isArray(v)) {
    problems.push('history');
    return [];
  }
  const out: number[] = [];
  let bad = 0;
  for (let i = 0; i < v.length && out.length < UNLIMITED_HISTORY_SIZE; i++) {
    if (isSpinNumber(v[i])) out.push(v[i]);
    else if (bad++ < 5) problems.push(`history[${i}]`);
  }
  if (bad > 5) problems.push(`history (${bad} entrées invalides)`);
  if (out.length === UNLIMITED_HISTORY_SIZE && v.length > UNLIMITED_HISTORY_SIZE) {
    problems.push(`history (coupé à ${UNLIMITED_HISTORY_SIZE})`);
  }
  return out;
}

function readTracked(list: unknown[], problems: string[]): TrackedNumber[] {
  const out: TrackedNumber[] = [];
  const seen = new Set<number>();
  for (let i = 0; i < list.length && out.length < 37; i++) {
    const e = list[i];
    const n = isRecord(e) ? e.n : undefined;
    if (!isRecord(e) || !isSpinNumber(n) || seen.has(n)) {
      problems.push(`trackedNumbers[${i}]`);
      continue;
    }
    seen.add(n);
    const chips = Number(e.chips);
    const tour = Number(e.tour);
    out.push({
      n,
      chips: Number.isFinite(chips) && chips >= 1 ? chips : 1,
      tour: Number.isFinite(tour) && tour >= 0 ? tour : 0
    });
  }
  return out;
}

/** Read as a number ("7" reads 7); 0, absent or unusable gives the default. */
function positive(v: unknown, fallback: number, key: string, problems: string[]): number {
  if (isAbsent(v) || v === 0 || v === '') return fallback;
  const n = Number(v);
  if (typeof v === 'boolean' || !Number.isFinite(n) || n <= 0) {
    problems.push(key);
    return fallback;
  }
  return n;
}

/**
 * Each running method takes the stored record of the same name, or (for a kind
 * other than "fixed13", whose many sets share one kind) the first stored record
 * of its kind; records of remote methods are added to the list. Returns how
 * many remote methods were added.
 */
function mergeStoredMethods(state: SessionState, list: unknown[], problems: string[]): number {
  if (list.length > STORED_METHODS_MAX) problems.push(`methods (coupé à ${STORED_METHODS_MAX})`);
  const stored: StoredMethod[] = [];
  list.slice(0, STORED_METHODS_MAX).forEach((raw, i) => {
    const { method, problems: p } = readMethodRecord(raw);
    for (const field of p) problems.push(`methods[${i}].${field}`);
    if (method) {
      const numbers = (raw as Record<string, unknown>).fixedNumbers;
      stored.push({ method, hasNumbers: Array.isArray(numbers) });
    }
  });
  const local = stored.filter((e) => !e.method.fromFirebase);
  for (const m of state.methods) {
    const match =
      local.find((e) => e.method.name === m.name) ??
      (m.kind !== 'fixed13' ? local.find((e) => e.method.kind === m.kind) : undefined);
    if (match) overwrite(m, match);
  }
  // A remote method already in the list (the same state applied again, or the
  // remote catalogue merged first) is updated in place, not added a second time.
  let added = 0;
  for (const e of stored) {
    const s = e.method;
    if (!s.fromFirebase) continue;
    const present = state.methods.find(
      (m) => m.fromFirebase && (s.id ? m.id === s.id : m.name === s.name)
    );
    if (present) overwrite(present, e);
    else if (state.methods.length >= STORED_METHODS_MAX)
      problems.push(`methods (${s.name} non ajoutée)`);
    else {
      state.methods.push({ ...s, fixedNumbers: s.fixedNumbers.slice() });
      added++;
    }
  }
  return added;
}

/** A stored method record, normalised; `hasNumbers` when it carried its own number list. */
interface StoredMethod {
  method: MethodRecord;
  hasNumbers: boolean;
}

/**
 * All stored fields but `kind` and `name` replace the running ones; a record
 * without a number list keeps the method's own numbers (the catalogue's).
 */
function overwrite(target: MethodRecord, stored: StoredMethod): void {
  const { name, kind, fixedNumbers, ...fields } = stored.method;
  Object.assign(target, fields);
  if (stored.hasNumbers) target.fixedNumbers = fixedNumbers.slice();
}
