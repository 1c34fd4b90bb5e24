// The betting methods and the local trackers plugged into the live session:
// the built-in catalogue, the trackers at step 5 of the spin flow, the method
// counters at booking, the Suiveuse Pro list after booking, the chip update
// once a stored state has been applied, and the operations the screens call.
import type { SessionEnv } from '../session/env';
import type { SessionState, SpinContext } from '../session/flow';
import type { Session } from '../session/session';
import type { MethodRecord } from '../session/types';
import { builtInCatalogue } from './catalogue';
import {
  addTrackedNumber,
  clearTrackedNumbers,
  findSuiveusePro,
  mergeRemoteMethods,
  methodStats,
  removeTrackedNumber,
  suggestFollowNumber,
  toggleMethod,
  trackSpinAfterBooking,
  updateSnapshotCounters,
  updateSuiveuseChips,
  type MethodStats,
  type RemoteMethodEntry
} from './methods';
import {
  importHistoryIntoTables,
  localConvergence,
  resetSignatureTracker,
  updateLocalTrackers,
  type ConvergenceEntry
} from './trackers';

/** Delay of the Suiveuse Pro chip update after a stored state was applied. */
export const CHIPS_ON_LOAD_DELAY_MS = 50;

/** What the screens call on the betting methods and the trackers. */
export interface MethodOperations {
  toggleMethod(index: number): void;
  /** The number the Suiveuse Pro panel offers ("+💤"); draws from the session's random source below 5 spins. */
  suggestFollowNumber(): number;
  addTrackedNumber(n: number): void;
  removeTrackedNumber(n: number): void;
  clearTrackedNumbers(): void;
  updateSuiveuseChips(): void;
  methodStats(method: MethodRecord): MethodStats;
  /** "Importer n spins dans Markov": rebuilds the tables from the history; returns the transitions. */
  importHistoryIntoTables(): number;
  resetSignatureTracker(): void;
  localConvergence(): ConvergenceEntry[];
  /** The remote catalogue as delivered by the synchronisation. */
  mergeRemoteMethods(entries: readonly RemoteMethodEntry[]): void;
}

/**
 * Counters only, at the booking stage: each method of the pre-spin snapshot
 * updates its hits, misses and gap, and the spin's won flags are set. The
 * staking module's `bookSpin` replaces this handler; it calls
 * `updateMethodCounters` for each snapshot entry in its own booking pass.
 */
export function bookSpinCountersOnly(
  ctx: SpinContext,
  s: SessionState,
  logger: SessionEnv['logger']
): void {
  const r = updateSnapshotCounters(ctx.snapshot, ctx.spin, s, logger);
  ctx.booking.won = r.hit;
  ctx.booking.suiveuseProWon = r.suiveuseProWon;
}

export interface InstallMethodsOptions {
  /**
   * Install `bookSpinCountersOnly` at the booking stage. Turn off when another
   * module books the spin and calls `updateMethodCounters` itself.
   */
  countersAtBooking?: boolean;
}

export function installMethods(
  session: Session,
  env: SessionEnv,
  options: InstallMethodsOptions = {}
): MethodOperations {
  const { logger } = env;
  const state = session.state;
  if (state.methods.length === 0) {
    state.methods = builtInCatalogue();
    session.commit();
  }

  // Step 5: the local trackers, after the spin was recorded.
  session.useStage('localTrackers', (_, s) => updateLocalTrackers(s, s.history, logger));
  // Step 8.1: method counters while the spin is booked.
  if (options.countersAtBooking !== false)
    session.useStage('bookSpin', (ctx, s) => bookSpinCountersOnly(ctx, s, logger));
  // Step 8.7: the Suiveuse Pro list grows by the spin unless one of its numbers won.
  session.useStage('suiveuseProTracking', (ctx, s) =>
    trackSpinAfterBooking(s, ctx.spin, ctx.booking.suiveuseProWon, logger)
  );
  // Once after a stored state: the chips catch up with the tours spent away.
  session.onStateLoaded(() => {
    const pro = findSuiveusePro(state.methods);
    if (!pro?.enabled || state.trackedNumbers.length === 0) return;
    logger.log(
      '[Init] Updating Suiveuse chips on load, tour:',
      state.tour,
      'tracked:',
      state.trackedNumbers.length
    );
    env.timers.setTimeout(
      () => session.update((s) => void updateSuiveuseChips(s, logger)),
      CHIPS_ON_LOAD_DELAY_MS
    );
  });

  return {
    toggleMethod: (index) => session.update((s) => toggleMethod(s, index)),
    suggestFollowNumber: () => suggestFollowNumber(state, env.random, logger),
    addTrackedNumber: (n) => session.update((s) => void addTrackedNumber(s, n, logger)),
    removeTrackedNumber: (n) => session.update((s) => void removeTrackedNumber(s, n, logger)),
    clearTrackedNumbers: () => session.update((s) => clearTrackedNumbers(s)),
    updateSuiveuseChips: () => session.update((s) => void updateSuiveuseChips(s, logger)),
    methodStats: (method) => methodStats(method, state),
    importHistoryIntoTables() {
      let count = 0;
      session.update((s) => (count = importHistoryIntoTables(s, s.history, logger)));
      return count;
    },
    resetSignatureTracker: () =>
      session.update((s) => resetSignatureTracker(s.signatureTracker, logger)),
    localConvergence: () => localConvergence(state, state.history),
    mergeRemoteMethods(entries) {
      const r = mergeRemoteMethods(state.methods, entries, logger);
      if (!r.changed) return;
      session.update((s) => {
        s.methods = r.methods;
        s.methodsRevision += 1;
      });
    }
  };
}
