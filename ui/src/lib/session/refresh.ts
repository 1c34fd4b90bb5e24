// The two refreshes of native analysis results: the throttled native analyses
// and the debounced spin statistics.
import type { Logger, NativeCaller, SessionEnv, TimerHandle } from './env';
import { withTimeout, type ArgsOf, type CommandName, type ResultOf } from '../invoke';
import type { AnalysisCache, SignaturePredictionResult, SpinStatistics } from './types';
import { isObject } from '$lib/guards';

export const NATIVE_REFRESH_INTERVAL_MS = 1000;
export const STATISTICS_DELAY_MS = 100;
export const STATISTICS_MIN_SPINS = 5;
/**
 * A native analysis call that has not answered after this long is given up
 * (logged with its tag like any failure), so a call that never settles cannot
 * hold the refresh and keep the caches from refreshing.
 */
export const NATIVE_CALL_TIMEOUT_MS = 5000;
/** `manyDormant` is set from this many dormant numbers. */
export const MANY_DORMANT = 13;

interface AnalysisCall<C extends CommandName> {
  cmd: C;
  minSpins: number;
  args: (history: number[]) => ArgsOf<C>;
  /** Keeps a reply in the cache. */
  keep: (cache: AnalysisCache, result: ResultOf<C>, logger: Logger) => void;
  errorTag: string;
}

type AnalysisCommand =
  | 'get_markov_predictions'
  | 'get_signature_predictions'
  | 'get_distance_heatmap'
  | 'detect_bias_full';

/** One of the calls, its command and reply types kept together. */
type OneAnalysisCall<C extends AnalysisCommand = AnalysisCommand> = {
  [K in C]: AnalysisCall<K>;
}[C];

const ANALYSIS_CALLS: readonly OneAnalysisCall[] = [
  {
    cmd: 'get_markov_predictions',
    minSpins: 15,
    args: (history) => ({ history, count: 10 }),
    keep: (cache, result) => void (cache.markov = result),
    errorTag: '[NATIVE MARKOV] Error:'
  },
  {
    cmd: 'get_signature_predictions',
    minSpins: 20,
    args: (history) => ({ history, count: 10 }),
    keep: (cache, result, logger) => {
      cache.signature = result;
      logSignature(logger, result);
    },
    errorTag: '[NATIVE SIGNATURE] Error:'
  },
  {
    cmd: 'get_distance_heatmap',
    minSpins: 10,
    args: (history) => ({ history }),
    keep: (cache, result) => void (cache.heatmap = result),
    errorTag: '[NATIVE HEATMAP] Error:'
  },
  {
    cmd: 'detect_bias_full',
    minSpins: 50,
    args: (history) => ({ spins: history }),
    keep: (cache, result) => void (cache.bias = result),
    errorTag: '[NATIVE] Bias detection error:'
  }
];

function signedOneDecimal(x: number): string {
  const text = x.toFixed(1);
  return x >= 0 && !text.startsWith('-') ? `+${text}` : text;
}

function logSignature(logger: Logger, sig: SignaturePredictionResult): void {
  if (!(typeof sig.consistency === 'number' && sig.consistency >= 30)) return;
  const top = Array.isArray(sig.predictions) ? sig.predictions.slice(0, 5) : [];
  logger.log(
    '[NATIVE SIGNATURE]',
    top,
    '| Avg dist: ' + signedOneDecimal(Number(sig.avg_distance) || 0),
    '| Cons: ' + sig.consistency.toFixed(0) + '%'
  );
}

/**
 * Markov, signature, heatmap and bias results, refreshed at most once per second
 * counted from the end of the previous refresh. A refresh still running blocks
 * the next one, so an older reply can never overwrite a newer one.
 */
export class NativeAnalysisRefresher {
  private running = false;

  constructor(
    private readonly env: Pick<SessionEnv, 'now' | 'logger' | 'timers'> & { native: NativeCaller },
    private readonly cache: AnalysisCache,
    private readonly onSettled: () => void = () => {}
  ) {}

  get isRunning(): boolean {
    return this.running;
  }

  /** Starts the calls allowed by the history length and waits for all of them. */
  async refresh(history: readonly number[]): Promise<void> {
    if (this.running) return;
    if (this.env.now() - this.cache.lastUpdate < NATIVE_REFRESH_INTERVAL_MS) return;
    this.running = true;
    // The calls see the history as it was when the refresh started, newest first.
    const spins = history.slice();
    try {
      const pending = ANALYSIS_CALLS.filter((c) => spins.length >= c.minSpins).map((c) =>
        this.call(c, spins)
      );
      await Promise.all(pending);
    } finally {
      this.cache.lastUpdate = this.env.now();
      this.running = false;
      this.onSettled();
    }
  }

  private call<C extends AnalysisCommand>(c: OneAnalysisCall<C>, spins: number[]): Promise<void> {
    return withTimeout(
      this.env.native(c.cmd, c.args(spins)),
      NATIVE_CALL_TIMEOUT_MS,
      c.cmd,
      this.env.timers
    )
      .then(
        (result) => {
          if (!isObject(result)) throw new Error(`unexpected reply for ${c.cmd}`);
          c.keep(this.cache, result, this.env.logger);
        },
        (err) => this.env.logger.error(c.errorTag, err)
      )
      .catch((err) => this.env.logger.error(c.errorTag, err));
  }
}

function isNumberList(value: unknown): value is number[] {
  return Array.isArray(value) && value.every((n) => typeof n === 'number');
}

/**
 * Spin statistics from `calculate_all_stats`, run 100 ms after the last history
 * change. Only the reply of the newest request is applied.
 */
export class StatisticsRefresher {
  private timer: TimerHandle | null = null;
  private requestSeq = 0;

  constructor(
    private readonly env: Pick<SessionEnv, 'timers' | 'logger'> & { native: NativeCaller },
    private readonly getHistory: () => readonly number[],
    private readonly stats: SpinStatistics,
    private readonly onApplied: () => void = () => {}
  ) {}

  get isScheduled(): boolean {
    return this.timer !== null;
  }

  /** Cancels a pending refresh and schedules a new one. */
  schedule(): void {
    this.cancel();
    this.timer = this.env.timers.setTimeout(() => {
      this.timer = null;
      void this.refresh();
    }, STATISTICS_DELAY_MS);
  }

  cancel(): void {
    if (this.timer !== null) this.env.timers.clearTimeout(this.timer);
    this.timer = null;
  }

  async refresh(): Promise<void> {
    const history = this.getHistory();
    if (history.length < STATISTICS_MIN_SPINS) return;
    const seq = ++this.requestSeq;
    try {
      const result = await withTimeout(
        this.env.native('calculate_all_stats', { history: history.slice() }),
        NATIVE_CALL_TIMEOUT_MS,
        'calculate_all_stats',
        this.env.timers
      );
      if (
        !isObject(result) ||
        !isNumberList(result.hot_numbers) ||
        !isNumberList(result.dormant_numbers) ||
        !isNumberList(result.max_gap_alerts) ||
        !isObject(result.sector_stats)
      ) {
        throw new Error('unexpected reply for calculate_all_stats');
      }
      if (seq !== this.requestSeq) return;
      this.stats.hotNumbers = result.hot_numbers;
      this.stats.dormantNumbers = result.dormant_numbers;
      this.stats.sectorStats = result.sector_stats;
      this.stats.maxGapAlerts = result.max_gap_alerts;
      this.stats.manyDormant = result.dormant_numbers.length >= MANY_DORMANT;
      this.onApplied();
    } catch (err) {
      this.env.logger.error('[NATIVE STATS] Error:', err);
    }
  }
}
