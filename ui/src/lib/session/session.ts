// The live session: state, the spin handler and the operations around it.
import type { SessionEnv } from './env';
import {
  SpinFlow,
  createSpinContext,
  type OwnedStage,
  type SessionState,
  type SpinContext,
  type StageHandler,
  type StageOwner
} from './flow';
import { computeDerived } from './derived';
import {
  SessionLifecycle,
  sessionLifecycleStages,
  type LifecycleHandler,
  type LifecycleOwner,
  type NewSessionOptions,
  type OwnedLifecycleStage
} from './lifecycle';
import {
  cycleHistoryLimit as cycleLimit,
  historyLimitLabel,
  historyWithSpin,
  removeHistoryLimit as removeLimit
} from './history';
import { methodBaseNumbers, methodNumbers } from './methods';
import { recordOutcome, spinOutcomeOf } from './outcomes';
import { NativeAnalysisRefresher, StatisticsRefresher } from './refresh';
import {
  defaultAnalysisCache,
  defaultHandlerState,
  defaultSessionFields,
  defaultStatistics
} from './state';
import type { AnalysisCache, LocalTrackers, SessionFields, StakingState } from './types';
import { isSpinNumber } from '../wheel';
import {
  PLAYER_SETTINGS,
  UndoStack,
  deepCopy,
  restoreInto,
  sameMark,
  spinMark,
  type UndoPart
} from './undo';

/** The part of the state that installed subsystems supply (`provideState`). */
export type SubsystemState = LocalTrackers & StakingState;

export interface Session {
  /** The live state; read it freely, change it only through operations or `update`. */
  readonly state: SessionState;
  /** Bumped after every operation that changed something. */
  readonly revision: number;
  /** Svelte store contract: called at once and after every change. */
  subscribe(run: (state: SessionState) => void): () => void;

  onNumber(spin: number): void;
  /**
   * Withdraws the newest spin. With a copy kept from before that spin (the
   * last `UNDO_DEPTH` spins), everything the spin changed goes back
   * ("restored"); without one (after a reload, a new session, an import) only
   * the number goes ("withdrawn"); "none" when there is nothing to withdraw.
   */
  undoLastSpin(): UndoOutcome;
  /** Spins that can be withdrawn with everything they changed. */
  readonly undoDepth: number;
  /** Adds a subsystem's share to the copy kept before each spin (`name` once). */
  keepForUndo(name: string, part: UndoPart): void;
  /** Forgets the copies: the session changed other than by spins (new session, reset, load). */
  clearUndo(): void;
  /** A copy of everything the spin flow changes, for a session that runs on its own (simulation). */
  takeCopy(): SessionCopy;
  /** Takes such a copy in (the player's settings too). */
  restoreCopy(copy: SessionCopy): void;
  cycleHistoryLimit(): void;
  removeHistoryLimit(): void;
  historyLimitLabel(): string;
  refreshNativeAnalysis(): Promise<void>;
  refreshStatistics(): Promise<void>;

  /**
   * Plugs a handler into a named stage of the per-spin flow on behalf of the
   * stage's owner (see `SPIN_STAGES`); a stage of another owner is refused.
   */
  useStage<O extends StageOwner>(owner: O, stage: OwnedStage<O>, handler: StageHandler): () => void;
  /** A new session ("Valider & démarrer"): the stages of `LIFECYCLE_STAGES`, in order. */
  startNewSession(options: NewSessionOptions): void;
  /** The reset button of the history bar: the session empties, the capital stays. */
  resetSessionCounters(): void;
  /**
   * Plugs a handler into a named stage of the lifecycle (a new session, a
   * counter reset) on behalf of the stage's owner (see `LIFECYCLE_STAGES`).
   */
  useLifecycleStage<O extends LifecycleOwner>(
    owner: O,
    stage: OwnedLifecycleStage<O>,
    handler: LifecycleHandler
  ): () => void;
  /**
   * Puts a subsystem's initial values into the state, once, at install time;
   * a field already in the state is refused.
   */
  provideState(part: Partial<SubsystemState>): void;
  /** Called with the context of each spin before its stages run (read it, do not change it). */
  watchSpins(watcher: (ctx: SpinContext) => void): () => void;
  /** Changes state in place, then recomputes derived values and notifies. */
  update(mutate: (state: SessionState) => void): void;
  /** Recomputes derived values, schedules what the changes call for and notifies. */
  commit(): void;
  /** Persistence hook: `saveState` runs on history, method or variant changes once `stateLoaded` is set. */
  setPersistence(hooks: { saveState: () => void }): void;
  markStateLoaded(): void;
  readonly stateLoaded: boolean;
  /** While set, every valid spin is first offered to `gate`; a spin it takes is not processed. */
  setSpinGate(gate: ((spin: number) => boolean) | null): void;
  /** Runs `listener` once the stored state has been applied (`markStateLoaded`). */
  onStateLoaded(listener: () => void): () => void;
  /** Cancels pending timers. */
  dispose(): void;
}

export type UndoOutcome = 'restored' | 'withdrawn' | 'none';

/** The session's state and the subsystems' shares, as copied before a spin. */
export interface SessionCopy {
  state: Record<string, unknown>;
  parts: Map<string, unknown>;
}

export interface SessionOptions {
  /** Initial field values (e.g. the method catalogue). */
  fields?: Partial<SessionFields>;
}

/**
 * The session's own state: its fields, the handler state, the statistics, the
 * derived values and the analysis cache. The subsystems' part (local trackers,
 * staking) is added by their installs through `provideState`.
 */
function initialState(options: SessionOptions): SessionState {
  const fields = { ...defaultSessionFields(), ...options.fields };
  const stats = defaultStatistics();
  const analysisCache: AnalysisCache = defaultAnalysisCache();
  const own = {
    ...fields,
    ...defaultHandlerState(),
    ...stats,
    ...computeDerived(fields, stats),
    analysisCache
  };
  return own as SessionState;
}

/**
 * Lists the session replaces with a new list at every change and never changes
 * in place: a copy keeps the list itself, and gives it back as it was.
 */
const REPLACED_WHOLE: ReadonlySet<string> = new Set(['history', 'spinOutcomes']);

/** Starts the spin's deferred tasks once the handler has returned; failures are logged. */
function runDeferred(env: SessionEnv, tasks: (() => unknown)[]): void {
  if (tasks.length === 0) return;
  const { logger } = env;
  env.timers.setTimeout(() => {
    for (const task of tasks) {
      try {
        const r = task();
        if (r && typeof (r as PromiseLike<unknown>).then === 'function') {
          Promise.resolve(r).catch((err) => logger.error('[onNumber] Deferred task error:', err));
        }
      } catch (err) {
        logger.error('[onNumber] Deferred task error:', err);
      }
    }
  }, 0);
}

/** The session's own parts of the per-spin flow: snapshot, recording, refresh, booking branch, records. */
function sessionStages(
  env: SessionEnv,
  nativeRefresher: NativeAnalysisRefresher
): Partial<Record<OwnedStage<'session'>, StageHandler>> {
  const { logger } = env;
  return {
    methodSnapshot(ctx, s) {
      ctx.coveredBefore = s.coveredNumbers.slice();
      ctx.bookingLevel = s.martingaleLevel;
      for (const method of s.methods) {
        if (!method.enabled) continue;
        ctx.snapshot.push({
          method,
          full: methodNumbers(method, s),
          base: methodBaseNumbers(method, s)
        });
      }
      logger.log(
        `[DEBUG] Spin ${ctx.spin} - Méthodes actives (${ctx.snapshot.length}):`,
        ctx.snapshot.map((e) => `${e.method.name} (${e.method.kind})`).join(', ')
      );
      for (const e of ctx.snapshot) {
        logger.log(
          `[PRE-SPIN] ${e.method.name} (${e.method.kind}) complet=${e.full.length} propre=${e.base.length} contient=${e.full.includes(ctx.spin)}`
        );
      }
    },
    recordSpin(ctx, s) {
      s.history = historyWithSpin(s, ctx.spin);
      s.tour += 1;
      ctx.previousSpin = s.lastSpun;
      s.lastSpun = ctx.spin;
    },
    nativeRefresh(_, s) {
      nativeRefresher
        .refresh(s.history)
        .catch((err) => logger.error('[NATIVE] Update error:', err));
    },
    bookOrObserve(ctx, s) {
      ctx.live = !s.paused;
    },
    pausedGapCounters(ctx, s) {
      logger.log('[onNumber] PAUSED - En mode observation');
      for (const e of ctx.snapshot) {
        if (e.base.length === 0) continue;
        const name = e.method.name;
        if (e.base.includes(ctx.spin)) {
          s.gapCounters[name] = 0;
          logger.log(`[PAUSE WIN] ${name}: écart reset (numéro propre)`);
        } else {
          s.gapCounters[name] = (s.gapCounters[name] ?? 0) + 1;
          logger.log(`[PAUSE MISS] ${name}: écart=${s.gapCounters[name]}`);
        }
      }
      s.pendingGhostNumbers = [];
    },
    recordOutcome(ctx, s) {
      recordOutcome(
        s,
        spinOutcomeOf({
          tour: s.tour,
          spin: ctx.spin,
          bets: ctx.snapshot.map((e) => ({ name: e.method.name, full: e.full })),
          live: ctx.live,
          stake: ctx.booking.stake,
          net: ctx.booking.net,
          won: ctx.booking.won
        })
      );
    },
    suiveuseFollow(ctx, s) {
      for (const m of s.methods) if (m.kind === 'suiveuse') m.followTarget = ctx.spin;
      s.methodsRevision += 1;
    }
  };
}

export function createSession(env: SessionEnv, options: SessionOptions = {}): Session {
  const state = initialState(options);
  const { logger } = env;

  let revision = 0;
  const subscribers = new Set<(s: SessionState) => void>();
  const spinWatchers = new Set<(ctx: SpinContext) => void>();
  let saveState: () => void = () => {};
  let stateLoaded = false;
  let spinGate: ((spin: number) => boolean) | null = null;
  const stateLoadedListeners = new Set<() => void>();
  let savedDuringOperation = false;
  let seenHistory = state.history;
  let seenMethodsRevision = state.methodsRevision;
  let seenRouletteType = state.rouletteType;

  const nativeRefresher = new NativeAnalysisRefresher(env, state.analysisCache, () => commit());
  const statsRefresher = new StatisticsRefresher(
    env,
    () => state.history,
    state,
    () => commit()
  );

  function runSave(): void {
    try {
      saveState();
    } catch (err) {
      logger.error('[saveState] Error:', err);
    }
    savedDuringOperation = true;
  }

  function commit(): void {
    // Derived values describe the bets of the spin being processed until the handler returns;
    // the handler commits once at its end.
    if (state.isProcessingSpin) return;
    Object.assign(state, computeDerived(state, state));
    const historyChanged = state.history !== seenHistory;
    const changed =
      historyChanged ||
      state.methodsRevision !== seenMethodsRevision ||
      state.rouletteType !== seenRouletteType;
    seenHistory = state.history;
    seenMethodsRevision = state.methodsRevision;
    seenRouletteType = state.rouletteType;
    if (historyChanged && state.history.length > 0) statsRefresher.schedule();
    if (changed && stateLoaded && !savedDuringOperation) runSave();
    savedDuringOperation = false;
    revision++;
    for (const run of subscribers) run(state);
  }

  const flow = new SpinFlow(sessionStages(env, nativeRefresher), logger);
  const lifecycle = new SessionLifecycle(sessionLifecycleStages(logger, commit), logger);

  // Copies of the session from before each of the last spins (see `undoLastSpin`).
  const undoStack = new UndoStack();
  const undoParts = new Map<string, UndoPart>();

  // State keys that an undo part copies itself.
  const partKeys = new Set<string>();

  function takeCopy(keepAsIs: ReadonlySet<string>): SessionCopy {
    const keep = new Set([...keepAsIs, ...partKeys]);
    const own: Record<string, unknown> = {};
    const source = state as unknown as Record<string, unknown>;
    for (const key of Object.keys(source)) {
      if (keep.has(key)) continue;
      // Native results are replaced whole by each refresh, never changed: the references do.
      if (key === 'analysisCache') own[key] = { ...state.analysisCache };
      else if (REPLACED_WHOLE.has(key)) own[key] = source[key];
      else own[key] = deepCopy(source[key]);
    }
    const parts = new Map<string, unknown>();
    for (const [name, part] of undoParts) parts.set(name, part.take());
    return { state: own, parts };
  }

  function restoreCopy(copy: SessionCopy, keep: ReadonlySet<string>): void {
    const revisionNow = state.methodsRevision;
    const { analysisCache: cache, ...rest } = copy.state;
    const target = state as unknown as Record<string, unknown>;
    restoreInto(target, rest, new Set([...keep, ...partKeys, 'analysisCache', ...REPLACED_WHOLE]));
    for (const key of REPLACED_WHOLE) if (Object.hasOwn(rest, key)) target[key] = rest[key];
    // The refresher holds the cache object itself.
    if (cache) Object.assign(state.analysisCache, cache);
    // Views and the state save notice a new revision, never an old one coming back.
    state.methodsRevision = revisionNow + 1;
    for (const [name, part] of undoParts) {
      if (copy.parts.has(name)) part.restore(copy.parts.get(name));
    }
  }

  function onNumber(spin: number): void {
    if (!isSpinNumber(spin)) {
      logger.warn('[onNumber] Numéro invalide ignoré:', spin);
      return;
    }
    if (spinGate?.(spin)) return;
    if (state.isProcessingSpin) return;
    let copy: SessionCopy | null = null;
    try {
      copy = takeCopy(PLAYER_SETTINGS);
    } catch (err) {
      logger.error('[UNDO] Copie impossible avant le spin:', err);
    }
    state.isProcessingSpin = true;
    const deferred: (() => unknown)[] = [];
    const ctx: SpinContext = createSpinContext(spin, (task) => deferred.push(task));
    for (const watch of spinWatchers) watch(ctx);
    try {
      flow.run(ctx, state);
    } catch (err) {
      logger.error(`[onNumber] Erreur pendant le spin ${spin}:`, err);
    } finally {
      state.isProcessingSpin = false;
    }
    // A spin that did not reach the history (a failure before it was recorded) has nothing to undo.
    if (copy && state.history !== copy.state.history)
      undoStack.push({ ...copy, after: spinMark(state) });
    commit();
    runDeferred(env, deferred);
  }

  function undoLastSpin(): UndoOutcome {
    if (state.isProcessingSpin) return 'none';
    if (state.history.length === 0 || state.tour <= 0) return 'none';
    const entry = undoStack.peek();
    // The copy is good only while the session is as its spin left it (no new session,
    // reset, import or loaded state since).
    if (entry && sameMark(entry.after, spinMark(state))) {
      undoStack.pop();
      restoreCopy(entry, PLAYER_SETTINGS);
      // The session is now as the spin before left it.
      const below = undoStack.peek();
      if (below) below.after = spinMark(state);
      logger.log(`[UNDO] Spin retiré, session rétablie au tour #${state.tour}`);
      runSave();
      commit();
      return 'restored';
    }
    undoStack.clear();
    state.history = state.history.slice(1);
    state.tour -= 1;
    state.methodsRevision += 1;
    logger.log('[UNDO] Spin retiré sans copie : les montants et compteurs restent tels quels');
    runSave();
    commit();
    return 'withdrawn';
  }

  const session: Session = {
    state,
    get revision() {
      return revision;
    },
    subscribe(run) {
      subscribers.add(run);
      run(state);
      return () => subscribers.delete(run);
    },
    onNumber,
    undoLastSpin,
    get undoDepth() {
      return undoStack.size;
    },
    keepForUndo(name, part) {
      if (undoParts.has(name)) throw new Error(`undo part "${name}" is already kept`);
      undoParts.set(name, part);
      for (const key of part.stateKeys ?? []) partKeys.add(key);
    },
    clearUndo: () => undoStack.clear(),
    takeCopy: () => takeCopy(new Set(['isProcessingSpin'])),
    restoreCopy(copy) {
      restoreCopy(copy, new Set(['isProcessingSpin']));
      commit();
    },
    cycleHistoryLimit() {
      cycleLimit(state);
      commit();
    },
    removeHistoryLimit() {
      removeLimit(state);
      commit();
    },
    historyLimitLabel: () => historyLimitLabel(state),
    refreshNativeAnalysis: () => nativeRefresher.refresh(state.history),
    refreshStatistics: () => statsRefresher.refresh(),
    useStage: (owner, stage, handler) => flow.use(owner, stage, handler),
    startNewSession(options) {
      lifecycle.run(
        { kind: 'newSession', options, keepHistory: options.keepHistory, now: env.now() },
        state
      );
    },
    resetSessionCounters() {
      lifecycle.run(
        { kind: 'resetCounters', options: null, keepHistory: false, now: env.now() },
        state
      );
    },
    useLifecycleStage: (owner, stage, handler) => lifecycle.use(owner, stage, handler),
    provideState(part) {
      for (const key of Object.keys(part))
        if (Object.hasOwn(state, key)) throw new Error(`state field "${key}" is already provided`);
      Object.assign(state, part);
    },
    watchSpins(watcher) {
      spinWatchers.add(watcher);
      return () => spinWatchers.delete(watcher);
    },
    update(mutate) {
      mutate(state);
      commit();
    },
    commit,
    setPersistence(hooks) {
      saveState = hooks.saveState;
    },
    markStateLoaded() {
      stateLoaded = true;
      for (const listener of [...stateLoadedListeners]) {
        try {
          listener();
        } catch (err) {
          logger.error('[applyState] Error:', err);
        }
      }
    },
    onStateLoaded(listener) {
      stateLoadedListeners.add(listener);
      return () => stateLoadedListeners.delete(listener);
    },
    get stateLoaded() {
      return stateLoaded;
    },
    setSpinGate(gate) {
      spinGate = gate;
    },
    dispose() {
      statsRefresher.cancel();
      subscribers.clear();
    }
  };
  return session;
}
