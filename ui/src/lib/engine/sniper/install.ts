// The SNIPER and its monitors in the live session: the stages of the per-spin
// flow they own, the card's operations and the resets other subsystems call.
import type { Logger, SessionEnv } from '../../session/env';
import { learningPrediction, type SessionState, type SpinContext } from '../../session/flow';
import { findSniper } from '../../session/methods';
import type { Session } from '../../session/session';
import { EdgeMonitors, EMPTY_ATTRIBUTES, type PredictionAttributes } from './monitors';
import { runSniperSelection, type SelectionResult, type SniperTrackers } from './selection';
import { advanceDealerKey, createSniperState, loadSniperMemory, type SniperState } from './state';
import { deepCopy, restoreInto } from '../../session/undo';
import {
  MONITOR_FIELDS,
  handlerSessionRecord,
  restoreHandlerSession,
  restoreSniperSession,
  sniperSessionRecord,
  type HandlerSession,
  type SniperSessionRecord
} from './sessionRecord';
import type { ThompsonWeights } from './thompson';
import { markovTopNext, sequenceTopNext } from '../methods/trackers';

export const SNIPER_COUNTS = [5, 6, 7] as const;

export interface SniperEngine {
  readonly state: SniperState;
  readonly monitors: EdgeMonitors;
  /** Weights drawn by the last selection run; null before the first. */
  readonly lastWeights: ThompsonWeights | null;

  /** "Générer": runs the selection and puts its numbers on the SNIPER method. */
  generateSniper(): void;
  /** Count button: 5 → 6 → 7 → 5, stored as the SNIPER method's `maxNumbers`. */
  cycleSniperCount(): void;
  /** The count shown on the card. */
  sniperNumberCount(): number;
  /** "AUTO-BET" / "MANUAL". */
  toggleAutoSniper(): void;
  /** "Nouvelle session" of the card; also part of a new session of the whole session. */
  resetSniperSession(): void;
  /**
   * Reads "sniperV4" then "sniperMemory" into the memory. The persistence
   * layer calls it once at page creation, after the last reset time.
   */
  loadSniperMemory(): void;
  /** What the defensive rules of the staking read: log-likelihood ratio, 90 % lower bound, confidence. */
  edgeReadings(): EdgeReadings;
  /** The SNIPER's session for the state record. */
  sessionRecord(): StoredSniperSession;
  /** Takes a stored SNIPER session back (absent: nothing changes); returns the unusable fields. */
  restoreSession(record: unknown): string[];
}

export interface StoredSniperSession extends SniperSessionRecord {
  handler: HandlerSession;
}

export interface EdgeReadings {
  logLR: number;
  lowerBound90: number;
  /** The SNIPER's current confidence in percent. */
  confidence: number;
  /** alpha + beta of the posterior. */
  observations: number;
  decision: 'edge' | 'random' | 'undecided';
}

export interface InstallSniperOptions {
  /** The local trackers as the selection reads them (default: the session's own trackers). */
  trackers?: (state: SessionState) => SniperTrackers | null;
}

/** The session's signature tracker, transition and sequence tables as the selection reads them. */
export function sessionTrackers(state: SessionState): SniperTrackers {
  return {
    signature: state.signatureTracker,
    sequenceTopNext: (a, b, k) => sequenceTopNext(state.sequenceTable, a, b, k),
    markovTopNext: (n) => markovTopNext(state.markovTable, n),
    totalTransitions: state.markovTable.totalTransitions
  };
}

const attributesOf = (s: SniperState): PredictionAttributes => ({
  mode: s.sniperMode,
  confidence: s.sniperConfidence,
  activeSignals: s.activeSignals.slice(),
  category: s.currentCategory,
  features: s.lastFeatures,
  hadNumbers: s.lastPredictions.length > 0
});

/** Sets the outcome the monitors score: the pending ghost numbers when there are some, else the live bets. */
function scoredOutcome(ctx: SpinContext, s: SessionState, logger: Logger): void {
  const ghosts = s.pendingGhostNumbers;
  if (ghosts.length > 0) {
    const hit = ghosts.includes(ctx.spin);
    ctx.monitorOutcome = { hit, coverage: ghosts.length, ghost: true, ghostNumbers: ghosts };
    logger.log(
      `[GHOST VIRTUAL] Spin ${ctx.spin}`,
      ghosts,
      hit ? 'HIT ✅' : 'MISS ❌',
      ' | Bayesian mis à jour'
    );
    s.pendingGhostNumbers = [];
  } else {
    ctx.monitorOutcome = {
      hit: ctx.booking.won,
      coverage: ctx.coveredBefore.length,
      ghost: false,
      ghostNumbers: []
    };
  }
}

export function installSniper(
  session: Session,
  env: SessionEnv,
  options: InstallSniperOptions = {}
): SniperEngine {
  const { logger } = env;
  const sniper = createSniperState();
  const monitors = new EdgeMonitors(logger);
  // The memory is read once at page creation, in the start-up order the
  // persistence layer keeps (it calls `loadSniperMemory`).
  const loadMemory = () => loadSniperMemory(sniper, env.storage, logger);
  let lastWeights: ThompsonWeights | null = null;
  const trackersOf = options.trackers ?? sessionTrackers;

  function select(state: SessionState): SelectionResult {
    const result = runSniperSelection(
      sniper,
      {
        history: state.history,
        paused: state.paused,
        tour: state.tour,
        capitalCurrent: state.capitalCurrent,
        capitalOrigin: state.capitalOrigin,
        cache: state.analysisCache,
        trackers: trackersOf(state)
      },
      { monitors, random: env.random, logger, storage: env.storage }
    );
    lastWeights = result.weights;
    return result;
  }

  /** Manual regeneration: the SNIPER method takes the numbers and is switched on (no exclusivity rules). */
  function regenerate(state: SessionState): number[] {
    const { numbers } = select(state);
    logger.log('[SNIPER] Generated:', numbers);
    const method = findSniper(state.methods);
    if (method) {
      method.fixedNumbers = numbers.slice();
      method.enabled = true;
    }
    state.methodsRevision += 1;
    return numbers;
  }

  function logInjection(numbers: number[], state: SessionState): void {
    logger.log(
      '[SNIPER] ✅ INJECTION KELLY FORCÉE:',
      numbers,
      '| coveredNumbers sync:',
      state.coveredNumbers.length,
      'nums'
    );
  }

  function dealerChanged(): void {
    monitors.onDealerChange();
    advanceDealerKey(sniper);
  }

  // A withdrawn spin takes back what it taught the SNIPER and its monitors.
  session.keepForUndo('sniper', {
    take() {
      const m: Record<string, Record<string, unknown>> = {};
      for (const [name, fields] of Object.entries(MONITOR_FIELDS)) {
        const target = monitors[name as keyof typeof MONITOR_FIELDS] as unknown as Record<
          string,
          unknown
        >;
        m[name] = Object.fromEntries(fields.map((f) => [f, deepCopy(target[f])]));
      }
      return { sniper: deepCopy(sniper), monitors: m };
    },
    restore(saved) {
      const { sniper: s, monitors: m } = saved as {
        sniper: Record<string, unknown>;
        monitors: Record<string, Record<string, unknown>>;
      };
      restoreInto(sniper as unknown as Record<string, unknown>, s);
      for (const [name, fields] of Object.entries(m)) {
        const target = monitors[name as keyof typeof MONITOR_FIELDS] as unknown as Record<
          string,
          unknown
        >;
        for (const [f, v] of Object.entries(fields)) target[f] = deepCopy(v);
      }
    }
  });

  // Step 2: the attributes of the prediction this spin scores.
  session.useStage('sniper', 'sniperAttributes', (ctx) => {
    ctx.sniperAttributes = attributesOf(sniper) as unknown as Record<string, unknown>;
  });

  // Step 6: session learning with the spin and the prediction that was played.
  session.useStage('sniper', 'sessionLearning', (ctx, state) => {
    const previous = state.history.length >= 2 ? state.history[1] : null;
    monitors.learning.update(ctx.spin, previous, learningPrediction(ctx));
  });

  // Step 7: whether the automatic selection runs for this spin. A number entered
  // twice in a row keeps the previous selection.
  session.useStage('sniper', 'autoSniper', (ctx, s) => {
    if (ctx.spin === s.lastSniperSpin) {
      ctx.sniper.numbers = s.lastSniperNumbers.slice();
      return;
    }
    s.lastSniperSpin = ctx.spin;
    ctx.sniper.run = findSniper(s.methods) !== undefined;
  });

  // Step 7: the automatic selection, then the SPRT gate.
  session.useStage('sniper', 'sniperSelection', (ctx, state) => {
    // Heat mode's record is looked at before the run and emptied after it: nothing is replayed.
    const result = select(state);
    sniper.heatLock = null;
    const verdict = monitors.gate(result.numbers, result.confidence);
    ctx.sniper.gate = { ...verdict, defensive: null };
    ctx.sniper.confidence = result.confidence;
    if (verdict.decision === 'random') {
      ctx.sniper.numbers = [];
      ctx.sniper.ghostNumbers = result.numbers.slice();
    } else {
      ctx.sniper.numbers = result.numbers.slice();
    }
  });

  session.useStage('sniper', 'sprtGate', (ctx) => {
    const gate = ctx.sniper.gate;
    if (!gate) return;
    const numbers =
      gate.decision === 'random' ? ctx.sniper.ghostNumbers : (ctx.sniper.numbers ?? []);
    monitors.logGate(
      { ...gate, upperBound: monitors.sprt.upperBound },
      numbers,
      gate.defensive !== null
    );
  });

  // Step 7, last: the selection goes onto the SNIPER method before the spin is booked.
  session.useStage('sniper', 'sniperInjection', (ctx, s) => {
    const numbers = ctx.sniper.numbers ?? [];
    const method = findSniper(s.methods);
    s.lastSniperNumbers = numbers.slice();
    if (method) {
      method.fixedNumbers = numbers.slice();
      method.enabled = numbers.length > 0;
    }
    s.methodsRevision += 1;
    const confidence = ctx.sniper.confidence || 50;
    logger.log(`[AUTO] 🎯 Cible verrouillée: ${numbers.join(', ')} (confiance ${confidence}%)`);
    logger.log(
      `[AUTO] ✅ Injection SYNCHRONE terminée - ${numbers.length} numéros prêts pour Kelly`
    );
  });

  // Step 8.6: what the monitors score (pending ghost numbers first, else the live
  // bets), then the monitors, with the attributes kept at step 2.
  session.useStage('sniper', 'monitors', (ctx, state) => {
    scoredOutcome(ctx, state, logger);
    const outcome = ctx.monitorOutcome;
    if (!outcome) return;
    const attributes =
      (ctx.sniperAttributes as unknown as PredictionAttributes | null) ?? EMPTY_ATTRIBUTES;
    const result = monitors.update(
      {
        hit: outcome.hit,
        coverage: outcome.coverage,
        ghost: outcome.ghost,
        snapshotKinds: ctx.snapshot.map((e) => e.method.kind),
        history: state.history,
        tour: state.tour,
        attributes
      },
      state
    );
    if (result.cusumAlarm) advanceDealerKey(sniper);
  });

  // Step 8, after the monitors: ghost numbers of this selection wait for the next spin.
  session.useStage('sniper', 'promoteGhosts', (ctx, s) => {
    if (ctx.sniper.ghostNumbers.length > 0) s.pendingGhostNumbers = ctx.sniper.ghostNumbers.slice();
  });

  // Step 12: dealer-change check, then the manual regeneration.
  session.useStage('sniper', 'sniperFollowUp', (ctx, state) => {
    const changed = monitors.dealerCheck.check(
      state.history,
      state.tour,
      monitors.learning.meanSignatureDistance()
    );
    if (!state.autoSniper) {
      if (changed) {
        logger.log('[SNIPER] Reset suite au changement de croupier');
        dealerChanged();
      }
      const numbers = regenerate(state);
      ctx.defer(() => logInjection(numbers, state));
    } else if (changed) {
      logger.log('[SNIPER AUTO] Reset session learning suite au changement de croupier');
      dealerChanged();
      sniper.sniperStreak.wins = 0;
      sniper.sniperStreak.losses = 0;
      logger.log('[SNIPER AUTO] Malus + Bayes reset pour nouveau croupier');
    }
  });

  function resetSniperSession(): void {
    sniper.sessionWins = 0;
    sniper.sessionLosses = 0;
    sniper.sessionStopped = false;
    sniper.recentResults = [];
    sniper.cycleState = 'neutral';
    sniper.sniperStreak.wins = 0;
    sniper.sniperStreak.losses = 0;
    monitors.resetForSniperSession();
    sniper.activeSignals = [];
    sniper.sniperSignalCount = 0;
    sniper.lastFeatures = null;
    logger.log('[SNIPER v11.0] Session fully reset (all modules)');
  }

  // A new session: the SNIPER's session, every monitor and a new dealer profile; a counter
  // reset: session learning and maluses. Both forget the last pick.
  session.useLifecycleStage('sniper', 'resetSniper', (ctx, s) => {
    s.lastSniperSpin = -1;
    s.lastSniperNumbers = [];
    if (ctx.kind === 'newSession') {
      resetSniperSession();
      monitors.resetForNewSession();
      advanceDealerKey(sniper);
    } else {
      monitors.resetForCounters();
    }
  });

  const engine: SniperEngine = {
    state: sniper,
    monitors,
    get lastWeights() {
      return lastWeights;
    },
    generateSniper() {
      const state = session.state;
      if (state.history.length < 3) {
        logger.log('[SNIPER] Ajoute au moins 3 spins.');
        return;
      }
      if (state.isProcessingSpin) return;
      state.isProcessingSpin = true;
      let numbers: number[] = [];
      try {
        numbers = regenerate(state);
      } catch (err) {
        logger.error('[SNIPER] Erreur de génération:', err);
      } finally {
        state.isProcessingSpin = false;
      }
      session.commit();
      logInjection(numbers, state);
    },
    cycleSniperCount() {
      session.update((state) => {
        const method = findSniper(state.methods);
        if (!method) return;
        const i = SNIPER_COUNTS.indexOf(method.maxNumbers as 5 | 6 | 7);
        method.maxNumbers = SNIPER_COUNTS[(i + 1) % SNIPER_COUNTS.length];
        state.methodsRevision += 1;
      });
    },
    sniperNumberCount() {
      const n = findSniper(session.state.methods)?.maxNumbers;
      return typeof n === 'number' && (SNIPER_COUNTS as readonly number[]).includes(n) ? n : 5;
    },
    toggleAutoSniper() {
      session.update((state) => {
        state.autoSniper = !state.autoSniper;
        logger.log(`[AUTO-SNIPER] Mode ${state.autoSniper ? 'ACTIVÉ' : 'DÉSACTIVÉ'}`);
      });
    },
    resetSniperSession() {
      resetSniperSession();
      session.commit();
    },
    loadSniperMemory: loadMemory,
    sessionRecord() {
      return {
        ...sniperSessionRecord(sniper, monitors),
        handler: handlerSessionRecord(session.state)
      };
    },
    restoreSession(record) {
      if (record === undefined || record === null) return [];
      if (typeof record !== 'object' || Array.isArray(record)) return ['sniperSession'];
      const r = record as Record<string, unknown>;
      return [
        ...restoreSniperSession(sniper, monitors, r),
        ...restoreHandlerSession(session.state, r.handler)
      ].map((p) => `sniperSession.${p}`);
    },
    edgeReadings() {
      return {
        logLR: monitors.sprt.logLR,
        lowerBound90: monitors.posterior.getLowerBound90(),
        confidence: sniper.sniperConfidence,
        observations: monitors.posterior.observations,
        decision: monitors.sprt.getDecision()
      };
    }
  };
  return engine;
}
