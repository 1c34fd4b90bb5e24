// Capital accounting: booking a spin against the bets that were on the table
// before it, moving the capital, and the stop limits. Every sum of money is
// formed in whole cents so that nothing drifts over a long session.
import { formatMoney, fromCents, toCents } from '../format/money';
import type { Logger } from '../session/env';
import type { SnapshotEntry } from '../session/flow';
import type { HandlerState, MethodRecord, SessionFields } from '../session/types';
import type { StakingState } from './state';
import { finiteOrZero } from '$lib/guards';

export { toCents, fromCents };

type Log = Pick<Logger, 'log'>;
const silent: Log = { log() {} };

/** Euros with two decimals for the diagnostic lines ("1.30"). */
const eur = (x: number) => finiteOrZero(x).toFixed(2);
const signedEur = (x: number) => (x >= 0 ? `+${eur(x)}` : eur(x));

/** `totalReturn` minus what every method has staked, formed in cents ("P/L"). */
export function netProfit(s: Pick<SessionFields, 'methods' | 'totalReturn'>): number {
  let cents = toCents(finiteOrZero(s.totalReturn));
  for (const m of s.methods) cents -= toCents(finiteOrZero(m.stakeSpent));
  return fromCents(cents);
}

/** Chip count of a tracked number: a missing, zero or unreadable count stands for 1 chip. */
export function trackedChips(chips: unknown): number {
  const c = Number(chips);
  return Number.isFinite(c) && c > 0 ? c : 1;
}

export interface BookingResult {
  /** Total stake of the spin, euros. */
  stake: number;
  /** Total payout of the spin, euros (stakes returned included). */
  payout: number;
  /** Some method of the snapshot won. */
  won: boolean;
  /** A tracked Suiveuse Pro number won. */
  suiveuseProWon: boolean;
  /** payout − stake, exact in cents. */
  net: number;
}

export type BookingState = Pick<
  SessionFields,
  'trackedNumbers' | 'totalReturn' | 'bonusMultiplier' | 'playRepetition'
>;

export interface BookingInputs {
  /** Chip value in force when the spin was entered. */
  chipValue: number;
  /** Payout of one chip on a winning number, stake included, bonus applied. */
  payout: number;
  /** `lastSpun` before this spin (for the repetition note of the log line). */
  previousSpin: number | null;
  /**
   * Per-method counters (hits, misses, gap), called for every snapshot entry
   * right after its money is booked. A winning Suiveuse Pro number may leave
   * the tracked list there, so its chips are read before.
   */
  counters?: (entry: SnapshotEntry, spin: number) => void;
  logger?: Log;
}

function addStakeSpent(method: MethodRecord, cents: number): void {
  method.stakeSpent = fromCents(toCents(finiteOrZero(method.stakeSpent)) + cents);
}

/**
 * Books spin `spin` against the pre-spin snapshot at stake level `level`: each
 * method's stake goes into its `stakeSpent`, each winning method is paid once
 * (one number wins whatever the coverage size), the spin's payout goes into
 * `totalReturn` and any win sets `bonusMultiplier` back to 1.
 */
export function bookSpin(
  state: BookingState,
  spin: number,
  snapshot: readonly SnapshotEntry[],
  level: number,
  inputs: BookingInputs
): BookingResult {
  const log = inputs.logger ?? silent;
  const c = finiteOrZero(inputs.chipValue);
  const P = finiteOrZero(inputs.payout);
  const m = finiteOrZero(level);
  let stakeCents = 0;
  let payoutCents = 0;
  let won = false;
  let suiveuseProWon = false;

  for (const entry of snapshot) {
    const method = entry.method;
    if (method.kind === 'suiveusePro') {
      let methodStake = 0;
      let chipsOnSpin = 0;
      for (const t of state.trackedNumbers) {
        const chips = trackedChips(t.chips);
        methodStake += toCents(chips * c);
        if (t.n === spin) chipsOnSpin = chips;
      }
      stakeCents += methodStake;
      addStakeSpent(method, methodStake);
      if (chipsOnSpin > 0) {
        const pay = toCents(P * c * chipsOnSpin);
        payoutCents += pay;
        won = true;
        suiveuseProWon = true;
        state.bonusMultiplier = 1;
        log.log(
          `[MONEY] Gain Suiveuse Pro détecté : +${eur(fromCents(pay))}€ | Net: ${signedEur(fromCents(pay - methodStake))}€ | Mise: ${eur(fromCents(methodStake))}€`
        );
      }
    } else if (entry.full.length > 0) {
      const methodStake = toCents(entry.full.length * c * m);
      stakeCents += methodStake;
      addStakeSpent(method, methodStake);
      if (entry.full.includes(spin)) {
        const pay = toCents(P * c * m);
        payoutCents += pay;
        won = true;
        state.bonusMultiplier = 1;
        const repeat =
          state.playRepetition && inputs.previousSpin !== null && spin === inputs.previousSpin
            ? ' [RÉPÉTITION x36]'
            : '';
        log.log(
          `[MONEY] Gain réel détecté${repeat} ${method.name}: +${eur(fromCents(pay))}€ | Net: ${signedEur(fromCents(pay - methodStake))}€ | Mise: ${eur(fromCents(methodStake))}€ | x${m}`
        );
      }
    }
    inputs.counters?.(entry, spin);
  }

  state.totalReturn = fromCents(toCents(finiteOrZero(state.totalReturn)) + payoutCents);
  return {
    stake: fromCents(stakeCents),
    payout: fromCents(payoutCents),
    won,
    suiveuseProWon,
    net: fromCents(payoutCents - stakeCents)
  };
}

/** What "Miser" put on the layout for the spin being booked: cents on each number. */
export interface PlacedStakes {
  cents: Readonly<Record<number, number>>;
}

/**
 * A spin whose chips a limit lowered (or that "Miser" placed in part) is
 * booked at what was placed: the spin's stake becomes the placed total, its
 * payout what the table pays on the placed chips of the number that fell.
 * The stake's difference is shared among the methods booked on the spin in
 * proportion to their stakes (whole cents), the payout's goes into
 * `totalReturn`. `stakesBefore` are the methods' `stakeSpent` before the
 * booking, entry by entry. Returns the booking as it now stands.
 */
export function bookAtPlaced(
  state: Pick<SessionFields, 'totalReturn'>,
  booking: BookingResult,
  snapshot: readonly SnapshotEntry[],
  stakesBefore: readonly number[],
  placed: PlacedStakes,
  spin: number,
  payout: number,
  logger: Log = silent
): BookingResult {
  const placedStake = Object.values(placed.cents).reduce((a, c) => a + finiteOrZero(c), 0);
  const placedPayout = toCents(fromCents(finiteOrZero(placed.cents[spin])) * finiteOrZero(payout));
  const bookedStake = toCents(booking.stake);
  const bookedPayout = toCents(booking.payout);
  if (placedStake === bookedStake && placedPayout === bookedPayout) return booking;
  const weights = snapshot.map(
    (e, i) => toCents(finiteOrZero(e.method.stakeSpent)) - toCents(finiteOrZero(stakesBefore[i]))
  );
  const total = weights.reduce((a, w) => a + w, 0);
  if (!(total > 0)) return booking;
  // Largest remainder: the shares add up to the difference exactly.
  const diff = placedStake - bookedStake;
  const exact = weights.map((w) => (diff * w) / total);
  const shares = exact.map(Math.floor);
  let left = diff - shares.reduce((a, x) => a + x, 0);
  const order = exact.map((x, i) => [x - shares[i], i] as const).sort((a, b) => b[0] - a[0]);
  for (const [, i] of order) {
    if (left <= 0) break;
    shares[i] += 1;
    left -= 1;
  }
  snapshot.forEach((e, i) => {
    if (shares[i] !== 0) addStakeSpent(e.method, shares[i]);
  });
  state.totalReturn = fromCents(
    toCents(finiteOrZero(state.totalReturn)) + placedPayout - bookedPayout
  );
  logger.log(
    `[MISE PLACÉE] Spin compté à la mise placée: ${eur(fromCents(placedStake))}€ (nominal ${eur(booking.stake)}€), retour ${eur(fromCents(placedPayout))}€`
  );
  return {
    ...booking,
    stake: fromCents(placedStake),
    payout: fromCents(placedPayout),
    net: fromCents(placedPayout - placedStake)
  };
}

/** The line that says how the spin was booked (nothing for a spin that staked nothing). */
export function logBookedSpin(
  result: Pick<BookingResult, 'stake' | 'won'>,
  spin: number,
  capitalBefore: number,
  logger: Log = silent
): void {
  if (!(result.stake > 0)) return;
  if (result.won) {
    logger.log(
      `[FIX v35.0] ✅ GAIN RÉEL COMPTABILISÉ: numéro ${spin} | Capital avant: ${eur(capitalBefore)}€`
    );
  } else {
    logger.log(
      `[FIX v35.0] ❌ PERTE RÉELLE COMPTABILISÉE: -${eur(result.stake)}€ | numéro ${spin} | Capital avant: ${eur(capitalBefore)}€`
    );
  }
}

export type CapitalState = Pick<
  SessionFields,
  'capitalCurrent' | 'currentSessionProfit' | 'capitalMax' | 'capitalMin'
>;

const roundCents = (x: number) => Math.round(x * 100) / 100;

/** Moves the capital and the session profit by the spin's net; the high and low marks follow. */
export function applySpinNet(
  state: CapitalState,
  net: number,
  options: { autoSniper?: boolean; logger?: Log } = {}
): void {
  const log = options.logger ?? silent;
  const before = finiteOrZero(state.capitalCurrent);
  const n = finiteOrZero(net);
  state.capitalCurrent = roundCents(before + n);
  state.currentSessionProfit = roundCents(finiteOrZero(state.currentSessionProfit) + n);
  state.capitalMax = fromCents(
    Math.max(toCents(finiteOrZero(state.capitalMax)), toCents(state.capitalCurrent))
  );
  state.capitalMin = fromCents(
    Math.min(toCents(finiteOrZero(state.capitalMin)), toCents(state.capitalCurrent))
  );
  if (n < 0) {
    log.log(
      `[FIX v35.0] 💸 Capital après perte: ${eur(state.capitalCurrent)}€ (avant: ${eur(before)}€)`
    );
  }
  if (options.autoSniper) {
    log.log(
      `[AUTO-SNIPER] 💰 MISE À JOUR TEMPS RÉEL: Capital = ${eur(state.capitalCurrent)}€ | Spin: ${signedEur(n)}€ | Session: ${signedEur(state.currentSessionProfit)}€`
    );
  }
  log.log(
    `[COMPTA] Capital: ${eur(state.capitalCurrent)}€ | Net Spin: ${signedEur(n)}€ | Session: ${signedEur(state.currentSessionProfit)}€`
  );
}

/**
 * A stop threshold as a number, or null when it does not read as one (that
 * stop is then off). A number field passes as it is; text goes through
 * `Number()` ("2.3" acts as 2.3), but blank text is no threshold: an emptied
 * field must not turn into a stop at 0.
 */
export function readThreshold(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const x = Number(value);
  return Number.isFinite(x) ? x : null;
}

export type StopReason = 'stop-gain' | 'stop-loss';

export type StopState = Pick<
  SessionFields,
  'methods' | 'totalReturn' | 'stopGain' | 'stopLoss' | 'paused' | 'martingaleLevel'
> &
  Pick<StakingState, 'martingaleLossSum'>;

/** Ends the session's betting: paused, level 1, loss sum 0. */
export function stopSession(
  state: Omit<StopState, 'methods' | 'totalReturn' | 'stopGain' | 'stopLoss'>
): void {
  state.paused = true;
  state.martingaleLevel = 1;
  state.martingaleLossSum = 0;
}

/** The stop threshold `netProfit` has reached (equality included, stop-gain first), if any. */
export function reachedStop(
  state: Pick<SessionFields, 'methods' | 'totalReturn' | 'stopGain' | 'stopLoss'>
): StopReason | null {
  const profit = netProfit(state);
  const gain = readThreshold(state.stopGain);
  const loss = readThreshold(state.stopLoss);
  if (gain !== null && profit >= gain) return 'stop-gain';
  if (loss !== null && profit <= loss) return 'stop-loss';
  return null;
}

/**
 * Tests `netProfit` against the stop thresholds (equality included, stop-gain
 * first) and stops the session when one is reached. Returns the reason, or
 * null when the session goes on.
 */
export function checkStopLimits(state: StopState, logger: Log = silent): StopReason | null {
  const profit = netProfit(state);
  const reason = reachedStop(state);
  if (reason === null) return null;
  stopSession(state);
  logger.log(
    `[STOP] ${reason === 'stop-gain' ? '🎯 Stop gain' : '🛑 Stop loss'} atteint: P/L ${signedEur(profit)}€ - session en pause`
  );
  return reason;
}

/**
 * "Perte session max (€)", when switched on: a live session whose
 * `currentSessionProfit` is at or below the limit stops as on the stop-loss.
 */
export function checkSessionMaxLoss(
  state: Omit<StopState, 'methods' | 'totalReturn' | 'stopGain' | 'stopLoss'> &
    Pick<SessionFields, 'currentSessionProfit'> &
    Pick<StakingState, 'sessionMaxLossEnabled' | 'sessionMaxLoss'>,
  logger: Log = silent
): StopReason | null {
  if (!state.sessionMaxLossEnabled || state.paused) return null;
  const limit = readThreshold(state.sessionMaxLoss);
  if (limit === null || !(finiteOrZero(state.currentSessionProfit) <= limit)) return null;
  stopSession(state);
  logger.log(
    `[LIMITE] 🛑 Perte session max atteinte: ${signedEur(state.currentSessionProfit)}€ ≤ ${eur(limit)}€ - session arrêtée (stop-loss)`
  );
  return 'stop-loss';
}

export interface AlertRow {
  type: 'warning' | 'danger';
  /** Method name, or "Capital". */
  method: string;
  message: string;
}

/** The capital row of the alert list: close to the stop-loss. */
export function capitalAlert(
  state: Pick<SessionFields, 'methods' | 'totalReturn' | 'stopLoss'>
): AlertRow | null {
  const loss = readThreshold(state.stopLoss);
  if (loss === null) return null;
  const profit = netProfit(state);
  if (!(profit <= loss * 0.8)) return null;
  return {
    type: 'danger',
    method: 'Capital',
    message: `Proche du stop loss! (${formatMoney(profit)}€)`
  };
}

/**
 * Money, stake level and streaks back to their start: a new session (which
 * also starts the capital over from `capitalOrigin`) or a counter reset
 * (which keeps the capital where it stands).
 */
export function resetSessionMoney(
  s: Pick<
    SessionFields,
    | 'totalReturn'
    | 'paused'
    | 'martingaleLevel'
    | 'currentSessionProfit'
    | 'lastCapital'
    | 'lastReturn'
    | 'lastBet'
    | 'bonusMultiplier'
    | 'capitalOrigin'
    | 'capitalCurrent'
    | 'capitalMax'
    | 'capitalMin'
  > &
    Pick<StakingState, 'martingaleLossSum'> &
    Pick<HandlerState, 'consecutiveLosses' | 'consecutiveWins'>,
  newSession: boolean
): void {
  s.totalReturn = 0;
  s.paused = false;
  s.martingaleLevel = 1;
  s.martingaleLossSum = 0;
  s.currentSessionProfit = 0;
  s.lastReturn = 0;
  s.lastBet = 0;
  s.consecutiveLosses = 0;
  s.consecutiveWins = 0;
  if (newSession) {
    s.bonusMultiplier = 1;
    s.capitalCurrent = s.capitalOrigin;
    s.capitalMax = s.capitalOrigin;
    s.capitalMin = s.capitalOrigin;
  }
  s.lastCapital = s.capitalCurrent;
}
