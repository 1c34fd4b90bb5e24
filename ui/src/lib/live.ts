// The page's live session: the session console with every subsystem plugged
// into its per-spin flow. The page and the headless replay tool both build
// their session here, so they always run the same logic.
import { memoryStorage, type SessionEnv } from './session/env';
import { createSession, type Session, type SessionOptions } from './session/session';
import { installMethods, type MethodOperations } from './engine/methods/install';
import { updateMethodCounters } from './engine/methods/methods';
import { installSniper, type SniperEngine } from './engine/sniper/install';
import { installAi, type AiEngine } from './engine/ai/install';
import { installStaking, type StakingControls } from './staking/install';
import { installPersistence, type Persistence } from './storage/persistence';
import { installSimulation, type SimulationControls } from './engine/simulation';
import { installEvaluation, type EvaluationModules } from './evaluation/install';
import { installRemoteSync, type RemoteSync } from './remote/sync';
import type { RemotePort } from './remote/port';
import { PENDING_PNL_CHECK } from './remote/batcher';
import { DAILY_PCT_CHECKS } from './remote/dailyObjectives';
import { installJournal, type JournalControls } from './journal/install';

export interface LiveSession extends Session {
  /** Betting methods and local trackers: the operations the screens call. */
  readonly methodOps: MethodOperations;
  /** The SNIPER and its monitors: the card's operations and the engine resets. */
  readonly sniper: SniperEngine;
  /** The AI method: its card's operations, weights and strategy mode. */
  readonly ai: AiEngine;
  /** Bankroll operations of the screens (pause, observation, loss management). */
  readonly staking: StakingControls;
  /** Local persistence: start-up load, saves, archive, CSV. */
  readonly persistence: Persistence;
  /** Simulation mode: generated spins through `onNumber`, and the console stress test. */
  readonly simulation: SimulationControls;
  /** Evaluation modules of the "Analyse" panel (backtester, bias indicator, distance tracker). */
  readonly evaluation: EvaluationModules;
  /** Remote synchronisation for the signed-in user (off without a remote store). */
  readonly remote: RemoteSync;
  /**
   * The spin journal: how the screens enter, undo, import and export spins,
   * and the wheel's evidence over the whole journal (everything goes straight
   * to the session when the environment has no journal).
   */
  readonly journal: JournalControls;
}

export interface LiveSessionOptions extends SessionOptions {
  /** The remote store; absent or null: the remote layer is off. */
  remote?: RemotePort | null;
}

export function createLiveSession(env: SessionEnv, options: LiveSessionOptions = {}): LiveSession {
  const session = createSession(env, options);
  // Subsystems install themselves here, one call each, in the order of the flow.
  // Each install puts its part of the state in (`provideState`) and plugs into the
  // stages it owns: of a spin (`SPIN_STAGES`), and of a new session or a counter
  // reset (`LIFECYCLE_STAGES`); each table names the owner of every stage.
  // Betting methods: catalogue, trackers (step 5), Suiveuse Pro after booking; their
  // counters run inside the staking module's booking pass.
  const methodOps = installMethods(session, env);
  // SNIPER: whether it runs, selection, gate and injection (step 7), the monitors and the
  // ghost numbers (step 8.6), the follow-up (step 12).
  const sniper = installSniper(session, env);
  // AI method: pre-spin prediction (step 2), learning (step 3), refresh (step 11).
  const ai = installAi(session, env);
  // Staking: pre-bet defensive reset (step 7), booking, stake level, net, stops,
  // profit-and-loss hand-over, observation and the loss-management rules.
  const staking = installStaking(session, env, {
    counters: (entry, spin, s) => updateMethodCounters(entry, spin, s, env.logger),
    readMonitors: () => {
      const r = sniper.edgeReadings();
      return { logLR: r.logLR, lowerBound: r.lowerBound90, confidence: r.confidence };
    },
    // Handed to the remote layer installed below, once the handler has returned.
    pnlSink: (net) => remote.queuePnl(net),
    onStop: (reason) => remote.onStop(reason)
  });
  // Persistence comes last: it stores and restores what the others hold.
  const persistence = installPersistence(session, env, {
    loadSniperMemory: () => sniper.loadSniperMemory(),
    // The remote layer's own records, set aside when they cannot be read whole.
    recordChecks: () => [PENDING_PNL_CHECK, ...DAILY_PCT_CHECKS],
    // The SNIPER's session (score, streaks, confidence, mode, stop warning, monitors)
    // and the handler values that go with it travel in the state record.
    recordExtras: () => ({ sniperSession: sniper.sessionRecord() }),
    applyExtras: (record) => sniper.restoreSession(record.sniperSession)
  });
  // Simulation mode: enters generated spins through the same spin handler, on a
  // session of its own that starts as a copy of this one. The copy keeps its
  // records in a storage of its own and has no remote layer: nothing of a run
  // reaches this session, its stored state or the remote documents.
  const simulation = installSimulation(session, env, () => {
    const copy = createLiveSession(
      { ...env, storage: memoryStorage() },
      { fields: options.fields }
    );
    copy.restoreCopy(session.takeCopy());
    return copy;
  });
  // Evaluation modules of the "Analyse" panel: called from the screen, not the flow.
  const evaluation = installEvaluation(session, env);
  // Remote synchronisation: the state mirror, summaries, per-spin records (step 10).
  const remote = installRemoteSync(session, env, options.remote ?? null, {
    persistence,
    mergeRemoteMethods: (entries) => methodOps.mergeRemoteMethods(entries)
  });
  // The spin journal: every spin entered is written there before the session sees it.
  const journal = installJournal(session, env, persistence);
  return Object.assign(session, {
    journal,
    methodOps,
    sniper,
    ai,
    staking,
    persistence,
    simulation,
    evaluation,
    remote
  });
}
