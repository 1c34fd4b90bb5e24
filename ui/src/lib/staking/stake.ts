// Stake modes: how many chips each covered number carries. A live session
// stakes by martingale (classic or aggressive); the edge monitors can reset
// the level; the Suiveuse Pro method carries its own chip counts; two limits
// act only on what bet placement clicks.
import { fromCents, toCents } from '../format/money';
import type { Logger } from '../session/env';
import { methodNumbers } from '../session/methods';
import type { SessionFields } from '../session/types';
import { trackedChips } from './money';
import type { StakingState } from './state';
import { finiteOrZero } from '$lib/guards';

type Log = Pick<Logger, 'log'>;
const silent: Log = { log() {} };

const eur = (x: number) => finiteOrZero(x).toFixed(2);
const pct1 = (x: number) => (Math.round(x * 1000) / 10).toFixed(1);

export type CoverageState = Pick<
  SessionFields,
  'methods' | 'trackedNumbers' | 'playZero' | 'playRepetition' | 'lastSpun'
>;

export type StakeState = CoverageState &
  Pick<SessionFields, 'martingaleLevel' | 'paused'> & { chipValue: number };

/**
 * Chips on each number 0..36 over the enabled methods: the tracked chip count
 * for Suiveuse Pro, the martingale level for any other method covering it.
 */
export function chipsPerNumber(s: StakeState): number[] {
  const chips = new Array<number>(37).fill(0);
  for (const m of s.methods) {
    if (!m.enabled) continue;
    if (m.kind === 'suiveusePro') {
      for (const t of s.trackedNumbers)
        if (Number.isInteger(t.n) && t.n >= 0 && t.n <= 36) chips[t.n] += trackedChips(t.chips);
    } else {
      for (const n of methodNumbers(m, s)) chips[n] += finiteOrZero(s.martingaleLevel);
    }
  }
  return chips;
}

/** What the enabled methods stake on one spin at the current level ("Mise"); 0 while paused. */
export function stakePerSpin(s: StakeState): number {
  if (s.paused) return 0;
  const c = finiteOrZero(s.chipValue);
  let cents = 0;
  for (const m of s.methods) {
    if (!m.enabled) continue;
    if (m.kind === 'suiveusePro') {
      for (const t of s.trackedNumbers) cents += toCents(trackedChips(t.chips) * c);
    } else {
      const size = methodNumbers(m, s).length;
      if (size > 0) cents += toCents(size * c * finiteOrZero(s.martingaleLevel));
    }
  }
  return fromCents(cents);
}

// ---------------------------------------------------------------- defensive check

/** What the defensive check reads from the edge monitors and the SNIPER. */
export interface MonitorReadings {
  /** Log-likelihood ratio of the sequential test. */
  logLR: number;
  /** 90 % lower bound of the Bayesian hit-rate estimate. */
  lowerBound: number;
  /** The SNIPER's current confidence, percent. */
  confidence: number;
}

export type DefensiveSignal = 'STRONG RANDOM' | 'LOW CONF';

/** "STRONG RANDOM", "LOW CONF" or null for a pick of `pickSize` numbers. */
export function defensiveCheck(pickSize: number, m: MonitorReadings): DefensiveSignal | null {
  const r = pickSize / 37;
  if (!(m.logLR < 0)) return null;
  if (m.lowerBound < 0.8 * r) return 'STRONG RANDOM';
  if (m.lowerBound < r && m.confidence < 25) return 'LOW CONF';
  return null;
}

export interface GateReadings extends MonitorReadings {
  /** alpha + beta of the hit-rate posterior, prior included. */
  observations: number;
  decision: 'warmup' | 'edge' | 'random' | 'undecided';
}

/**
 * Before the bet: right after the automatic SNIPER picked the numbers for the
 * next spin, a warmed-up and undecided sequential test runs the defensive
 * check (an empty pick counts as 7 numbers); when it fires the level goes to 1
 * and the loss sum to 0. The spin being processed keeps its booking level.
 * Returns the signal that reset the level, or null.
 */
export function preBetDefensiveReset(
  state: Pick<SessionFields, 'martingaleLevel'> & Pick<StakingState, 'martingaleLossSum'>,
  pick: readonly number[],
  read: () => GateReadings,
  logger: Pick<Logger, 'log' | 'error'> = { log() {}, error() {} }
): DefensiveSignal | null {
  try {
    const g = read();
    if (g.observations < 20 || g.decision !== 'undecided') return null;
    const pickSize = pick.length > 0 ? pick.length : 7;
    const signal = defensiveCheck(pickSize, g);
    if (!signal) return null;
    state.martingaleLevel = 1;
    state.martingaleLossSum = 0;
    logger.log(
      `[DEFENSIVE v12.2] ⚠️ ${signal} (logLR=${g.logLR.toFixed(2)}, LB90=${pct1(g.lowerBound)}%, random=${pct1(pickSize / 37)}%, conf=${g.confidence}%) → martingale RESET x1`
    );
    return signal;
  } catch (err) {
    logger.error('[DEFENSIVE] Error:', err);
    return null;
  }
}

// ---------------------------------------------------------------- martingale

/** Levels of the aggressive progression. */
export const AGGRESSIVE_LADDER: readonly number[] = Object.freeze([
  3, 4, 6, 8, 10, 12, 15, 20, 25, 30, 40, 50
]);

export type AdvanceState = CoverageState &
  Pick<SessionFields, 'martingaleLevel' | 'martingaleType'> &
  Pick<StakingState, 'martingaleLossSum' | 'martingaleMax'> & { chipValue: number };

export interface SpinBooking {
  stake: number;
  payout: number;
  won: boolean;
}

export interface AdvanceInputs {
  /**
   * The SNIPER pick made for the next spin; null (or empty) when there is none:
   * no run, or a ghost decision.
   */
  nextPick: readonly number[] | null;
  /** Reads the monitors for the classic defensive check; null skips the check. May throw. */
  readMonitors?: (() => MonitorReadings | null) | null;
  logger?: Pick<Logger, 'log' | 'error'>;
}

/** Sum over the enabled methods of the numbers each will cover on the next spin. */
export function nextCoverageSum(s: CoverageState): number {
  let k = 0;
  for (const m of s.methods) if (m.enabled) k += methodNumbers(m, s).length;
  return k;
}

/** Level of the aggressive progression for a loss sum, from the next coverage sum k. */
export function aggressiveLevel(lossSum: number, k: number, chipValue: number): number {
  const kp = Math.max(1, k - 1);
  if (kp >= 30) return 50;
  const unit = Math.max(chipValue, (36 - kp) * chipValue);
  const need = Math.ceil((lossSum * 1.2) / unit);
  if (need > 50) return need;
  return AGGRESSIVE_LADDER.find((v) => v >= need) ?? 50;
}

/** The classic cap: 2 for picks of 13 numbers or more, 3 for 10 to 12, never above `martingaleMax`. */
export function classicCap(c: number, martingaleMax: number): number {
  const sizeCap = c >= 13 ? 2 : c >= 10 ? 3 : Infinity;
  return Math.min(sizeCap, martingaleMax);
}

/**
 * Moves `martingaleLevel` and `martingaleLossSum` after a booked spin. A spin
 * that staked nothing changes nothing; a win that pays more than the stake
 * resets to 1; anything else is a loss: the whole stake joins the loss sum and
 * the level climbs by the aggressive ladder or the capped classic step (after
 * the classic defensive check).
 */
export function advanceStakeLevel(
  state: AdvanceState,
  booking: SpinBooking,
  inputs: AdvanceInputs
): void {
  const log = inputs.logger ?? { log() {}, error() {} };
  if (!(booking.stake > 0)) return;
  const aggressive = state.martingaleType === 'aggressive';
  if (booking.won && booking.payout > booking.stake) {
    state.martingaleLevel = 1;
    state.martingaleLossSum = 0;
    const net = fromCents(toCents(booking.payout) - toCents(booking.stake));
    log.log(
      `[MARTINGALE ${aggressive ? 'AGGRESSIVE' : 'CLASSIC'}] ✅ Gain! +${eur(net)}€ | Reset à x1`
    );
    return;
  }
  state.martingaleLossSum = finiteOrZero(state.martingaleLossSum) + booking.stake;
  const chip = finiteOrZero(state.chipValue);

  if (aggressive) {
    state.martingaleLevel = aggressiveLevel(state.martingaleLossSum, nextCoverageSum(state), chip);
    log.log(
      `[MARTINGALE ULTRA] ❌ Perte -${eur(booking.stake)}€ | Total pertes: ${eur(state.martingaleLossSum)}€ | Niveau: x${state.martingaleLevel}`
    );
    return;
  }

  const pick = inputs.nextPick && inputs.nextPick.length > 0 ? inputs.nextPick : null;
  if (inputs.readMonitors) {
    try {
      const readings = inputs.readMonitors();
      const signal = readings ? defensiveCheck(pick ? pick.length : 5, readings) : null;
      if (readings && signal) {
        state.martingaleLevel = 1;
        state.martingaleLossSum = 0;
        log.log(
          `[MARTINGALE DEFENSIVE] ⚠️ ${signal} → x1 (logLR=${readings.logLR.toFixed(2)}, LB90=${pct1(readings.lowerBound)}%, conf=${readings.confidence}%)`
        );
        return;
      }
    } catch (err) {
      log.error('[MARTINGALE DEFENSIVE] Error:', err);
    }
  }
  let c: number;
  if (pick) c = pick.length;
  else {
    c = 0;
    for (const m of state.methods) if (m.enabled) c += new Set(m.fixedNumbers ?? []).size;
  }
  const max = finiteOrZero(state.martingaleMax) || 4;
  const cap = classicCap(c, max);
  state.martingaleLevel = Math.max(1, Math.min(finiteOrZero(state.martingaleLevel) + 1, cap));
  log.log(
    `[MARTINGALE CLASSIC] ❌ Perte | Niveau: x${state.martingaleLevel}` +
      (cap < max ? ` (cap x${cap} pour ${c} nums)` : '')
  );
}

/** "Annuler": the level goes back to 1; the loss sum stays. */
export function resetStakeLevel(state: Pick<SessionFields, 'martingaleLevel'>): void {
  state.martingaleLevel = 1;
}

// ---------------------------------------------------------------- limits at placement

export interface PlacementLimits {
  consecutiveLosses: number;
  totalStakeCap: number;
}

/**
 * The multiplier bet placement clicks: halved (at least 1) after more than 10
 * consecutive losses, then lowered so that chip × multiplier × numbers stays
 * within `totalStakeCap` (one chip per number is the floor, so the total may
 * stay above the cap). The booking keeps the nominal stake.
 */
export function limitPlacedMultiplier(
  multiplier: number,
  chip: number,
  numberCount: number,
  limits: PlacementLimits,
  logger: Log = silent
): number {
  let m = multiplier;
  if (finiteOrZero(limits.consecutiveLosses) > 10) {
    const halved = Math.max(1, Math.floor(m / 2));
    logger.log(`[LIMITE] 🛡️ SÉCURITÉ 10+ PERTES: Mise divisée par 2 (${m}x → ${halved}x)`);
    m = halved;
  }
  const totalCents = toCents(chip * m * numberCount);
  const capCents = toCents(finiteOrZero(limits.totalStakeCap));
  if (capCents > 0 && totalCents > capCents) {
    const reduced = Math.max(1, Math.floor((m * capCents) / totalCents));
    const newTotal = fromCents(toCents(chip * reduced * numberCount));
    logger.log(
      `[LIMITE] Mise totale réduite pour respecter le plafond de ${eur(limits.totalStakeCap)}€`
    );
    logger.log(`[LIMITE] Multiplicateur: ${m}x → ${reduced}x | Total: ${eur(newTotal)}€`);
    m = reduced;
  }
  return m;
}

/**
 * The same limits for chip counts that differ from number to number (two
 * methods covering one number, Suiveuse Pro's own counts): after more than 10
 * consecutive losses every count is halved, then, when the total exceeds
 * `totalStakeCap`, every count is scaled down by the same factor; one chip per
 * number is the floor. Equal counts give what `limitPlacedMultiplier` gives.
 */
export function limitPlacedChips(
  counts: ReadonlyMap<number, number>,
  chip: number,
  limits: PlacementLimits,
  logger: Log = silent
): Map<number, number> {
  const out = new Map(counts);
  const total = () => {
    let cents = 0;
    for (const k of out.values()) cents += toCents(chip * k);
    return cents;
  };
  if (finiteOrZero(limits.consecutiveLosses) > 10) {
    const before = total();
    for (const [n, k] of out) out.set(n, Math.max(1, Math.floor(k / 2)));
    logger.log(
      `[LIMITE] 🛡️ SÉCURITÉ 10+ PERTES: Mise divisée par 2 (${eur(fromCents(before))}€ → ${eur(fromCents(total()))}€)`
    );
  }
  const totalCents = total();
  const capCents = toCents(finiteOrZero(limits.totalStakeCap));
  if (capCents > 0 && totalCents > capCents) {
    for (const [n, k] of out) out.set(n, Math.max(1, Math.floor((k * capCents) / totalCents)));
    logger.log(
      `[LIMITE] Mise totale réduite pour respecter le plafond de ${eur(limits.totalStakeCap)}€`
    );
    logger.log(
      `[LIMITE] Jetons par numéro réduits | Total: ${eur(fromCents(totalCents))}€ → ${eur(fromCents(total()))}€`
    );
  }
  return out;
}

/**
 * What "Miser" would place now with the limits (chip of the selected value,
 * no substitute), in euros; equal to `stakePerSpin` when no limit lowers it.
 */
export function placedStakePreview(s: StakeState & PlacementLimits): number {
  if (s.paused) return 0;
  const counts = new Map<number, number>();
  chipsPerNumber(s).forEach((k, n) => {
    if (k > 0) counts.set(n, k);
  });
  if (counts.size === 0) return 0;
  const c = finiteOrZero(s.chipValue);
  let cents = 0;
  for (const k of limitPlacedChips(counts, c, s).values()) cents += toCents(c * k);
  return fromCents(cents);
}

// ---------------------------------------------------------------- suggestion

export interface RecoverySuggestion {
  /** Suggested multiplier, 1 to 100. */
  multiplier: number;
  /** Covered numbers. */
  coverage: number;
  chipValue: number;
  /** chip × coverage × multiplier, euros. */
  amount: number;
}

/**
 * Advice of the "Analyse" panel: the multiplier that would win back the
 * session's losses plus 10 % on one hit, weighted by the coverage quality and
 * a long gap. It never changes the level.
 */
export function suggestRecoveryMultiplier(
  losses: number,
  coverageQuality: number,
  currentGap: number,
  table: { coverage: number; basePayout: number; chipValue: number }
): RecoverySuggestion {
  const k = table.coverage;
  const chip = finiteOrZero(table.chipValue);
  let r = 1;
  if (losses > 0 && k > 0 && table.basePayout - k > 0 && chip > 0) {
    r = Math.ceil((losses * 1.1) / ((table.basePayout - k) * chip));
  }
  const quality = coverageQuality >= 0.8 ? 1.2 : coverageQuality >= 0.6 ? 1 : 0.8;
  const gap = currentGap > 37 * 1.5 ? 1.3 : 1;
  const multiplier = Math.min(100, Math.max(1, Math.round(r * quality * gap)));
  return {
    multiplier,
    coverage: k,
    chipValue: chip,
    amount: fromCents(toCents(chip * k * multiplier))
  };
}
