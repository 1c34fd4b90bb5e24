// The betting methods and the local trackers plugged into the live session:
// the built-in catalogue, the trackers at step 5 of the spin flow, the method
// counters at booking, the Suiveuse Pro list after booking, the chip update
// once a stored state has been applied, and the operations the screens call.
import type { SessionEnv } from '../../session/env';
import type { Session } from '../../session/session';
import type { MethodRecord } from '../../session/types';
import { builtInCatalogue } from './catalogue';
import {
  addTrackedNumber,
  clearTrackedNumbers,
  findSuiveusePro,
  mergeRemoteMethods,
  methodStats,
  resetMethodCounters,
  removeTrackedNumber,
  suggestFollowNumber,
  toggleMethod,
  trackSpinAfterBooking,
  updateSuiveuseChips,
  type MethodStats,
  type RemoteMethodEntry
} from './methods';
import {
  createLocalTrackers,
  importHistoryIntoTables,
  localConvergence,
  resetSignatureTracker,
  restoreSequenceCopy,
  sequenceCopy,
  updateLocalTrackers,
  type ConvergenceEntry,
  type SequenceTable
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
 * Plugs the betting methods and the local trackers into the session. The
 * method counters are not booked here: the staking module's `bookSpin` calls
 * `updateMethodCounters` for each method of the snapshot in its own pass.
 */
export function installMethods(session: Session, env: SessionEnv): MethodOperations {
  const { logger } = env;
  // The local trackers' place in the session state.
  session.provideState(createLocalTrackers());
  const state = session.state;
  if (state.methods.length === 0) {
    state.methods = builtInCatalogue();
    session.commit();
  }

  // The sequence table is copied for undo by sharing its rows (see `sequenceCopy`).
  session.keepForUndo('sequenceTable', {
    stateKeys: ['sequenceTable'],
    take: () => sequenceCopy(state.sequenceTable),
    restore: (saved) => restoreSequenceCopy(state.sequenceTable, saved as SequenceTable)
  });

  // Step 5: the local trackers, after the spin was recorded.
  session.useStage('methods', 'localTrackers', (_, s) => updateLocalTrackers(s, s.history, logger));
  // Step 8.7: the Suiveuse Pro list grows by the spin unless one of its numbers won.
  session.useStage('methods', 'suiveuseProTracking', (ctx, s) =>
    trackSpinAfterBooking(s, ctx.spin, ctx.booking.suiveuseProWon, logger)
  );
  // A new session or a counter reset: the counters start over; a new session also
  // forgets the dealer's signature.
  session.useLifecycleStage('methods', 'resetMethods', (ctx, s) => {
    const newSession = ctx.kind === 'newSession';
    if (newSession) resetSignatureTracker(s.signatureTracker, logger);
    resetMethodCounters(s, newSession);
  });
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
