// The two refreshes of native analysis results: the throttled native analyses
// and the debounced spin statistics.
import type { NativeCaller, SessionEnv, TimerHandle } from './env';
import { withTimeout } from '../invoke';
import type {
  AllStatsResult,
  AnalysisCache,
  SignaturePredictionResult,
  SpinStatistics
} from './types';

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

interface AnalysisCall {
  key: 'markov' | 'signature' | 'heatmap' | 'bias';
  cmd: string;
  minSpins: number;
  args: (history: number[]) => Record<string, unknown>;
  errorTag: string;
}

const ANALYSIS_CALLS: readonly AnalysisCall[] = [
  {
    key: 'markov',
    cmd: 'get_markov_predictions',
    minSpins: 15,
    args: (history) => ({ history, count: 10 }),
    errorTag: '[NATIVE MARKOV] Error:'
  },
  {
    key: 'signature',
    cmd: 'get_signature_predictions',
    minSpins: 20,
    args: (history) => ({ history, count: 10 }),
    errorTag: '[NATIVE SIGNATURE] Error:'
  },
  {
    key: 'heatmap',
    cmd: 'get_distance_heatmap',
    minSpins: 10,
    args: (history) => ({ history }),
    errorTag: '[NATIVE HEATMAP] Error:'
  },
  {
    key: 'bias',
    cmd: 'detect_bias_full',
    minSpins: 50,
    args: (history) => ({ spins: history }),
    errorTag: '[NATIVE] Bias detection error:'
  }
];

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function signedOneDecimal(x: number): string {
  const text = x.toFixed(1);
  return x >= 0 && !text.startsWith('-') ? `+${text}` : text;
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
        withTimeout(
          this.env.native(c.cmd, c.args(spins)),
          NATIVE_CALL_TIMEOUT_MS,
          c.cmd,
          this.env.timers
        )
          .then(
            (result) => {
              if (!isRecord(result)) throw new Error(`unexpected reply for ${c.cmd}`);
              (this.cache as unknown as Record<string, unknown>)[c.key] = result;
              if (c.key === 'signature')
                this.logSignature(result as unknown as SignaturePredictionResult);
            },
            (err) => this.env.logger.error(c.errorTag, err)
          )
          .catch((err) => this.env.logger.error(c.errorTag, err))
      );
      await Promise.all(pending);
    } finally {
      this.cache.lastUpdate = this.env.now();
      this.running = false;
      this.onSettled();
    }
  }

  private logSignature(sig: SignaturePredictionResult): void {
    if (!(typeof sig.consistency === 'number' && sig.consistency >= 30)) return;
    const top = Array.isArray(sig.predictions) ? sig.predictions.slice(0, 5) : [];
    this.env.logger.log(
      '[NATIVE SIGNATURE]',
      top,
      '| Avg dist: ' + signedOneDecimal(Number(sig.avg_distance) || 0),
      '| Cons: ' + sig.consistency.toFixed(0) + '%'
    );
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
      const result = (await withTimeout(
        this.env.native('calculate_all_stats', { history: history.slice() }),
        NATIVE_CALL_TIMEOUT_MS,
        'calculate_all_stats',
        this.env.timers
      )) as Partial<AllStatsResult> | null;
      if (
        !isRecord(result) ||
        !isNumberList(result.hot_numbers) ||
        !isNumberList(result.dormant_numbers) ||
        !isNumberList(result.max_gap_alerts) ||
        !isRecord(result.sector_stats)
      ) {
        throw new Error('unexpected reply for calculate_all_stats');
      }
      if (seq !== this.requestSeq) return;
      this.stats.hotNumbers = result.hot_numbers;
      this.stats.dormantNumbers = result.dormant_numbers;
      this.stats.sectorStats = result.sector_stats as AllStatsResult['sector_stats'];
      this.stats.maxGapAlerts = result.max_gap_alerts;
      this.stats.manyDormant = result.dormant_numbers.length >= MANY_DORMANT;
      this.onApplied();
    } catch (err) {
      this.env.logger.error('[NATIVE STATS] Error:', err);
    }
  }
}
