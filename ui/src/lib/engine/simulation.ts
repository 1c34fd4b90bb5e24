// Simulation mode: generated spins entered through the normal spin handler of
// a copy of the session, either uniform or thrown by a simulated dealer whose
// wheel distances follow a normal law that changes every 50 to 149 spins. The
// live session is never touched. Also the console stress test of the Bayesian
// edge estimate.
import type { Logger, SessionEnv, TimerHandle } from '../session/env';
import type { Session } from '../session/session';
import type { SessionState } from '../session/flow';
import { findSniper } from '../session/methods';
import { formatSignedMoney } from '../format';
import { numberAt, wheelPosition } from '../wheel';
import { standardNormal, type RandomSource } from './random';

/** Spin counts offered by the panel. */
export const SIM_TARGETS: readonly number[] = Object.freeze([500, 1000, 2000, 5000, 10000]);
/** The speed slider: milliseconds per spin. */
export const SIM_INTERVAL_MIN = 10;
export const SIM_INTERVAL_MAX = 2000;
export const SIM_INTERVAL_STEP = 10;
/** The achieved pace is shown once it is this much slower than the requested one. */
export const PACE_TOLERANCE = 1.1;
/** Ticks over which the achieved pace is measured. */
const PACE_WINDOW = 20;
/** `startSimulation` without arguments. */
export const DEFAULT_START_TARGET = 100;
export const DEFAULT_INTERVAL_MS = 500;

export interface SimulationState {
  simRunning: boolean;
  /** Spins to generate (the panel's choice). */
  simTarget: number;
  /** Delay between two spins, ms. */
  simIntervalMs: number;
  /** Spins generated so far (dropped spins included). */
  simCount: number;
  /** "Croupier Biaisé" (true) or "100% Random" (false). */
  simBiasedDealer: boolean;
  /** Mean and standard deviation, in wheel positions, of the simulated dealer's throw. */
  simDealerShift: number;
  simDealerSpread: number;
  /** Last generated number, −1 before the first. */
  simLastNumber: number;
  /** `simCount` at which the simulated dealer changes. */
  simNextDealerChange: number;
  /** The simulation panel is open. */
  panelOpen: boolean;
  /**
   * Milliseconds per spin actually achieved over the latest ticks; null until
   * two ticks ran. Above the interval when a spin's work takes longer.
   */
  simAchievedMs: number | null;
  /** A run has ended; its figures stay shown until the next start. */
  simFinished: boolean;
}

export function defaultSimulationState(): SimulationState {
  return {
    simRunning: false,
    simTarget: 500,
    simIntervalMs: DEFAULT_INTERVAL_MS,
    simCount: 0,
    simBiasedDealer: true,
    simDealerShift: 0,
    simDealerSpread: 5,
    simLastNumber: -1,
    // Drawn again by every start; no draw here, so that building a session
    // leaves its random source untouched.
    simNextDealerChange: 50,
    panelOpen: false,
    simAchievedMs: null,
    simFinished: false
  };
}

/** Uniform integer in lo..hi (both included). */
export function randomInt(random: RandomSource, lo: number, hi: number): number {
  return lo + Math.floor(random() * (hi - lo + 1));
}

type SimLog = Pick<Logger, 'log'>;

/** The dealer of a new simulation: shift −5..4, spread 3..6, next change at 50..149. */
export function drawStartDealer(sim: SimulationState, random: RandomSource): void {
  sim.simDealerShift = randomInt(random, -5, 4);
  sim.simDealerSpread = 3 + randomInt(random, 0, 3);
  sim.simNextDealerChange = 50 + randomInt(random, 0, 99);
}

/**
 * A dealer change when `simCount` has reached `simNextDealerChange`: shift −7..7,
 * spread 3..7, next change 50..149 spins later. Drawn and logged in both modes,
 * although the uniform mode does not use the dealer. Returns whether it changed.
 */
export function maybeChangeDealer(
  sim: SimulationState,
  random: RandomSource,
  logger: SimLog
): boolean {
  if (sim.simCount < sim.simNextDealerChange) return false;
  sim.simDealerShift = randomInt(random, -7, 7);
  sim.simDealerSpread = 3 + randomInt(random, 0, 4);
  sim.simNextDealerChange = sim.simCount + 50 + randomInt(random, 0, 99);
  logger.log(
    `[SIM] 🔄 Nouveau croupier: dist=${sim.simDealerShift}, std=${sim.simDealerSpread}, prochain changement à spin ${sim.simNextDealerChange}`
  );
  return true;
}

/**
 * The next generated number, kept as `simLastNumber`. The biased dealer throws
 * round(shift + z × spread) pockets on from the last number (z standard normal);
 * its first number, and every number of the uniform mode, is uniform on 0..36.
 */
export function drawSimNumber(sim: SimulationState, random: RandomSource): number {
  let n: number;
  if (sim.simBiasedDealer && sim.simLastNumber >= 0) {
    let z = standardNormal(random);
    // A zero uniform makes Box–Muller infinite; the throw then lands on its mean.
    if (!Number.isFinite(z)) z = 0;
    const step = Math.round(sim.simDealerShift + z * sim.simDealerSpread);
    n = numberAt((((wheelPosition(sim.simLastNumber) + step) % 37) + 37) % 37);
  } else {
    n = randomInt(random, 0, 36);
  }
  sim.simLastNumber = n;
  return n;
}

// ---------------------------------------------------------------- running figures

export interface SimulationFigures {
  /** k "/" n */
  progressText: string;
  /** Progress bar width, 0..100. */
  progressPct: number;
  /** "Capital": no decimals, "€". */
  capitalText: string;
  /** "Profit": signed, two decimals, "€". */
  profitText: string;
  profitValue: number;
  /** "Win Rate": Σ hits / tour × 100, no decimals, "%". */
  winRateText: string;
  /** The pace achieved, when it falls short of the requested one by more than 10 %; else null. */
  paceText: string | null;
  /** After a run: what it did, and that the live session is as it was; null before. */
  resultText: string | null;
}

type FigureState = Pick<
  SessionState,
  'capitalCurrent' | 'currentSessionProfit' | 'methods' | 'tour' | 'paused'
>;

export function simulationFigures(sim: SimulationState, s: FigureState): SimulationFigures {
  const hits = s.methods.reduce((sum, m) => sum + (Number.isFinite(m.hits) ? m.hits : 0), 0);
  // No spin entered yet: 0 % rather than a division by zero.
  const winRate = s.tour > 0 ? (hits / s.tour) * 100 : 0;
  const pct = sim.simTarget > 0 ? (sim.simCount / sim.simTarget) * 100 : 0;
  return {
    progressText: `${sim.simCount}/${sim.simTarget}`,
    progressPct: Math.min(100, Math.max(0, pct)),
    capitalText: `${Math.round(Number.isFinite(s.capitalCurrent) ? s.capitalCurrent : 0)} €`,
    profitText: `${formatSignedMoney(s.currentSessionProfit)} €`,
    profitValue: s.currentSessionProfit,
    winRateText: `${Math.round(winRate)}%`,
    paceText:
      sim.simAchievedMs !== null && sim.simAchievedMs > sim.simIntervalMs * PACE_TOLERANCE
        ? `Rythme réel : ${Math.round(sim.simAchievedMs)} ms/spin (demandé : ${sim.simIntervalMs} ms)`
        : null,
    resultText: sim.simFinished ? simulationResultText(sim, s) : null
  };
}

/** The line shown once a run has ended. */
export function simulationResultText(sim: SimulationState, s: FigureState): string {
  const spins = `${sim.simCount} spin${sim.simCount > 1 ? 's' : ''} simulé${sim.simCount > 1 ? 's' : ''}`;
  const why = s.paused ? ' (arrêtée par une limite de la session)' : '';
  return `Simulation terminée${why} : ${spins}, profit ${formatSignedMoney(s.currentSessionProfit)} €. Votre session réelle n’a pas changé.`;
}

// ---------------------------------------------------------------- stress test

/** erf by the Abramowitz–Stegun approximation 7.1.26 (|error| < 1.5e-7), x ≥ 0. */
export function erfApprox(x: number): number {
  const t = 1 / (1 + 0.3275911 * x);
  const poly =
    t *
    (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))));
  return 1 - poly * Math.exp(-x * x);
}

/** Φ(z) = 0.5 (1 + sign(z) erf(|z| / √2)). */
export function normalCdf(z: number): number {
  return 0.5 * (1 + Math.sign(z) * erfApprox(Math.abs(z) / Math.SQRT2));
}

/** Probability that the hit rate of a Beta(α, β) posterior exceeds `expected`, by its normal approximation. */
export function edgeProbability(alpha: number, beta: number, expected: number): number {
  const sum = alpha + beta;
  const p = alpha / sum;
  const s = Math.sqrt((alpha * beta) / (sum * sum * (sum + 1)));
  if (s === 0) return p > expected ? 1 : 0;
  return normalCdf((p - expected) / s);
}

export interface StressTestRecord {
  errors: number;
  alpha: number;
  beta: number;
  edgeProbability: number;
  /** Milliseconds. */
  elapsed: number;
}

export interface StressTestEnv {
  random: RandomSource;
  /** High-resolution clock, ms. */
  now: () => number;
  logger: SimLog;
}

export const STRESS_DEFAULT_SPINS = 50000;
export const STRESS_DEFAULT_WIN_RATE = 0.15;

/**
 * Feeds `spins` random outcomes (hits with probability `winRate`) into a private
 * posterior {α 1, β 2, expected rate 0.189} and counts the edge probabilities
 * that are not finite or fall outside 0..1. Throws a RangeError on arguments
 * that are not a whole count of spins or a rate in 0..1.
 */
export function stressTestBayesian(
  spins: number = STRESS_DEFAULT_SPINS,
  winRate: number = STRESS_DEFAULT_WIN_RATE,
  env: StressTestEnv
): StressTestRecord {
  if (typeof spins !== 'number' || !Number.isInteger(spins) || spins < 0)
    throw new RangeError(`[STRESS TEST] spins must be a whole number ≥ 0, got ${String(spins)}`);
  if (typeof winRate !== 'number' || !(winRate >= 0 && winRate <= 1))
    throw new RangeError(`[STRESS TEST] win rate must lie in 0..1, got ${String(winRate)}`);
  const posterior = { alpha: 1, beta: 2, expectedHitRate: 0.189 };
  let errors = 0;
  let ep = edgeProbability(posterior.alpha, posterior.beta, posterior.expectedHitRate);
  const start = env.now();
  for (let i = 0; i < spins; i++) {
    if (env.random() < winRate) posterior.alpha += 1;
    else posterior.beta += 1;
    ep = edgeProbability(posterior.alpha, posterior.beta, posterior.expectedHitRate);
    if (!Number.isFinite(ep) || ep < 0 || ep > 1) errors++;
  }
  const elapsed = env.now() - start;
  const pct = +(winRate * 100).toFixed(4);
  env.logger.log(
    `[STRESS TEST] ${spins} spins, ${pct}% WR, ${elapsed.toFixed(2)}ms, ${errors} errors, alpha=${posterior.alpha}, beta=${posterior.beta}, EP=${ep.toFixed(6)}`
  );
  return { errors, alpha: posterior.alpha, beta: posterior.beta, edgeProbability: ep, elapsed };
}

export type StressTestHook = (spins?: number, winRate?: number) => StressTestRecord;

/**
 * Installs `__stressTestBayesian` on `target` (the page's window) for the
 * console; returns the uninstall. `env.now` should be a high-resolution clock.
 */
export function installStressTestHook(
  target: { __stressTestBayesian?: StressTestHook },
  env: StressTestEnv
): () => void {
  const hook: StressTestHook = (spins, winRate) =>
    stressTestBayesian(spins ?? STRESS_DEFAULT_SPINS, winRate ?? STRESS_DEFAULT_WIN_RATE, env);
  target.__stressTestBayesian = hook;
  return () => {
    if (target.__stressTestBayesian === hook) delete target.__stressTestBayesian;
  };
}

// ---------------------------------------------------------------- the live simulation

export interface SimulationControls {
  /** The simulation's own state; change it only through the operations. */
  readonly state: SimulationState;
  /** Called at once and after every change of the simulation state. */
  subscribe(run: (sim: SimulationState) => void): () => void;
  /** Does nothing while a simulation runs. */
  startSimulation(target?: number, intervalMs?: number): void;
  stopSimulation(): void;
  /** The panel's choices while idle. */
  setBiasedDealer(biased: boolean): void;
  setTarget(target: number): void;
  setIntervalMs(ms: number): void;
  openPanel(): void;
  /** Closing the panel stops a running simulation. */
  closePanel(): void;
  figures(): SimulationFigures;
  /** The session the current or last run plays on (the live one before any run). */
  readonly session: Session;
}

/** Interval within 10..2000 ms in steps of 10; anything unreadable is the default. */
export function clampInterval(ms: unknown): number {
  const n = Number(ms);
  if (!Number.isFinite(n)) return DEFAULT_INTERVAL_MS;
  const stepped = Math.round(n / SIM_INTERVAL_STEP) * SIM_INTERVAL_STEP;
  return Math.min(SIM_INTERVAL_MAX, Math.max(SIM_INTERVAL_MIN, stepped));
}

/** A whole positive spin count; anything else is the default. */
function readTarget(target: unknown): number {
  const n = Number(target);
  return Number.isInteger(n) && n > 0 ? n : DEFAULT_START_TARGET;
}

/**
 * Builds the session a run plays on: a session of its own, holding a copy of
 * the live one, that stores nothing and sends nothing anywhere.
 */
export type SimulationCopyFactory = () => Session;

/**
 * Simulated spins go through `onNumber` of a copy of the live session made at
 * the start, the same entry path as a player's spin, so they move the copy's
 * history, capital, counters and monitors as entered spins would; the live
 * session, its stored state and the remote records stay as they were. Without
 * a factory (tests of the timing alone) the spins go to `session` itself.
 */
export function installSimulation(
  session: Session,
  env: SessionEnv,
  makeCopy: SimulationCopyFactory | null = null
): SimulationControls {
  const { logger, random, timers } = env;
  const sim = defaultSimulationState();
  // The session of the current (or last) run.
  let runSession: Session = session;
  const subscribers = new Set<(s: SimulationState) => void>();
  let timer: TimerHandle | null = null;

  function notify(): void {
    // A failing screen must not leave the run marked as running without a timer.
    for (const run of [...subscribers]) {
      try {
        run(sim);
      } catch (err) {
        logger.error('[SIM] Erreur d’affichage:', err);
      }
    }
  }

  function clearTimer(): void {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  }

  function stop(): void {
    const wasRunning = sim.simRunning;
    sim.simRunning = false;
    clearTimer();
    if (wasRunning) {
      sim.simFinished = true;
      logger.log(
        `[SIM] ⏹️ Simulation terminée après ${sim.simCount} spins (session réelle inchangée)`
      );
      notify();
    }
  }

  // Ticks follow the intended timeline (start + k × interval), not "an
  // interval after the last one returned": a spin's own work, and a timer that
  // fires late, do not slow the pace. When a spin takes longer than the
  // interval the next one starts at once (no burst to catch up) and the
  // achieved pace is measured for the panel.
  let due = 0;
  let tickTimes: number[] = [];

  function schedule(at: number): void {
    due = at;
    timer = timers.setTimeout(tick, Math.max(0, at - env.now()));
  }

  function notePace(at: number): void {
    tickTimes.push(at);
    if (tickTimes.length > PACE_WINDOW) tickTimes = tickTimes.slice(-PACE_WINDOW);
    const n = tickTimes.length;
    sim.simAchievedMs = n >= 2 ? (tickTimes[n - 1] - tickTimes[0]) / (n - 1) : null;
  }

  function tick(): void {
    timer = null;
    if (!sim.simRunning) return;
    if (sim.simCount >= sim.simTarget || runSession.state.paused) {
      stop();
      return;
    }
    notePace(env.now());
    maybeChangeDealer(sim, random, logger);
    const n = drawSimNumber(sim, random);
    // Counted before the hand-over: a spin the handler drops still counts.
    sim.simCount += 1;
    try {
      runSession.onNumber(n);
    } catch (err) {
      logger.error('[SIM] Erreur pendant le spin simulé:', err);
    }
    notify();
    // The next tick waits until the handler has returned (it may have been stopped meanwhile).
    if (sim.simRunning) schedule(Math.max(due + sim.simIntervalMs, env.now()));
  }

  function start(target: number = DEFAULT_START_TARGET, intervalMs = DEFAULT_INTERVAL_MS): void {
    if (sim.simRunning) return;
    // The last run's copy was kept for its figures; a new run starts from the live session again.
    if (runSession !== session) runSession.dispose();
    try {
      runSession = makeCopy ? makeCopy() : session;
    } catch (err) {
      logger.error('[SIM] Copie de la session impossible:', err);
      return;
    }
    sim.simRunning = true;
    sim.simFinished = false;
    sim.simCount = 0;
    sim.simTarget = readTarget(target);
    sim.simIntervalMs = clampInterval(intervalMs);
    sim.panelOpen = true;
    sim.simLastNumber = -1;
    sim.simAchievedMs = null;
    tickTimes = [];
    drawStartDealer(sim, random);
    // Only the SNIPER plays, in automatic mode; the enabling rules are bypassed.
    runSession.update((s) => {
      for (const m of s.methods) m.enabled = false;
      const sniper = findSniper(s.methods);
      if (sniper) sniper.enabled = true;
      s.autoSniper = true;
      s.methodsRevision += 1;
    });
    logger.log(
      `[SIM] 🎰 Démarrage ${sim.simBiasedDealer ? 'CROUPIER BIAISÉ' : 'RANDOM'} | ${sim.simTarget} spins | ${sim.simIntervalMs}ms | Dealer: dist=${sim.simDealerShift}, std=${sim.simDealerSpread}`
    );
    logger.log('[SIM] ✅ SNIPER activé');
    notify();
    schedule(env.now() + sim.simIntervalMs);
  }

  function whileIdle(change: () => void): void {
    if (sim.simRunning) return;
    change();
    notify();
  }

  return {
    state: sim,
    subscribe(run) {
      subscribers.add(run);
      run(sim);
      return () => subscribers.delete(run);
    },
    startSimulation: start,
    stopSimulation: stop,
    setBiasedDealer: (biased) => whileIdle(() => (sim.simBiasedDealer = biased === true)),
    setTarget: (target) =>
      whileIdle(() => {
        if (SIM_TARGETS.includes(target)) sim.simTarget = target;
      }),
    setIntervalMs: (ms) => whileIdle(() => (sim.simIntervalMs = clampInterval(ms))),
    openPanel() {
      if (sim.panelOpen) return;
      sim.panelOpen = true;
      notify();
    },
    closePanel() {
      const wasOpen = sim.panelOpen;
      sim.panelOpen = false;
      stop();
      if (wasOpen) notify();
    },
    figures: () => simulationFigures(sim, runSession.state),
    get session() {
      return runSession;
    }
  };
}
