// Plugs the bankroll into the live session's per-spin flow and gives the
// screens their operations.
import type { SessionEnv } from '../session/env';
import type { SessionState, SnapshotEntry } from '../session/flow';
import type { Session } from '../session/session';
import {
  applySpinNet,
  bookAtPlaced,
  bookSpin,
  checkSessionMaxLoss,
  checkStopLimits,
  logBookedSpin,
  resetSessionMoney,
  type StopReason
} from './money';
import {
  autoPauseAfterLosses,
  pauseAndObserve,
  recordObservedSpin,
  resetLossCounters,
  resumeFromObservation,
  updateLossAlert
} from './observation';
import {
  advanceStakeLevel,
  preBetDefensiveReset,
  resetStakeLevel,
  type MonitorReadings
} from './stake';
import { defaultStakingState, readSetting, type StakingSettingName } from './state';

export interface StakingOptions {
  /** Counters of one snapshot entry (hits, misses, gap), run in the booking pass. */
  counters?: (entry: SnapshotEntry, spin: number, state: SessionState) => unknown;
  /** Monitors read by the classic defensive check; without it the check never fires. */
  readMonitors?: (state: SessionState) => MonitorReadings | null;
  /** Hands a spin's net over as a profit-and-loss entry, once the handler has returned. */
  pnlSink?: (net: number) => unknown;
  /** A stop (gain or loss) ended the session; called once the handler has returned. */
  onStop?: (reason: StopReason, state: SessionState) => unknown;
}

export interface StakingControls {
  /** "Pause" / "Reprendre": flips `paused` only (no observation, level untouched). */
  togglePause(): void;
  /** "Annuler": level back to 1. */
  resetStakeLevel(): void;
  /** Pause button of the loss-alert banner, "Activer Mode Observation". */
  pauseAndObserve(): void;
  /** "▶️ Quitter Mode Observation". */
  resumeFromObservation(): void;
  /** Dismiss button of the loss-alert banner. */
  dismissLossAlert(): void;
  /** "Reset Compteurs". */
  resetLossCounters(): void;
  /** A loss-management setting typed or slid; a value that does not read as a number is ignored. */
  setSetting(name: StakingSettingName, value: unknown): boolean;
  setAutoPause(on: boolean): void;
  setSessionMaxLoss(on: boolean): void;
}

export function installStaking(
  session: Session,
  env: Pick<SessionEnv, 'logger'>,
  options: StakingOptions = {}
): StakingControls {
  const { logger } = env;
  // The bankroll's in-memory state and settings, from their defaults.
  session.provideState(defaultStakingState());
  let lossesBefore = 0;

  // Step 7: the SPRT gate found the SNIPER's new pick undecided; the defensive check may
  // reset the level for the next stake (this spin keeps its booking level).
  session.useStage('staking', 'defensiveCheck', (ctx, s) => {
    const gate = ctx.sniper.gate;
    if (!gate) return;
    const signal = preBetDefensiveReset(
      s,
      ctx.sniper.numbers ?? [],
      () => ({
        observations: gate.observations,
        decision: gate.decision,
        logLR: gate.logLR,
        lowerBound: gate.lowerBound90,
        confidence: gate.confidence
      }),
      logger
    );
    if (signal) gate.defensive = signal;
  });

  session.useStage('staking', 'observeSpin', (ctx, s) => {
    s.placedBet = null;
    recordObservedSpin(s, ctx.spin, s.coveredNumbers);
  });

  session.useStage('staking', 'bookSpin', (ctx, s) => {
    lossesBefore = s.consecutiveLosses;
    // Chips "Miser" put on the layout since the previous spin are this spin's bet.
    const placed = s.placedBet && s.placedBet.tour === s.tour - 1 ? s.placedBet : null;
    s.placedBet = null;
    const stakesBefore = ctx.snapshot.map((e) => e.method.stakeSpent);
    const counters = options.counters;
    ctx.booking = bookSpin(s, ctx.spin, ctx.snapshot, ctx.bookingLevel, {
      chipValue: s.chipValue,
      payout: s.effectivePayout,
      previousSpin: ctx.previousSpin,
      counters: counters ? (entry, spin) => void counters(entry, spin, s) : undefined,
      logger
    });
    if (placed)
      ctx.booking = bookAtPlaced(
        s,
        ctx.booking,
        ctx.snapshot,
        stakesBefore,
        placed,
        ctx.spin,
        s.effectivePayout,
        logger
      );
  });

  session.useStage('staking', 'advanceStakeLevel', (ctx, s) => {
    const read = options.readMonitors;
    advanceStakeLevel(s, ctx.booking, {
      nextPick: ctx.sniper.numbers,
      readMonitors: read ? () => read(s) : null,
      logger
    });
  });

  session.useStage('staking', 'applySpinNet', (ctx, s) => {
    logBookedSpin(ctx.booking, ctx.spin, s.capitalCurrent, logger);
    applySpinNet(s, ctx.booking.net, { autoSniper: s.autoSniper, logger });
  });

  session.useStage('staking', 'checkStopLimits', (ctx, s) => {
    const reason = checkStopLimits(s, logger) ?? checkSessionMaxLoss(s, logger);
    const onStop = options.onStop;
    if (reason && onStop) ctx.defer(() => onStop(reason, s));
  });

  session.useStage('staking', 'queuePnlEntry', (ctx) => {
    const sink = options.pnlSink;
    const net = ctx.booking.net;
    if (!sink || net === 0) return;
    const report = (err: unknown) =>
      logger.error('[FIREBASE] Erreur PNL (ignorée, calcul local continue):', err);
    ctx.defer(() => {
      try {
        const r = sink(net) as PromiseLike<unknown> | undefined;
        if (r && typeof r.then === 'function') Promise.resolve(r).catch(report);
      } catch (err) {
        report(err);
      }
    });
  });

  // After the monitors moved the consecutive counters (and the Suiveuse Pro list, which
  // neither rule reads): the loss-alert banner, then the automatic pause.
  session.useStage('staking', 'lossRules', (ctx, s) => {
    if (!ctx.live) return;
    updateLossAlert(s, lossesBefore, logger);
    autoPauseAfterLosses(s, logger);
  });

  // A new session or a counter reset: money, stake level and streaks start over (a new
  // session also starts the capital over; a counter reset keeps it).
  session.useLifecycleStage('staking', 'resetMoney', (ctx, s) =>
    resetSessionMoney(s, ctx.kind === 'newSession')
  );

  const update = (fn: (s: SessionState) => void) => session.update(fn);
  return {
    togglePause: () => update((s) => void (s.paused = !s.paused)),
    resetStakeLevel: () => update((s) => resetStakeLevel(s)),
    pauseAndObserve: () => update((s) => pauseAndObserve(s, logger)),
    resumeFromObservation: () => update((s) => resumeFromObservation(s, logger)),
    dismissLossAlert: () => update((s) => void (s.lossAlert = false)),
    resetLossCounters: () => update((s) => resetLossCounters(s)),
    setSetting(name, value) {
      const v = readSetting(name, value);
      if (v === null) return false;
      update((s) => void (s[name] = v));
      return true;
    },
    setAutoPause: (on) => update((s) => void (s.autoPauseEnabled = on)),
    setSessionMaxLoss: (on) => update((s) => void (s.sessionMaxLossEnabled = on))
  };
}
