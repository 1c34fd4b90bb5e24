// Headless replay of the live session: the spins of a history go through the
// same `createLiveSession` as the page, on a virtual clock with a seeded
// random source, and each spin yields one line of what the session did.
import { createLiveSession, type LiveSession } from '../live';
import type { JsonNative, Logger } from '../session/env';
import type { SpinContext } from '../session/flow';
import { virtualEnv } from './clock';
import { buildReplayLine, type ReplayLine } from './line';
import { REPLAY_SETTINGS, ReplayInputError, type ReplayOptions } from './options';
import { mulberry32 } from './random';
import { applyStoredState } from './state';

/** Spin k (from 0) is entered at this time plus 2000·k ms. */
export const REPLAY_START_MS = 1_700_000_000_000;
export const REPLAY_SPIN_INTERVAL_MS = 2000;

export interface ReplayRun {
  spins: readonly number[];
  options: ReplayOptions;
  /** The parsed content of `--state FILE`, when given. */
  storedState?: unknown;
  native: JsonNative;
  /** Receives each line as soon as its spin has been processed. */
  onLine(line: ReplayLine): void;
  logger?: Logger;
}

const silent: Logger = { log() {}, warn() {}, error() {} };

export const spinTime = (k: number): number => REPLAY_START_MS + REPLAY_SPIN_INTERVAL_MS * k;

export interface ReplayResult {
  session: LiveSession;
  /** Time spent in the session's own code (spin handler and line), native replies excluded. */
  sessionMs: number;
}

export async function runReplay(run: ReplayRun): Promise<ReplayResult> {
  const env = virtualEnv({
    // The stored state is applied one interval before the first spin, so what it
    // schedules (the statistics refresh, the Suiveuse Pro chip update) runs first.
    start: spinTime(-1),
    random: mulberry32(run.options.seed),
    native: run.native,
    logger: run.logger ?? silent
  });
  const session = createLiveSession(env);

  if (run.storedState !== undefined) {
    if (
      typeof run.storedState !== 'object' ||
      run.storedState === null ||
      Array.isArray(run.storedState)
    )
      throw new ReplayInputError('--state: the file does not hold a state record (a JSON object)');
    applyStoredState(session, run.storedState as Record<string, unknown>);
  }
  session.update((s) => {
    if (run.options.autoSniper !== null) s.autoSniper = run.options.autoSniper;
    if (run.options.aiAuto !== null) s.aiAutoRefresh = run.options.aiAuto;
    if (run.options.aiLearning !== null) s.aiLearningEnabled = run.options.aiLearning;
    for (const [name, value] of run.options.settings)
      REPLAY_SETTINGS[name].apply(s as unknown as Record<string, unknown>, value);
  });

  // The context of the spin being processed, kept for its line.
  let current: SpinContext | null = null;
  session.watchSpins((ctx) => void (current = ctx));

  let sessionMs = 0;
  for (let k = 0; k < run.spins.length; k++) {
    await env.settle(spinTime(k));
    current = null;
    const t0 = performance.now();
    session.onNumber(run.spins[k]);
    if (current === null) throw new Error(`spin ${k + 1} was not processed`);
    const line = buildReplayLine(session.state, current, session.sniper, session.ai);
    sessionMs += performance.now() - t0;
    run.onLine(line);
  }
  await env.settle(spinTime(run.spins.length));
  return { session, sessionMs };
}
