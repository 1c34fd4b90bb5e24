// Operations on the betting methods: the enabling rules, the counters kept
// while a spin is booked, the Suiveuse Pro list and its chips, the suggested
// number, the per-method gap statistics and the merge of the remote catalogue.
// Plain functions on the session state; the caller bumps nothing else.
import type { Logger } from '../../session/env';
import type { SnapshotEntry } from '../../session/flow';
import { methodBaseNumbers, methodNumbers } from '../../session/methods';
import type { HandlerState, MethodRecord, SessionFields, TrackedNumber } from '../../session/types';
import type { MarkovPredictionResult, SignaturePredictionResult } from '../../records';
import { isSpinNumber } from '../../wheel';
import { AI_NAME, SNIPER_NAME } from './catalogue';
import { markovTopNext, sequenceTopNext, type LocalTrackers } from './trackers';

export { methodNumbers, methodBaseNumbers };

type Log = Pick<Logger, 'log'>;
const silent: Log = { log() {} };

// ---------------------------------------------------------------- kinds

export const isAiKind = (m: MethodRecord): boolean => m.kind === 'fixedAI' || m.kind === 'halvexAI';
export const isSniperKind = (m: MethodRecord): boolean => m.kind === 'sniperAI';
/** A fixed set other than the AI method and the SNIPER. */
export const isOtherFixed = (m: MethodRecord): boolean =>
  typeof m.kind === 'string' &&
  m.kind.startsWith('fixed') &&
  m.name !== AI_NAME &&
  m.name !== SNIPER_NAME;

export function findSuiveusePro(methods: readonly MethodRecord[]): MethodRecord | undefined {
  return methods.find((m) => m.kind === 'suiveusePro');
}

// ---------------------------------------------------------------- enabling rules

type ToggleState = Pick<SessionFields, 'methods'> &
  Pick<HandlerState, 'autoSniper' | 'methodsRevision'>;

/**
 * The switch of a method card or row. Switching the SNIPER on switches off the
 * AI-kind and other fixed methods; switching an AI-kind method on switches off
 * the SNIPER and the other fixed methods; `autoSniper` goes off when a rule
 * switches off a SNIPER that was on. Switching off changes nothing else.
 */
export function toggleMethod(state: ToggleState, index: number): void {
  const toggled = state.methods[index];
  if (!toggled) return;
  toggled.enabled = !toggled.enabled;
  if (toggled.enabled) {
    const sniperOn = isSniperKind(toggled);
    const aiOn = !sniperOn && isAiKind(toggled);
    if (sniperOn || aiOn) {
      for (const m of state.methods) {
        if (m === toggled || !m.enabled) continue;
        const off = sniperOn ? isAiKind(m) || isOtherFixed(m) : isSniperKind(m) || isOtherFixed(m);
        if (!off) continue;
        m.enabled = false;
        if (isSniperKind(m)) state.autoSniper = false;
      }
    }
  }
  state.methodsRevision += 1;
}

/** Keeps only the first enabled other fixed method (list order). */
export function keepOneEnabledFixed(methods: readonly MethodRecord[]): void {
  let seen = false;
  for (const m of methods) {
    if (!m.enabled || !isOtherFixed(m)) continue;
    if (seen) m.enabled = false;
    seen = true;
  }
}

// ---------------------------------------------------------------- counters during booking

type CounterState = Pick<
  SessionFields,
  'trackedNumbers' | 'tour' | 'suiveuseKeepWinners' | 'playZero' | 'playRepetition' | 'lastSpun'
> &
  Pick<HandlerState, 'gapCounters' | 'methodsRevision'>;

export interface CounterOutcome {
  /** The spin is in the method's full set as it was bet. */
  hit: boolean;
  /** A tracked Suiveuse Pro number won. */
  suiveuseProWon: boolean;
}

/**
 * Counters of one method of the pre-spin snapshot for a booked spin: hits,
 * misses and the gap counter (reset only by a hit on the method's own numbers).
 * A winning Suiveuse Pro number restarts at 1 chip (winners kept) or leaves the
 * list. Called once per snapshot entry by the booking pass.
 */
export function updateMethodCounters(
  entry: SnapshotEntry,
  spin: number,
  state: CounterState,
  logger: Log = silent
): CounterOutcome {
  const { method } = entry;
  const name = method.name;
  const hit = entry.full.includes(spin);
  if (method.kind === 'suiveusePro') {
    const tracked = state.trackedNumbers.some((t) => t.n === spin);
    if (tracked) {
      method.hits += 1;
      state.gapCounters[name] = 0;
      if (state.suiveuseKeepWinners) {
        keepTrackedNumber(state, spin);
        logger.log(`[Suiveuse Pro] Reset: ${spin} → 1 jeton (gardé)`);
      } else {
        removeTrackedNumber(state, spin, logger);
      }
      return { hit, suiveuseProWon: true };
    }
    if (state.trackedNumbers.length > 0) {
      method.misses += 1;
      state.gapCounters[name] = (state.gapCounters[name] ?? 0) + 1;
    }
    return { hit, suiveuseProWon: false };
  }
  if (entry.full.length === 0) return { hit: false, suiveuseProWon: false };
  if (hit) {
    method.hits += 1;
    if (entry.base.includes(spin)) {
      state.gapCounters[name] = 0;
      logger.log(`[WIN] ${name}: numéro ${spin} dans numéros propres, écart reset`);
    } else {
      state.gapCounters[name] = (state.gapCounters[name] ?? 0) + 1;
      logger.log(
        `[WIN-BONUS] ${name}: numéro ${spin} via répétition/zéro, écart continue=${state.gapCounters[name]}`
      );
    }
  } else {
    method.misses += 1;
    state.gapCounters[name] = (state.gapCounters[name] ?? 0) + 1;
    logger.log(`[MISS] ${name}: numéro ${spin} pas dans covered, écart=${state.gapCounters[name]}`);
  }
  return { hit, suiveuseProWon: false };
}

// ---------------------------------------------------------------- Suiveuse Pro

type TrackState = Pick<SessionFields, 'trackedNumbers' | 'tour'> &
  Pick<HandlerState, 'methodsRevision'>;

export function isTracked(state: Pick<SessionFields, 'trackedNumbers'>, n: number): boolean {
  return state.trackedNumbers.some((t) => t.n === n);
}

/** Appends {n, 1 chip, current tour}; ignored for a tracked or invalid number. */
export function addTrackedNumber(state: TrackState, n: number, logger: Log = silent): boolean {
  if (!isSpinNumber(n) || isTracked(state, n)) return false;
  state.trackedNumbers.push({ n, chips: 1, tour: state.tour });
  logger.log(
    `[Suiveuse Pro] Ajouté: ${n} à tour ${state.tour} | Total: ${state.trackedNumbers.length} numéros`
  );
  state.methodsRevision += 1;
  return true;
}

export function removeTrackedNumber(state: TrackState, n: number, logger: Log = silent): boolean {
  if (!isTracked(state, n)) return false;
  state.trackedNumbers = state.trackedNumbers.filter((t) => t.n !== n);
  logger.log(`[Suiveuse Pro] Retiré: ${n} | Restant: ${state.trackedNumbers.length}`);
  state.methodsRevision += 1;
  return true;
}

/** A winning number kept in the list: back to 1 chip from the current tour. */
export function keepTrackedNumber(state: TrackState, n: number): boolean {
  const t = state.trackedNumbers.find((x) => x.n === n);
  if (!t) return false;
  t.chips = 1;
  t.tour = state.tour;
  state.methodsRevision += 1;
  return true;
}

export function clearTrackedNumbers(state: TrackState): void {
  state.trackedNumbers = [];
  state.methodsRevision += 1;
}

const positiveOr = (x: unknown, fallback: number): number =>
  typeof x === 'number' && Number.isFinite(x) && x > 0 ? x : fallback;

/** Chips grow by one every `suiveuseTours` tours since a number was added, up to `suiveuseMaxChips`. */
export function suiveuseChipTarget(
  elapsed: number,
  toursPerChip: number,
  maxChips: number
): number {
  return Math.min(maxChips, 1 + Math.floor(elapsed / toursPerChip));
}

/**
 * Upgrades the chips of every tracked number to 1 + floor(elapsed / T), at most
 * M; chips never decrease. T and M fall back to 5 and 10 when they are not
 * positive numbers (a tour count of 0 would otherwise divide by zero).
 */
export function updateSuiveuseChips(
  state: TrackState & Pick<SessionFields, 'suiveuseTours' | 'suiveuseMaxChips'>,
  logger: Log = silent
): boolean {
  const T = positiveOr(state.suiveuseTours, 5);
  const M = positiveOr(state.suiveuseMaxChips, 10);
  logger.log(
    `[updateSuiveuseChips] Current tour: ${state.tour}, Config: +1 after ${T} tours, max ${M} chips`
  );
  let upgraded = false;
  for (const t of state.trackedNumbers) {
    const elapsed = state.tour - t.tour;
    const target = suiveuseChipTarget(elapsed, T, M);
    logger.log(
      `[Suiveuse] ${t.n}: ajouté tour ${t.tour}, écoulés ${elapsed}, jetons ${t.chips} → cible ${target}`
    );
    if (target > t.chips) {
      t.chips = target;
      upgraded = true;
      logger.log(`[Suiveuse Pro] ✓ UPGRADE: ${t.n} → ${target} jetons`);
    }
  }
  if (upgraded) {
    state.methodsRevision += 1;
    logger.log(
      '[Suiveuse Pro] trackedNumbers updated:',
      state.trackedNumbers.map((t: TrackedNumber) => `${t.n}×${t.chips}`).join(', ')
    );
  }
  return upgraded;
}

/** Step 8.7 of the flow: the spin joins the list unless a tracked number won, then the chips grow. */
export function trackSpinAfterBooking(
  state: TrackState & Pick<SessionFields, 'suiveuseTours' | 'suiveuseMaxChips'>,
  spin: number,
  suiveuseProWon: boolean,
  logger: Log = silent
): void {
  if (!suiveuseProWon) addTrackedNumber(state, spin, logger);
  updateSuiveuseChips(state, logger);
}

// ---------------------------------------------------------------- suggested number

export interface SuggestionInput extends LocalTrackers {
  history: readonly number[];
  trackedNumbers: readonly TrackedNumber[];
  analysisCache: {
    markov: MarkovPredictionResult | null;
    signature: SignaturePredictionResult | null;
  };
}

/**
 * The number the Suiveuse Pro panel offers: the untracked number with the
 * longest gap once the signals' bonuses are added (a random number below 5 spins,
 * 0 when every number is tracked). `random` is only drawn below 5 spins.
 */
export function suggestFollowNumber(
  s: SuggestionInput,
  random: () => number,
  logger: Log = silent
): number {
  const history = s.history;
  if (history.length < 5) return Math.min(36, Math.floor(random() * 37));
  const bonus = new Array<number>(37).fill(0);
  const sources: string[][] = Array.from({ length: 37 }, () => []);
  const give = (n: unknown, points: number, source: string) => {
    if (!isSpinNumber(n)) return;
    bonus[n] += points;
    if (!sources[n].includes(source)) sources[n].push(source);
  };

  const sig = s.analysisCache.signature;
  if (sig && typeof sig.consistency === 'number' && sig.consistency >= 30) {
    const preds = Array.isArray(sig.predictions) ? sig.predictions.slice(0, 5) : [];
    preds.forEach((n, rank) => give(n, Math.floor(sig.consistency / 5) - rank, 'SIG'));
  } else if (s.signatureTracker.consistency >= 50) {
    for (const n of s.signatureTracker.predictedNumbers) give(n, 15, 'SIG');
  }

  const mk = s.analysisCache.markov;
  if (mk && typeof mk.confidence === 'number' && mk.confidence >= 30) {
    const preds = Array.isArray(mk.predictions) ? mk.predictions.slice(0, 5) : [];
    preds.forEach((p, rank) =>
      give(p?.number, Math.floor(Number(p?.probability) * 30) + 10 - 2 * rank, 'MKV')
    );
  } else if (s.markovTable.totalTransitions >= 50 && history.length > 0) {
    for (const r of markovTopNext(s.markovTable, history[0])) give(r.number, 15, 'MKV');
    if (history.length >= 2) {
      for (const r of sequenceTopNext(s.sequenceTable, history[1], history[0], 3))
        give(r.number, 25, 'SEQ');
    }
  }

  const gapOf = (n: number) => {
    const i = history.indexOf(n);
    return i < 0 ? history.length : i;
  };
  const ranked = Array.from({ length: 37 }, (_, n) => ({
    n,
    gap: gapOf(n),
    effective: gapOf(n) + bonus[n]
  })).sort((a, b) => b.effective - a.effective || a.n - b.n);
  const tracked = new Set(s.trackedNumbers.map((t) => t.n));
  for (const r of ranked) {
    if (tracked.has(r.n)) continue;
    if (sources[r.n].length > 0)
      logger.log(`[Suiveuse] 📊 ${r.n} choisi (écart: ${r.gap} + ${sources[r.n].join('+')} bonus)`);
    return r.n;
  }
  return 0;
}

// ---------------------------------------------------------------- statistics

export interface MethodStats {
  currentGap: number;
  avgGap: number;
  maxGap: number;
  /** Share of the wheel the method covers, in percent. */
  theo: number;
  /** Share of the history the method hit, in percent. */
  actual: number;
  delta: number;
  hits: number;
  /** 13 buckets of closed gaps: index g for a gap of g (index 0 unused), 12 for 12 or more. */
  gapDist: number[];
}

type StatsState = Pick<
  SessionFields,
  'history' | 'trackedNumbers' | 'playZero' | 'playRepetition' | 'lastSpun'
> &
  Pick<HandlerState, 'gapCounters'>;

/** Gap statistics of a method over the whole history with its current full set. */
export function methodStats(method: MethodRecord, state: StatsState): MethodStats {
  const set = new Set(methodNumbers(method, state));
  const history = state.history;
  const gapDist = new Array<number>(13).fill(0);
  let gap = 0;
  let sum = 0;
  let count = 0;
  let maxGap = 0;
  let hits = 0;
  for (let i = history.length - 1; i >= 0; i--) {
    if (set.has(history[i])) {
      hits++;
      if (gap > 0) {
        sum += gap;
        count++;
        if (gap > maxGap) maxGap = gap;
        gapDist[Math.min(gap, 12)]++;
      }
      gap = 0;
    } else {
      gap++;
    }
  }
  const counterGap =
    method.name === SNIPER_NAME || method.kind === 'fixedAI' || method.kind === 'suiveusePro';
  const theo = (set.size / 37) * 100;
  const actual = history.length > 0 ? (hits / history.length) * 100 : 0;
  return {
    currentGap: counterGap ? (state.gapCounters[method.name] ?? 0) : gap,
    avgGap: count > 0 ? sum / count : 0,
    maxGap,
    theo,
    actual,
    delta: actual - theo,
    hits,
    gapDist
  };
}

export type RiskTag = 'Risque' | 'Attention' | 'OK';

export function riskTag(delta: number): RiskTag {
  if (delta < -5) return 'Risque';
  if (delta < -2) return 'Attention';
  return 'OK';
}

// ---------------------------------------------------------------- remote catalogue

/** A document of the remote methods collection: {id, and its fields}. */
export interface RemoteMethodEntry {
  id?: unknown;
  name?: unknown;
  numbers?: unknown;
  fixedNumbers?: unknown;
  kind?: unknown;
  enabledDefault?: unknown;
  [key: string]: unknown;
}

export interface RemoteMerge {
  methods: MethodRecord[];
  /** The list was replaced (an id appeared or disappeared, or no remote method was present). */
  changed: boolean;
}

function remoteNumbers(entry: RemoteMethodEntry): number[] {
  const raw = Array.isArray(entry.numbers)
    ? entry.numbers
    : Array.isArray(entry.fixedNumbers)
      ? entry.fixedNumbers
      : [];
  return raw.filter(isSpinNumber);
}

/**
 * Merges the remote catalogue into a method list without touching it: returns
 * the new list (local methods, then the remote ones in catalogue order) when an
 * id appeared or disappeared or no remote method was present before, else the
 * same list unchanged. Counters and enabled flags follow the id; of the enabled
 * other fixed methods only the first stays enabled. Entries without an id are
 * ignored (they could never be matched again).
 */
export function mergeRemoteMethods(
  methods: readonly MethodRecord[],
  entries: readonly RemoteMethodEntry[],
  logger: Log = silent
): RemoteMerge {
  const list = Array.isArray(entries) ? entries : [];
  logger.log('[Quillet] Firebase methods loaded:', list.length);
  const byId = new Map<string, MethodRecord>();
  for (const m of methods) if (typeof m.id === 'string') byId.set(m.id, m);
  const remote: MethodRecord[] = [];
  const seen = new Set<string>();
  for (const e of list) {
    if (!e || typeof e !== 'object') continue;
    const id = typeof e.id === 'string' ? e.id : typeof e.id === 'number' ? String(e.id) : null;
    if (id === null || seen.has(id)) continue;
    seen.add(id);
    const numbers = remoteNumbers(e);
    const previous = byId.get(id);
    remote.push({
      id,
      name: typeof e.name === 'string' && e.name !== '' ? e.name : id,
      kind:
        typeof e.kind === 'string' && e.kind !== ''
          ? e.kind
          : numbers.length <= 13
            ? 'fixed13'
            : 'fixed18',
      fixedNumbers: numbers,
      enabled: previous ? previous.enabled : e.enabledDefault === true,
      hits: previous?.hits ?? 0,
      misses: previous?.misses ?? 0,
      stakeSpent: previous?.stakeSpent ?? 0,
      followTarget: previous?.followTarget ?? null,
      currentGap: 0,
      maxGap: 0,
      lastHitTour: 0,
      fromFirebase: true
    });
  }
  const before = methods.filter((m) => m.fromFirebase === true);
  const beforeIds = new Set(before.map((m) => m.id));
  const sameIds =
    before.length > 0 && beforeIds.size === seen.size && [...seen].every((id) => beforeIds.has(id));
  if (sameIds) return { methods: methods as MethodRecord[], changed: false };
  const merged = [...methods.filter((m) => m.fromFirebase !== true), ...remote];
  keepOneEnabledFixed(merged);
  logger.log(
    '[Quillet] Firebase methods updated:',
    merged.length,
    'methods (preserved enabled states)'
  );
  return { methods: merged, changed: true };
}

/**
 * A new session or a counter reset: every method's counters to 0 (`maxGap`
 * and `lastHitTour` too for a new session), no Suiveuse target, no tracked
 * Suiveuse Pro number, no gap counter.
 */
export function resetMethodCounters(
  s: Pick<SessionFields, 'methods' | 'trackedNumbers'> & Pick<HandlerState, 'gapCounters'>,
  newSession: boolean
): void {
  s.trackedNumbers = [];
  s.gapCounters = {};
  for (const m of s.methods) {
    m.hits = 0;
    m.misses = 0;
    m.stakeSpent = 0;
    m.currentGap = 0;
    if (newSession) {
      m.maxGap = 0;
      m.lastHitTour = 0;
    }
    m.followTarget = null;
  }
}
