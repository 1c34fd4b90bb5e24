// The AI method in the live session: the pre-spin prediction (step 2), the
// learning step (step 3), the strategy mode after booking, the automatic
// regeneration every 10 spins (step 11), and the card's operations.
import type { SessionEnv } from '../../session/env';
import type { SessionState } from '../../session/flow';
import type { Session } from '../../session/session';
import {
  createAiState,
  createAiStrategy,
  learnAiWeights,
  nextAiCount,
  readAiSpin,
  recordAiOutcome,
  resetAiWeights,
  runAiGeneration,
  type AiRun,
  type AiSpinReading,
  type AiState
} from './ai';
import { AI_NAME } from '../methods/catalogue';
import { deepCopy, restoreInto } from '../../session/undo';

/** Spins needed before the generate button (and the automatic refresh) runs. */
export const AI_MIN_SPINS = 5;
/** The automatic refresh runs every this many spins entered. */
export const AI_REFRESH_EVERY = 10;
export const AI_LEARNING_TOOLTIP = 'Clic: ON/OFF | Double-clic: Reset';

/** A generation made while a spin was processed: the pre-spin prediction or the refresh. */
export interface AiSpinGeneration {
  source: 'prediction' | 'refresh';
  numbers: number[];
  quality: number;
}

export interface AiEngine {
  readonly state: AiState;
  /** Generations made during the last spin, in the order they ran. */
  readonly spinGenerations: readonly AiSpinGeneration[];
  /** "Lancer IA" and the automatic refresh: puts a new generation on the AI method. */
  generateAi(): void;
  /** Count button: 13 → 17 → 24 → 13, also written into the AI method's `maxNumbers`. */
  cycleAiCount(): void;
  /** Learning button, click. */
  toggleLearning(): void;
  /** Learning button, double click. */
  resetAiWeights(): void;
  /** "IA Auto" / "IA Manuel". */
  toggleAutoRefresh(): void;
}

/** Step 11 runs when this many spins were entered: at least 10 and a multiple of 10. */
export function isAiRefreshTour(tour: number): boolean {
  return tour >= AI_REFRESH_EVERY && tour % AI_REFRESH_EVERY === 0;
}

export function installAi(session: Session, env: SessionEnv): AiEngine {
  const { logger } = env;
  const ai = createAiState();
  let spinGenerations: AiSpinGeneration[] = [];
  // The AI method's bet on the spin being processed, read before it is recorded.
  let pending: { won: boolean; reading: AiSpinReading } | null = null;

  const generation = (state: SessionState): AiRun => runAiGeneration(state, ai, logger);

  /** Puts a new generation on the AI method (no exclusivity rules); false below 5 spins. */
  function regenerate(state: SessionState): AiRun | null {
    if (state.history.length < AI_MIN_SPINS) {
      logger.log('[Quillet] Ajoute au moins 5 spins.');
      return null;
    }
    const run = generation(state);
    logger.log('[Quillet AI] Smart AI generated:', run.numbers);
    logger.log('[Quillet AI] Analysis: Zones chaudes, Anti-répétition, Dormants, Patterns');
    const method = state.methods.find((m) => m.name === AI_NAME);
    if (method) {
      method.fixedNumbers = run.numbers.slice();
      method.enabled = true;
      method.maxNumbers = ai.numberCount;
    }
    state.methodsRevision += 1;
    return run;
  }

  // A withdrawn spin takes back what the AI learnt from it (weights, strategy mode).
  session.keepForUndo('ai', {
    take: () => deepCopy(ai),
    restore: (saved) =>
      restoreInto(ai as unknown as Record<string, unknown>, saved as Record<string, unknown>)
  });

  // Step 2, before the prediction: a new spin starts.
  session.useStage('ai', 'aiSpinStart', () => {
    spinGenerations = [];
    pending = null;
  });

  // Step 2: the pre-spin prediction while a "halvexAI" method is enabled.
  session.useStage('ai', 'aiPrediction', (ctx, state) => {
    const run = generation(state);
    ctx.aiPrediction = run.numbers.slice();
    spinGenerations.push({ source: 'prediction', numbers: run.numbers, quality: run.quality });
  });

  // Step 2, once the bets are taken: how the AI method stands on this spin,
  // read against the history before the spin is recorded.
  session.useStage('ai', 'aiSnapshotReading', (ctx, state) => {
    const entry = ctx.snapshot.find((e) => e.method.name === AI_NAME);
    pending =
      entry && entry.full.length > 0
        ? { won: entry.full.includes(ctx.spin), reading: readAiSpin(state.history, ctx.spin) }
        : null;
  });

  // Step 3: the learning step, before the spin is recorded.
  session.useStage('ai', 'aiLearning', (ctx, state) =>
    learnAiWeights(ai, ctx.spin, state.aiLearningEnabled, logger)
  );

  // Step 8.1: a booked spin of the AI method moves the strategy mode.
  session.useStage('ai', 'aiOutcome', () => {
    if (pending) recordAiOutcome(ai.strategy, pending.won, pending.reading);
    pending = null;
  });

  // Step 11: the automatic refresh (the stage runs only on a refresh tour).
  session.useStage('ai', 'aiAutoRefresh', (_, state) => {
    const run = regenerate(state);
    if (run)
      spinGenerations.push({ source: 'refresh', numbers: run.numbers, quality: run.quality });
  });

  // A new session or a counter reset: base weights and the balanced strategy mode.
  session.useLifecycleStage('ai', 'resetAi', () => {
    resetAiWeights(ai, logger);
    ai.strategy = createAiStrategy();
  });

  return {
    state: ai,
    get spinGenerations() {
      return spinGenerations;
    },
    generateAi() {
      const state = session.state;
      if (state.isProcessingSpin) return;
      if (state.history.length < AI_MIN_SPINS) {
        logger.log('[Quillet] Ajoute au moins 5 spins.');
        return;
      }
      state.isProcessingSpin = true;
      try {
        regenerate(state);
      } catch (err) {
        logger.error('[Quillet AI] Erreur de génération:', err);
      } finally {
        state.isProcessingSpin = false;
      }
      session.commit();
    },
    cycleAiCount() {
      session.update((state) => {
        ai.numberCount = nextAiCount(ai.numberCount);
        const method = state.methods.find((m) => m.name === AI_NAME);
        if (method) method.maxNumbers = ai.numberCount;
        state.methodsRevision += 1;
      });
    },
    toggleLearning() {
      session.update((state) => void (state.aiLearningEnabled = !state.aiLearningEnabled));
    },
    resetAiWeights() {
      resetAiWeights(ai, logger);
      session.commit();
    },
    toggleAutoRefresh() {
      session.update((state) => void (state.aiAutoRefresh = !state.aiAutoRefresh));
    }
  };
}
