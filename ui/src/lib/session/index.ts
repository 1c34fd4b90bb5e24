// Session console: the live session model, the per-spin flow and spin entry.
//
//   const session = createSession(browserEnv((cmd, args) => invoke(cmd, args)),
//                                 { fields: { methods: catalogue } });
//   $session                      Svelte store: the live SessionState, re-emitted after every change
//   session.state                 the same object (read-only for components)
//   session.revision              counter bumped after every change
//
// Operations:
//   session.onNumber(n)           enter a spin 0..36 (number table, racetrack, quick entry, simulation);
//                                 dropped while a spin is being processed
//   session.undoLastSpin()        withdraw the newest spin with what it changed (bin button;
//                                 the last 20 spins, from copies kept before each spin)
//   session.cycleHistoryLimit()   click on the history-limit button (30 → 50 → 100 → 30)
//   session.removeHistoryLimit()  double-click on it (up to 500 spins)
//   session.historyLimitLabel()   its label: the size, or "∞"; tooltip HISTORY_LIMIT_TOOLTIP
//   session.refreshNativeAnalysis() / session.refreshStatistics()   force the two refreshes
//   session.update(s => { s.chipIndex = 3 })   change fields in place, then re-derive and notify
//   session.useStage('staking', 'bookSpin', (ctx, state) => { ... })   plug a subsystem into the
//                                 per-spin flow at a stage it owns (see SPIN_STAGES for the order
//                                 and the owners; another owner's stage is refused)
//   session.startNewSession({ capitalOrigin, stopGain, stopLoss, chipIndex, keepHistory, ... })
//                                 "Valider & démarrer"; session.resetSessionCounters(): the history
//                                 bar's reset (the capital stays). Both run LIFECYCLE_STAGES
//                                 (./lifecycle), where the subsystems plug in their resets with
//                                 session.useLifecycleStage('staking', 'resetMoney', (ctx, state) => ...)
//   session.provideState(defaults)  an install puts its part of the state in, once (the session
//                                 declares its shape: LocalTrackers, StakingState in ./types)
//   session.watchSpins(ctx => ...)  read each spin's context (the replay's lines)
//   session.setPersistence({ saveState }) / session.markStateLoaded()   persistence hooks
//   session.dispose()             cancel pending timers when the page is destroyed
//
// Quick entry (keyboard and keypad overlay):
//   const qe = new QuickEntry((n) => session.onNumber(n));
//   window keydown → const r = qe.key({ key: e.key, ctrlKey, metaKey, shiftKey, altKey,
//                      inEditableField, windowFocused: document.hasFocus() });
//                    if (r.preventDefault) e.preventDefault();
//   keypad digit → qe.digit('7'); "Effacer" → qe.clear(); "Valider" → qe.validate()
//                  (disabled unless canValidate(qe.state)); close/backdrop → qe.close()
//   qe.state.open / bufferDisplay(qe.state.buffer) / recentSpins(state.history)
//
// Money formatting lives in $lib/format (formatMoney, formatSignedMoney, formatChip, toCents, fromCents).

export { createSession, type Session, type SessionOptions } from './session';
export { browserEnv, memoryStorage, typedNative } from './env';
export type { SessionEnv, NativeCaller, JsonNative, Timers, KeyValueStorage, Logger } from './env';
export {
  SPIN_STAGES,
  STAGE_NAMES,
  STAGE_OWNERS,
  type StageOwner,
  type OwnedStage,
  learningPrediction,
  type SessionState,
  type SpinContext,
  type SnapshotEntry,
  type StageHandler,
  type StageName,
  type BookingOutcome,
  type MonitorOutcome,
  type SniperGateReading
} from './flow';
export {
  LIFECYCLE_STAGES,
  LIFECYCLE_OWNERS,
  type LifecycleContext,
  type LifecycleHandler,
  type LifecycleKind,
  type LifecycleOwner,
  type LifecycleStageName,
  type NewSessionOptions,
  type OwnedLifecycleStage
} from './lifecycle';
export {
  CHIP_VALUES,
  ROULETTE_TYPES,
  HISTORY_LIMIT_STEPS,
  UNLIMITED_HISTORY_SIZE,
  initialSectorStats,
  type RouletteVariant
} from './state';
export { HISTORY_LIMIT_TOOLTIP, historyWithSpin, keptBehindNewSpin } from './history';
export { methodNumbers, methodBaseNumbers, findSniper, SNIPER_NAME } from './methods';
export { computeDerived, coverageQualityOf, effectivePayoutOf, chipValueOf } from './derived';
export * from './quickEntry';
export { numberAt, numberColor, type NumberColor } from '../wheel';
export type * from './types';
