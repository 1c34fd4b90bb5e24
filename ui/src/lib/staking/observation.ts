// Observation mode (a paused session that keeps watching spins without
// staking) and the loss-management rules that act on the consecutive losses:
// the loss-alert banner and the automatic pause.
import type { Logger } from '../session/env';
import type { HandlerState, SessionFields } from '../session/types';
import type { StakingState } from './state';

type Log = Pick<Logger, 'log'>;
const silent: Log = { log() {} };

type ObservationState = Pick<
  StakingState,
  'observationMode' | 'observedSpins' | 'observedHits' | 'observationSpins'
>;

export function enterObservationMode(state: ObservationState, logger: Log = silent): void {
  state.observationMode = true;
  state.observedSpins = [];
  state.observedHits = 0;
  logger.log('[Quillet] Mode observation activé - observez sans miser');
}

/** Pause button of the loss-alert banner and "Activer Mode Observation": pause, then observe. */
export function pauseAndObserve(
  state: ObservationState & Pick<SessionFields, 'paused'>,
  logger: Log = silent
): void {
  state.paused = true;
  enterObservationMode(state, logger);
}

/**
 * A spin seen while observing: it joins the window (newest first) and counts
 * as a hit when `covered` holds it; past `observationSpins` the oldest spin
 * leaves, taking its hit with it when `covered` holds it now (never below 0).
 */
export function recordObservedSpin(
  state: ObservationState,
  spin: number,
  covered: readonly number[]
): void {
  if (!state.observationMode) return;
  const size = Math.max(1, Math.round(state.observationSpins) || 10);
  state.observedSpins = [spin, ...state.observedSpins];
  if (covered.includes(spin)) state.observedHits += 1;
  while (state.observedSpins.length > size) {
    const dropped = state.observedSpins[state.observedSpins.length - 1];
    state.observedSpins = state.observedSpins.slice(0, -1);
    if (covered.includes(dropped)) state.observedHits = Math.max(0, state.observedHits - 1);
  }
}

export type ObservationQuality = 'inactive' | 'waiting' | 'good' | 'neutral' | 'bad';

/** How the covered numbers did while observing, against the random rate. */
export function observationQuality(
  state: Pick<StakingState, 'observationMode' | 'observedSpins' | 'observedHits'>,
  coveredCount: number
): ObservationQuality {
  if (!state.observationMode) return 'inactive';
  const n = state.observedSpins.length;
  if (n < 5) return 'waiting';
  const h = state.observedHits / n;
  const r = coveredCount / 37;
  if (h >= 0.8 * r) return 'good';
  if (h >= 0.5 * r) return 'neutral';
  return 'bad';
}

export type ResumeState = ObservationState &
  Pick<
    SessionFields,
    'paused' | 'martingaleLevel' | 'lastCapital' | 'lastReturn' | 'lastBet' | 'capitalCurrent'
  > &
  Pick<HandlerState, 'consecutiveLosses'> &
  Pick<StakingState, 'martingaleLossSum' | 'lossAlert'>;

/** "▶️ Quitter Mode Observation": back to live betting from a clean stake. */
export function resumeFromObservation(state: ResumeState, logger: Log = silent): void {
  state.observationMode = false;
  state.observedSpins = [];
  state.observedHits = 0;
  state.consecutiveLosses = 0;
  state.martingaleLevel = 1;
  state.martingaleLossSum = 0;
  state.lossAlert = false;
  state.paused = false;
  state.lastCapital = state.capitalCurrent;
  state.lastReturn = 0;
  state.lastBet = 0;
  logger.log(`[SYNC] 🔄 Synchronisation post-pause: lastCapital=${state.lastCapital}`);
  logger.log('[Quillet] Mode observation désactivé - reprise des mises');
}

/** "Reset Compteurs" of the loss-management panel. */
export function resetLossCounters(
  state: Pick<HandlerState, 'consecutiveLosses' | 'consecutiveWins'> &
    Pick<StakingState, 'lossAlert'>
): void {
  state.consecutiveLosses = 0;
  state.consecutiveWins = 0;
  state.lossAlert = false;
}

/**
 * After the monitors moved the consecutive counters: the banner is raised when
 * the losses reach "Alerte après pertes consécutives" (crossing it, so that a
 * dismissed banner stays down until the run is broken and reached again) and
 * lowered by a win.
 */
export function updateLossAlert(
  state: Pick<HandlerState, 'consecutiveLosses'> &
    Pick<StakingState, 'lossAlert' | 'lossAlertAfter'>,
  lossesBefore: number,
  logger: Log = silent
): void {
  const losses = state.consecutiveLosses;
  if (losses === 0) {
    state.lossAlert = false;
    return;
  }
  if (losses >= state.lossAlertAfter && lossesBefore < state.lossAlertAfter && !state.lossAlert) {
    state.lossAlert = true;
    logger.log(`[ALERTE] ⚠️ ${losses} pertes consécutives - pensez à faire une pause`);
  }
}

/**
 * "Pause auto après pertes", when switched on: a live session whose
 * consecutive losses are at or above the setting pauses and observes.
 * Returns whether it paused.
 */
export function autoPauseAfterLosses(
  state: ObservationState &
    Pick<SessionFields, 'paused'> &
    Pick<HandlerState, 'consecutiveLosses'> &
    Pick<StakingState, 'autoPauseEnabled' | 'autoPauseAfter'>,
  logger: Log = silent
): boolean {
  if (!state.autoPauseEnabled || state.paused) return false;
  if (!(state.consecutiveLosses >= state.autoPauseAfter)) return false;
  logger.log(
    `[LIMITE] ⏸️ Pause auto après ${state.consecutiveLosses} pertes consécutives (seuil ${state.autoPauseAfter})`
  );
  pauseAndObserve(state, logger);
  return true;
}
