// The replay's output line: one JSON object per spin, read from the live state
// once `onNumber` has returned and the derived values were recomputed.
//
// Every key is read in one place below. A key whose module has not landed yet
// reads a field that does not exist yet and falls back to that module's
// starting value; the module that fills it only has to keep its state under
// the name read here (or change the one reader).
import type { SessionState, SpinContext } from '../session/flow';
import type { SniperEngine } from '../engine/sniper/install';
import type { AiEngine } from '../engine/ai/install';
import { AI_MODE_LABELS } from '../engine/ai/ai';
import { netProfit } from '../staking/money';

export interface ReplaySniper {
  numbers: number[];
  confidence: number;
  mode: string | null;
  signals: string[];
}

export interface ReplayMethodLine {
  name: string;
  enabled: boolean;
  hits: number;
  misses: number;
  stakeSpent: number;
  gap: number;
}

export interface ReplayAi {
  /** Pre-spin prediction of this spin (only while a "halvexAI" method is enabled). */
  prediction: number[];
  /** Numbers of this spin's automatic refresh, when one ran. */
  generated: number[] | null;
  /** Quality score of the refresh, when one ran. */
  quality: number | null;
  /** Strategy mode label of the generation log. */
  mode: string;
  /** Current weight of each reason while learning is on, else null. */
  weights: Record<string, number> | null;
}

export interface ReplayLine {
  tour: number;
  spin: number;
  history_len: number;
  covered: number[];
  sniper: ReplaySniper | null;
  gate: 'warmup' | 'edge' | 'random' | 'undecided' | null;
  ghost: number[];
  capital: number;
  net_profit: number;
  session_profit: number;
  total_return: number;
  level: number;
  loss_sum: number;
  paused: boolean;
  consecutive_losses: number;
  consecutive_wins: number;
  tracked: [number, number, number][];
  methods: ReplayMethodLine[];
  posterior: [number, number];
  sprt_llr: number;
  thompson: [number, number][];
  tracker: { avg: number; std: number; consistency: number; predicted: number[] };
  ai: ReplayAi;
}

/** Thompson arms in the order their draws are taken. */
export const THOMPSON_ARM_ORDER = ['PATTERN', 'SECTEUR', 'VOISINS', 'MARKOV', 'SIGNATURE'] as const;

const num = (x: unknown, fallback = 0): number =>
  typeof x === 'number' && Number.isFinite(x) ? x : fallback;

function thompsonOf(sniper: SniperEngine | undefined): [number, number][] {
  const arms = sniper?.monitors.thompson.arms;
  // Starting value of an arm: Beta(2, 8).
  return THOMPSON_ARM_ORDER.map((name) => [num(arms?.[name].alpha, 2), num(arms?.[name].beta, 8)]);
}

function aiOf(state: SessionState, ctx: SpinContext, ai: AiEngine | undefined): ReplayAi {
  const refresh = ai?.spinGenerations.find((g) => g.source === 'refresh') ?? null;
  return {
    prediction: ctx.aiPrediction.slice(),
    generated: refresh ? refresh.numbers.slice() : null,
    quality: refresh ? refresh.quality : null,
    mode: AI_MODE_LABELS[ai?.state.strategy.mode ?? 'balanced'],
    weights:
      ai && state.aiLearningEnabled
        ? Object.fromEntries(Object.entries(ai.state.weights).map(([k, w]) => [k, w.current]))
        : null
  };
}

/**
 * `sniper`: the live session's SNIPER engine (monitors and the last run's outputs);
 * `ai`: its AI engine (this spin's generations, strategy mode, weights).
 */
export function buildReplayLine(
  state: SessionState,
  ctx: SpinContext,
  sniper?: SniperEngine,
  ai?: AiEngine
): ReplayLine {
  const step = ctx.sniper;
  const posterior = sniper?.monitors.posterior;
  return {
    // The session console.
    tour: state.tour,
    spin: ctx.spin,
    history_len: state.history.length,
    covered: state.coveredNumbers.slice().sort((a, b) => a - b),
    // Step 7 of this spin: the selection's pick (bet live, or observed as ghost numbers),
    // when a selection ran.
    sniper:
      step.run && step.numbers !== null
        ? {
            numbers: (step.gate?.decision === 'random' ? step.ghostNumbers : step.numbers).slice(),
            confidence: num(step.confidence),
            mode: sniper?.state.sniperMode ?? null,
            signals: sniper ? sniper.state.activeSignals.slice() : []
          }
        : null,
    // The SPRT gate's decision for this spin's selection.
    gate: step.gate?.decision ?? null,
    ghost: state.pendingGhostNumbers.slice(),
    // Capital accounting and stake modes.
    capital: state.capitalCurrent,
    net_profit: netProfit(state),
    session_profit: state.currentSessionProfit,
    total_return: state.totalReturn,
    level: state.martingaleLevel,
    loss_sum: state.martingaleLossSum,
    paused: state.paused,
    consecutive_losses: state.consecutiveLosses,
    consecutive_wins: state.consecutiveWins,
    // Betting methods.
    tracked: state.trackedNumbers.map((t) => [t.n, t.chips, t.tour]),
    methods: state.methods
      .map((m) => ({
        name: m.name,
        enabled: m.enabled,
        hits: m.hits,
        misses: m.misses,
        stakeSpent: m.stakeSpent,
        gap: state.gapCounters[m.name] ?? 0
      }))
      .filter(
        (m) => m.enabled || m.hits !== 0 || m.misses !== 0 || m.stakeSpent !== 0 || m.gap !== 0
      ),
    // Monitors (starting values: posterior Beta(2, 2), log-likelihood ratio 0).
    posterior: [num(posterior?.alpha, 2), num(posterior?.beta, 2)],
    sprt_llr: num(sniper?.monitors.sprt.logLR),
    thompson: thompsonOf(sniper),
    // Local signature tracker.
    tracker: {
      avg: state.signatureTracker.avgDistance,
      std: state.signatureTracker.stdDev,
      consistency: state.signatureTracker.consistency,
      predicted: state.signatureTracker.predictedNumbers.slice()
    },
    // AI method: this spin's pre-spin prediction and automatic refresh.
    ai: aiOf(state, ctx, ai)
  };
}
