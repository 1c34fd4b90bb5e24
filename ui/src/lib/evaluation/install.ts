// The "Analyse" panel's evaluation modules, attached to the live session: the
// backtester, the bias indicator and the distance tracker. Nothing here runs
// inside the per-spin flow; the screens call these operations.
import type { SessionEnv } from '../session/env';
import type { Session } from '../session/session';
import { createBiasIndicator, type BiasIndicator } from './biasIndicator';
import { loadDistanceHeatmap } from './distanceTracker';
import { createEvaluation, type Evaluation } from './evaluation';

export interface EvaluationModules {
  /** Backtest, comparison, Monte Carlo and walk-forward of the panel. */
  readonly backtester: Evaluation;
  /** "DETECTION BIAIS": call `update(history)` when the history changes. */
  readonly bias: BiasIndicator;
  /** "Charger" / "Actualiser": the native heatmap into the analysis cache. */
  loadHeatmap(): Promise<void>;
}

export function installEvaluation(session: Session, env: SessionEnv): EvaluationModules {
  const history = () => session.state.history;
  return {
    backtester: createEvaluation({ native: env.native, logger: env.logger, history }),
    bias: createBiasIndicator({ native: env.native, logger: env.logger }),
    async loadHeatmap() {
      const result = await loadDistanceHeatmap(history(), env.native, env.logger);
      if (result) session.update((s) => void (s.analysisCache.heatmap = result));
    }
  };
}
