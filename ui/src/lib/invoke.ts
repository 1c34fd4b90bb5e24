// Typed wrapper around the page-to-native command channel.
//
// Inside the desktop app the web view exposes a message handler named
// "quillet" whose postMessage resolves with the reply envelope as text;
// a page served by `quillet-cli serve` posts the same request to /__invoke,
// with the server's per-run token (given in the address the server prints,
// ?token=..., and kept for the session).
// Either way the envelope is {"ok": result} or {"error": "text"}; invoke
// resolves with the result or rejects with the error text (a plain string).
import type {
  AdvancedPredictionResult,
  AllStatsResult,
  BacktestConfig,
  BacktestResult,
  BiasEvidence,
  BiasResult,
  DistanceHeatmapData,
  FullBiasAnalysis,
  JournalEvidence,
  JournalLobbyRanking,
  JournalSession,
  JournalSource,
  JournalSpin,
  JournalStatus,
  JournalTable,
  JournalWindowKind,
  KellyBetResult,
  LobbyRanking,
  MarkovPredictionResult,
  MonteCarloResult,
  MultiStrategyResult,
  ScreenReading,
  TableLocation,
  TableMark,
  SectorBiasResult,
  SignaturePredictionResult,
  SpinList,
  WalkForwardResult
} from './records';

export interface Commands {
  move_mouse: { args: { x: number; y: number }; result: null };
  click_at_position: { args: { x: number; y: number }; result: null };
  get_cursor_position: { args: Record<string, never>; result: [number, number] };
  capture_table_mark: { args: { x: number; y: number }; result: TableMark };
  locate_table_marks: { args: { marks: TableMark[]; search?: number }; result: TableLocation };
  set_always_on_top: { args: { value: boolean }; result: null };
  read_screen_number: {
    args: { x: number; y: number; width: number; height: number };
    result: ScreenReading;
  };
  /** The cells of a strip, in screen order. */
  read_screen_strip: {
    args: { x: number; y: number; width: number; height: number; count: number };
    result: ScreenReading[];
  };
  run_backtest: { args: { config: BacktestConfig }; result: BacktestResult };
  compare_strategies: { args: { config: BacktestConfig }; result: MultiStrategyResult };
  run_monte_carlo: {
    args: { config: BacktestConfig; simulations: number };
    result: MonteCarloResult;
  };
  get_markov_predictions: {
    args: { history: SpinList; count: number; decayFactor?: number | null };
    result: MarkovPredictionResult;
  };
  get_signature_predictions: {
    args: { history: SpinList; count: number };
    result: SignaturePredictionResult;
  };
  calculate_kelly_bet: {
    args: {
      capital: number;
      numbersPlayed: number;
      confidence: number;
      chipValue: number;
      safetyFactor: number;
    };
    result: KellyBetResult;
  };
  get_advanced_predictions: {
    args: {
      history: SpinList;
      capital: number;
      chipValue: number;
      kellySafety: number;
      targetCount: number;
    };
    result: AdvancedPredictionResult;
  };
  get_distance_heatmap: { args: { history: SpinList }; result: DistanceHeatmapData };
  calculate_all_stats: { args: { history: SpinList }; result: AllStatsResult };
  detect_bias_chi_square: { args: { spins: SpinList }; result: BiasResult };
  detect_bias_sector: { args: { spins: SpinList }; result: SectorBiasResult };
  detect_bias_full: { args: { spins: SpinList }; result: FullBiasAnalysis };
  get_bias_spins_needed: { args: { currentSpins: number }; result: number };
  bias_evidence: { args: { spins: SpinList }; result: BiasEvidence };
  rank_tables: {
    args: { tables: { name: string; spins: SpinList }[]; alpha?: number };
    result: LobbyRanking;
  };
  /** Every table of the journal ranked over one window of its spins. */
  journal_rank_tables: {
    args: {
      window: 'session' | 'last' | 'since' | 'all';
      session?: string;
      last?: number;
      since?: number;
      alpha?: number;
    };
    result: JournalLobbyRanking;
  };
  run_walk_forward: {
    args: {
      history: SpinList;
      trainWindow?: number | null;
      testWindow?: number | null;
      stepSize?: number | null;
      strategy?: string | null;
      numbersToPlay?: number | null;
      initialCapital?: number | null;
      chipValue?: number | null;
    };
    result: WalkForwardResult;
  };
  // The spin journal (a database beside the window placement; the development
  // server keeps its own). Without one every command answers
  // "Journal des spins indisponible".
  journal_status: { args: Record<string, never>; result: JournalStatus };
  /** Written to disk before the reply. */
  journal_append: {
    args: {
      table: string;
      number: number;
      source: JournalSource;
      enteredAt: number;
      session: string;
    };
    result: { id: number; sequence: number };
  };
  journal_book: {
    args: { id: number; stake: number; net: number; result: 'gagné' | 'perdu' | 'non joué' };
    result: { id: number };
  };
  /** Marks the spin withdrawn (never deleted); twice is not an error. */
  journal_withdraw: { args: { id: number }; result: { id: number } };
  /** Newest first. */
  journal_read: {
    args: {
      table: string;
      newest?: number;
      fromSequence?: number;
      toSequence?: number;
      session?: string;
      includeWithdrawn?: boolean;
    };
    result: { spins: JournalSpin[] };
  };
  journal_evidence: {
    args: {
      table: string;
      window: JournalWindowKind;
      session?: string;
      last?: number;
      since?: number;
    };
    result: JournalEvidence;
  };
  /** Oldest first; all or nothing. */
  journal_import: {
    args: { table: string; session: string; spins: number[]; enteredAt: number };
    result: { imported: number };
  };
  /** The whole journal (or one table) as a CSV file; `path` is where it was written. */
  journal_export: { args: { table?: string }; result: { path: string; rows: number } };
  journal_tables: { args: Record<string, never>; result: { tables: JournalTable[] } };
  journal_rename_table: { args: { from: string; to: string }; result: { name: string } };
  /** Refused unless `confirm` is the table's name. */
  journal_delete_table: { args: { name: string; confirm: string }; result: { deleted: number } };
  journal_session_close: {
    args: { session: string; endedAt: number; summary: Record<string, unknown> };
    result: { session: string };
  };
  journal_sessions: { args: { table?: string }; result: { sessions: JournalSession[] } };
}

export type CommandName = keyof Commands;
export type ArgsOf<C extends CommandName> = Commands[C]['args'];
export type ResultOf<C extends CommandName> = Commands[C]['result'];

interface NativeHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { quillet?: NativeHandler } };
    __quilletBridgeKey?: string;
  }
}

/** Turns a reply envelope (text or already-parsed value) into result or error text. */
export function openEnvelope(
  reply: unknown
): { ok: true; value: unknown } | { ok: false; error: string } {
  let envelope: unknown = reply;
  if (typeof reply === 'string') {
    try {
      envelope = JSON.parse(reply);
    } catch {
      return { ok: false, error: `réponse illisible du pont natif: ${reply.slice(0, 120)}` };
    }
  }
  if (envelope !== null && typeof envelope === 'object' && !Array.isArray(envelope)) {
    const record = envelope as Record<string, unknown>;
    if ('error' in record) {
      const e = record.error;
      return { ok: false, error: typeof e === 'string' ? e : JSON.stringify(e) };
    }
    if ('ok' in record) return { ok: true, value: record.ok };
  }
  return { ok: false, error: 'réponse inattendue du pont natif' };
}

const TOKEN_KEY = 'halvex_dev_token';

/** The development server's token: from the address on first load, then from the session. */
export function devServerToken(): string | null {
  try {
    const fromAddress = new URLSearchParams(window.location.search).get('token');
    if (fromAddress) {
      window.sessionStorage.setItem(TOKEN_KEY, fromAddress);
      return fromAddress;
    }
    return window.sessionStorage.getItem(TOKEN_KEY);
  } catch {
    return null;
  }
}

// Read once at start-up, before client-side navigation drops the query.
if (typeof window !== 'undefined') devServerToken();

function errorText(cause: unknown): string {
  if (typeof cause === 'string') return cause;
  if (cause instanceof Error) return cause.message;
  return String(cause);
}

async function send(cmd: string, args: unknown): Promise<unknown> {
  const handler =
    typeof window !== 'undefined' ? window.webkit?.messageHandlers?.quillet : undefined;
  // The desktop window answers only calls that carry the key it gave this page.
  if (handler) return handler.postMessage({ cmd, args, key: window.__quilletBridgeKey });
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  const token = devServerToken();
  if (token) headers['X-Quillet-Token'] = token;
  const response = await fetch('/__invoke', {
    method: 'POST',
    headers,
    body: JSON.stringify({ cmd, args })
  });
  const text = await response.text();
  // The dev server answers its own refusals (403, 415) with an envelope too.
  if (!response.ok && !text.trim().startsWith('{')) throw `HTTP ${response.status}: ${text}`;
  return text;
}

/** Timers used by `withTimeout` (the window's by default, fake ones under test). */
export interface TimeoutTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const globalTimers: TimeoutTimers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>)
};

/** Error text of a call that did not settle in time. */
export function timeoutText(cmd: string, ms: number): string {
  return `délai dépassé (${ms} ms) pour ${cmd}`;
}

/**
 * Settles like `promise`, or rejects with `timeoutText` after `ms` milliseconds.
 * A reply arriving after the deadline is dropped, so a late answer can never
 * overwrite what a newer call stored.
 */
export function withTimeout<T>(
  promise: Promise<T>,
  ms: number,
  cmd: string,
  timers: TimeoutTimers = globalTimers
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let settled = false;
    const handle = timers.setTimeout(() => {
      if (settled) return;
      settled = true;
      reject(timeoutText(cmd, ms));
    }, ms);
    promise.then(
      (value) => {
        if (settled) return;
        settled = true;
        timers.clearTimeout(handle);
        resolve(value);
      },
      (err) => {
        if (settled) return;
        settled = true;
        timers.clearTimeout(handle);
        reject(err);
      }
    );
  });
}

export interface InvokeOptions {
  /** Rejects with `timeoutText` when the native side has not answered in this many ms. */
  timeoutMs?: number;
}

export async function invoke<C extends CommandName>(
  cmd: C,
  args: ArgsOf<C>,
  options: InvokeOptions = {}
): Promise<ResultOf<C>> {
  let reply: unknown;
  try {
    const sent = send(cmd, args ?? {});
    reply = await (options.timeoutMs ? withTimeout(sent, options.timeoutMs, cmd) : sent);
  } catch (cause) {
    throw errorText(cause);
  }
  const opened = openEnvelope(reply);
  if (!opened.ok) throw opened.error;
  return opened.value as ResultOf<C>;
}
