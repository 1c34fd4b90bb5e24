// Strategy evaluation of the "Analyse" panel: native replays of the session
// history (backtest, comparison, Monte Carlo, walk-forward) and the local
// walk-forward estimate used when the native validation is not available.
//
//   const ev = createEvaluation({ native, logger, history: () => session.state.history });
//   ev.subscribe(s => ...)            store contract: the panel state after every change
//   ev.setPanel({ selectedStrategy: 'markov' })
//   await ev.runBacktest() / ev.compareStrategies() / ev.runMonteCarlo() / ev.runWalkForward()
//   await ev.selectBestStrategy()     takes the comparison's best strategy and backtests it
//
// Every operation copies the history when it starts, so spins entered while a
// call runs do not affect it, and resolves with the result or null (never throws).
import { valueStore } from '$lib/valueStore';
import type { ArgsOf, ResultOf } from '$lib/invoke';
import type { Logger, NativeCaller } from '../session/env';
import type {
  BacktestConfig,
  BacktestResult,
  MonteCarloResult,
  MultiStrategyResult,
  WalkForwardResult
} from '../records';

export type StrategyId =
  'sniper' | 'markov' | 'signature' | 'sectors' | 'tiers' | 'voisins' | 'orphelins';

export const STRATEGIES: readonly { id: StrategyId; label: string }[] = [
  { id: 'sniper', label: 'SNIPER (Combinée)' },
  { id: 'markov', label: 'Chaînes de Markov' },
  { id: 'signature', label: 'Signature Croupier' },
  { id: 'sectors', label: 'Secteurs Chauds' },
  { id: 'tiers', label: 'Tiers du Cylindre' },
  { id: 'voisins', label: 'Voisins du Zéro' },
  { id: 'orphelins', label: 'Orphelins' }
];

export const MIN_BACKTEST_SPINS = 50;
export const MIN_WALK_FORWARD_SPINS = 100;
export const MONTE_CARLO_SIMULATIONS = 100;
export const MIN_HISTORY_FOR_PREDICTION = 20;
export const WALK_FORWARD_TRAIN = 200;
export const WALK_FORWARD_TEST = 50;
export const WALK_FORWARD_STEP = 25;
/** One training slice and its test slice: below this the validation has no window. */
export const WALK_FORWARD_WINDOW_SPINS = WALK_FORWARD_TRAIN + WALK_FORWARD_TEST;
export const RELIABILITY_THRESHOLD = 60;

/** The training strategies the native walk-forward knows (anything else plays as "hot"). */
export type WalkForwardStrategy = 'hot' | 'cold' | 'sector' | 'markov' | 'sniper';

/** Which strategy a validation ran, as the result says it. */
export interface ValidatedStrategy {
  /** What was sent to the native side; null for the page's own estimate. */
  sent: WalkForwardStrategy | null;
  /** The player's words for it. */
  label: string;
}

const WALK_FORWARD_LABELS: Record<WalkForwardStrategy, string> = {
  sniper: 'SNIPER (Combinée)',
  markov: 'Chaînes de Markov',
  sector: 'Secteurs Chauds',
  cold: 'Numéros froids',
  hot: 'Numéros chauds'
};

/**
 * The native strategy that validates the panel's selection. The native side
 * knows the SNIPER, Markov and the hot sector; the other selections have no
 * walk-forward of their own and are validated as the hot numbers, which the
 * result then says.
 */
export function validatedStrategy(selected: string): ValidatedStrategy {
  const sent: WalkForwardStrategy =
    selected === 'sniper'
      ? 'sniper'
      : selected === 'markov'
        ? 'markov'
        : selected === 'sectors'
          ? 'sector'
          : 'hot';
  const chosen = STRATEGIES.find((x) => x.id === selected)?.label ?? selected;
  const label =
    sent === 'hot'
      ? `${WALK_FORWARD_LABELS.hot} (« ${chosen} » n’a pas de validation propre)`
      : WALK_FORWARD_LABELS[sent];
  return { sent, label };
}

/** What the page's own estimate validates when the native call fails. */
export const LOCAL_ESTIMATE: ValidatedStrategy = {
  sent: null,
  label: 'Estimation locale : les 7 numéros les plus fréquents'
};

export const KELLY_SAFETY_MIN = 0.05;
export const KELLY_SAFETY_MAX = 0.5;
export const CAPITAL_MIN = 10;
export const CAPITAL_MAX = 10000;

export interface BacktestPanel {
  enabled: boolean;
  isRunning: boolean;
  results: BacktestResult | null;
  multiResults: MultiStrategyResult | null;
  monteCarloResults: MonteCarloResult | null;
  selectedStrategy: string;
  useKelly: boolean;
  kellySafety: number;
  martingaleType: 'classic' | 'aggressive';
  maxMartingale: number;
  initialCapital: number;
  chipValue: number;
}

/** One window of the local walk-forward estimate. */
export interface LocalWindow {
  train_start: number;
  train_end: number;
  test_start: number;
  test_end: number;
  profit: number;
  win_rate: number;
  edge: number;
}

export interface LocalAggregate {
  windows_run: number;
  avg_profit: number;
  avg_win_rate: number;
  avg_edge?: number;
  consistency: number;
  reliability_score: number;
  recommendation: string;
}

export interface LocalWalkForward {
  windows: LocalWindow[];
  aggregate: LocalAggregate;
}

/** What the walk-forward keeps: the native record, or the local estimate. */
export type WalkForwardOutcome = WalkForwardResult | LocalWalkForward;

export interface EvaluationState {
  backtestPanel: BacktestPanel;
  walkForwardResult: WalkForwardOutcome | null;
  /** The strategy `walkForwardResult` validated. */
  walkForwardStrategy: ValidatedStrategy | null;
  walkForwardRunning: boolean;
}

export function defaultBacktestPanel(): BacktestPanel {
  return {
    enabled: false,
    isRunning: false,
    results: null,
    multiResults: null,
    monteCarloResults: null,
    selectedStrategy: 'sniper',
    useKelly: true,
    kellySafety: 0.2,
    martingaleType: 'classic',
    maxMartingale: 10,
    initialCapital: 300,
    chipValue: 1
  };
}

/** The configuration record of the backtest commands, with a copy of the history. */
export function backtestConfig(
  panel: BacktestPanel,
  history: readonly number[],
  strategy: string = panel.selectedStrategy
): BacktestConfig {
  return {
    history: [...history],
    initial_capital: panel.initialCapital,
    chip_value: panel.chipValue,
    strategy,
    martingale_type: panel.martingaleType,
    max_martingale: panel.maxMartingale,
    use_kelly: panel.useKelly,
    kelly_safety: panel.kellySafety,
    min_history_for_prediction: MIN_HISTORY_FOR_PREDICTION
  };
}

const PLAYED_COUNT = 7;
const WIN_NET = 28;
const LOSS_NET = -7;
const FAIR_WIN_RATE = (PLAYED_COUNT / 37) * 100;

function mean(values: readonly number[]): number {
  return values.length === 0 ? 0 : values.reduce((a, b) => a + b, 0) / values.length;
}

export function recommendationOf(score: number): string {
  if (score >= 70) return 'STRONGLY_RECOMMENDED';
  if (score >= 60) return 'RECOMMENDED';
  if (score >= 50) return 'CAUTIOUS';
  return 'NOT_RECOMMENDED';
}

/**
 * Walk-forward estimate computed in the page: 200 spins pick the 7 most frequent
 * numbers, the next 50 play them flat (+28 a win, −7 a miss), stepping by 25,
 * with the history in its stored order (newest first).
 */
export function localWalkForward(history: readonly number[]): LocalWalkForward {
  const span = WALK_FORWARD_TRAIN + WALK_FORWARD_TEST;
  if (history.length < span) {
    return {
      windows: [],
      aggregate: {
        windows_run: 0,
        avg_profit: 0,
        avg_win_rate: 0,
        consistency: 0,
        reliability_score: 0,
        recommendation: 'INSUFFICIENT_DATA'
      }
    };
  }
  const windows: LocalWindow[] = [];
  for (let q = 0; q + span <= history.length; q += WALK_FORWARD_STEP) {
    const counts = new Array<number>(37).fill(0);
    for (let i = q; i < q + WALK_FORWARD_TRAIN; i++) {
      const n = history[i];
      if (Number.isInteger(n) && n >= 0 && n <= 36) counts[n]++;
    }
    const played = new Set(
      counts
        .map((count, number) => ({ number, count }))
        .sort((a, b) => b.count - a.count || a.number - b.number)
        .slice(0, PLAYED_COUNT)
        .map((e) => e.number)
    );
    let wins = 0;
    let profit = 0;
    for (let i = q + WALK_FORWARD_TRAIN; i < q + span; i++) {
      if (played.has(history[i])) {
        wins++;
        profit += WIN_NET;
      } else {
        profit += LOSS_NET;
      }
    }
    const winRate = (wins / WALK_FORWARD_TEST) * 100;
    windows.push({
      train_start: q,
      train_end: q + WALK_FORWARD_TRAIN,
      test_start: q + WALK_FORWARD_TRAIN,
      test_end: q + span,
      profit,
      win_rate: winRate,
      edge: winRate - FAIR_WIN_RATE
    });
  }
  const avgProfit = mean(windows.map((w) => w.profit));
  const avgWinRate = mean(windows.map((w) => w.win_rate));
  const avgEdge = mean(windows.map((w) => w.edge));
  const consistency = (windows.filter((w) => w.profit > 0).length / windows.length) * 100;
  const profitScore =
    avgProfit > 0 ? Math.min(100, (avgProfit / 10) * 100) : Math.max(0, 50 + avgProfit);
  const edgeScore = avgEdge > 0 ? Math.min(100, avgEdge * 10) : 0;
  const reliability = 0.5 * consistency + 0.3 * profitScore + 0.2 * edgeScore;
  return {
    windows,
    aggregate: {
      windows_run: windows.length,
      avg_profit: avgProfit,
      avg_win_rate: avgWinRate,
      avg_edge: avgEdge,
      consistency,
      reliability_score: reliability,
      recommendation: recommendationOf(reliability)
    }
  };
}

export interface EvaluationDeps {
  native: NativeCaller;
  logger: Logger;
  /** The session history, newest first (copied at the start of each call). */
  history: () => readonly number[];
}

export interface Evaluation {
  readonly state: EvaluationState;
  subscribe(run: (state: EvaluationState) => void): () => void;
  /** Changes the panel's settings (kept within their bounds). */
  setPanel(patch: Partial<BacktestPanel>): void;
  runBacktest(): Promise<BacktestResult | null>;
  compareStrategies(): Promise<MultiStrategyResult | null>;
  runMonteCarlo(): Promise<MonteCarloResult | null>;
  selectBestStrategy(): Promise<BacktestResult | null>;
  runWalkForward(): Promise<WalkForwardOutcome | null>;
}

function clamp(x: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, x));
}

export function createEvaluation(deps: EvaluationDeps): Evaluation {
  const { native, logger } = deps;
  const store = valueStore<EvaluationState>({
    backtestPanel: defaultBacktestPanel(),
    walkForwardResult: null,
    walkForwardStrategy: null,
    walkForwardRunning: false
  });

  // A fresh outer object on every change, so screens holding the last one re-render.
  function change(mutate: (s: EvaluationState) => void) {
    const state = store.get();
    const next = { ...state, backtestPanel: { ...state.backtestPanel } };
    mutate(next);
    store.set(next);
  }

  async function backtestCall<C extends 'run_backtest' | 'compare_strategies' | 'run_monte_carlo'>(
    command: C,
    strategy: string | null,
    args: (config: BacktestConfig) => ArgsOf<C>,
    keep: (panel: BacktestPanel, result: ResultOf<C>) => void,
    logs: [string, string]
  ): Promise<ResultOf<C> | null> {
    const history = [...deps.history()];
    if (history.length < MIN_BACKTEST_SPINS) {
      logger.log("[BACKTESTER] Pas assez d'historique (min 50 spins)");
      return null;
    }
    const panel = store.get().backtestPanel;
    const config = backtestConfig(panel, history, strategy ?? panel.selectedStrategy);
    change((s) => void (s.backtestPanel.isRunning = true));
    try {
      const result = await native(command, args(config));
      logger.log(logs[0], result);
      change((s) => keep(s.backtestPanel, result));
      return result;
    } catch (e) {
      logger.error(logs[1], e);
      return null;
    } finally {
      change((s) => void (s.backtestPanel.isRunning = false));
    }
  }

  const runBacktest = () =>
    backtestCall(
      'run_backtest',
      null,
      (config) => ({ config }),
      (p, r) => void (p.results = r),
      ['[BACKTESTER] Résultat:', '[BACKTESTER] Erreur:']
    );

  return {
    get state() {
      return store.get();
    },
    subscribe: store.subscribe,
    setPanel(patch) {
      change((s) => {
        const p = Object.assign(s.backtestPanel, patch);
        p.kellySafety = clamp(
          Number(p.kellySafety) || KELLY_SAFETY_MIN,
          KELLY_SAFETY_MIN,
          KELLY_SAFETY_MAX
        );
        p.initialCapital = clamp(Number(p.initialCapital) || CAPITAL_MIN, CAPITAL_MIN, CAPITAL_MAX);
      });
    },
    runBacktest,
    compareStrategies: () =>
      backtestCall(
        'compare_strategies',
        'sniper',
        (config) => ({ config }),
        (p, r) => void (p.multiResults = r),
        ['[BACKTESTER] Comparaison:', '[BACKTESTER] Erreur comparaison:']
      ),
    runMonteCarlo: () =>
      backtestCall(
        'run_monte_carlo',
        null,
        (config) => ({ config, simulations: MONTE_CARLO_SIMULATIONS }),
        (p, r) => void (p.monteCarloResults = r),
        ['[BACKTESTER] Monte Carlo:', '[BACKTESTER] Erreur Monte Carlo:']
      ),
    async selectBestStrategy() {
      const best = store.get().backtestPanel.multiResults?.best_strategy;
      if (!best) return null;
      change((s) => void (s.backtestPanel.selectedStrategy = best));
      const run = runBacktest();
      logger.log('[BACKTESTER] Stratégie sélectionnée: ' + best.toUpperCase());
      return run;
    },
    async runWalkForward() {
      const history = [...deps.history()];
      if (history.length < MIN_WALK_FORWARD_SPINS) {
        logger.log("[WALK-FORWARD] Pas assez d'historique (min 100 spins)");
        return null;
      }
      // Below one training and test slice the native side has no window to judge.
      if (history.length < WALK_FORWARD_WINDOW_SPINS) {
        logger.log(
          `[WALK-FORWARD] Pas assez d'historique pour une fenêtre (min ${WALK_FORWARD_WINDOW_SPINS} spins)`
        );
        return null;
      }
      const strategy = validatedStrategy(store.get().backtestPanel.selectedStrategy);
      change((s) => void (s.walkForwardRunning = true));
      try {
        const result = await native('run_walk_forward', {
          history,
          strategy: strategy.sent,
          trainWindow: WALK_FORWARD_TRAIN,
          testWindow: WALK_FORWARD_TEST,
          stepSize: WALK_FORWARD_STEP
        });
        change((s) => {
          s.walkForwardResult = result;
          s.walkForwardStrategy = strategy;
        });
        logger.log('[WALK-FORWARD] Resultat:', result);
        if (result && result.aggregate) {
          const score = Number(result.aggregate.reliability_score) || 0;
          logger.log(
            '[WALK-FORWARD] Fiabilite: ' +
              (Math.round(score * 10) / 10).toFixed(1) +
              '% - ' +
              (score >= RELIABILITY_THRESHOLD ? 'STRATEGIE VALIDEE' : 'STRATEGIE A RISQUE')
          );
        }
        return result;
      } catch (e) {
        logger.error('[WALK-FORWARD] Erreur:', e);
        const estimate = localWalkForward(history);
        change((s) => {
          s.walkForwardResult = estimate;
          s.walkForwardStrategy = LOCAL_ESTIMATE;
        });
        return estimate;
      } finally {
        change((s) => void (s.walkForwardRunning = false));
      }
    }
  };
}
