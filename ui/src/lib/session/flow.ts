// The per-spin flow: a fixed table of named stages run in order by `onNumber`.
//
// Each stage may have a built-in part (what the session itself does) and any
// number of registered handlers (what the decision engine, the staking, the
// monitors and the persistence layers plug in). The built-in part runs first,
// then the handlers in registration order. Each stage names its owner: only the
// owner's install may plug a handler into it, and only the session's own
// stages have a built-in part. A stage whose condition is false is
// skipped entirely. A stage that throws ends the spin's flow at that stage.
import type {
  MethodRecord,
  SessionFields,
  HandlerState,
  AnalysisCache,
  SpinStatistics,
  DerivedValues,
  LocalTrackers,
  StakingState
} from './types';
import type { Logger } from './env';
import { findSniper, isSuiveuseProEnabled } from './methods';

/** The whole in-memory session as the page sees it: one flat, mutable object. */
export type SessionState = SessionFields &
  HandlerState &
  SpinStatistics &
  DerivedValues &
  LocalTrackers &
  StakingState & {
    analysisCache: AnalysisCache;
  };

/** One method of the pre-spin snapshot with the numbers it had on the table. */
export interface SnapshotEntry {
  method: MethodRecord;
  /** Full number set (zero and repetition options applied). */
  full: number[];
  /** Base set, which decides whether a hit resets the gap counter. */
  base: number[];
}

export interface SniperStep {
  /** The selection runs for this spin (a new number, automatic mode, a SNIPER method exists). */
  run: boolean;
  /** The numbers of this step: the injected selection, or the previous one for a repeated number. */
  numbers: number[] | null;
  confidence: number;
  /** Numbers the gate turned into a ghost decision; they become pending after the booking. */
  ghostNumbers: number[];
  /** What the SPRT gate read for this step's selection; null when no selection ran. */
  gate: SniperGateReading | null;
}

/**
 * The SPRT gate's reading of an automatic SNIPER pick. On "undecided" the
 * `defensiveCheck` stage runs before the pick is bet: a staking handler there
 * may reset the martingale level for the next stake and then names the rule
 * that fired in `defensive` ("STRONG RANDOM" or "LOW CONF").
 */
export interface SniperGateReading {
  decision: 'warmup' | 'edge' | 'random' | 'undecided';
  /** alpha + beta of the Bayesian hit-rate posterior (its prior counts for 4). */
  observations: number;
  /** The sequential test's log-likelihood ratio. */
  logLR: number;
  /** 90 % lower bound of the posterior hit rate. */
  lowerBound90: number;
  /** pickSize / 37. */
  randomRate: number;
  /** Count of numbers of the pick, 7 when it is empty. */
  pickSize: number;
  /** The SNIPER's confidence in percent after this selection. */
  confidence: number;
  /** Set by the defensive check when it reset the level; null otherwise. */
  defensive: string | null;
}

export interface BookingOutcome {
  stake: number;
  payout: number;
  won: boolean;
  suiveuseProWon: boolean;
  /** Net of the spin, rounded to cents. */
  net: number;
}

export interface MonitorOutcome {
  hit: boolean;
  coverage: number;
  /** The outcome scores pending ghost numbers rather than the live bets. */
  ghost: boolean;
  ghostNumbers: number[];
}

/** Everything one spin's stages share. */
export interface SpinContext {
  readonly spin: number;
  /** `lastSpun` before this spin (set by the recording stage). */
  previousSpin: number | null;
  /** Attributes of the SNIPER's current prediction, kept for the monitors. */
  sniperAttributes: Record<string, unknown> | null;
  /** The AI method's pre-spin prediction; empty when no "halvexAI" method is enabled. */
  aiPrediction: number[];
  /** The bets of the spin: methods enabled when it arrived, with their sets. */
  snapshot: SnapshotEntry[];
  /** `coveredNumbers` as it stood before the spin. */
  coveredBefore: number[];
  /** `martingaleLevel` in force when the spin was entered: the spin is booked at it. */
  bookingLevel: number;
  sniper: SniperStep;
  /** Booking branch taken (false: observation while paused). */
  live: boolean;
  booking: BookingOutcome;
  monitorOutcome: MonitorOutcome | null;
  /** Starts a task once the handler has returned (remote records, profit-and-loss entries). */
  defer(task: () => unknown): void;
}

export type StageHandler = (ctx: SpinContext, state: SessionState) => void;

/** Who may plug handlers into a stage: the session itself or one installed subsystem. */
export type StageOwner = 'session' | 'methods' | 'sniper' | 'ai' | 'staking' | 'remote';

export interface StageDef {
  name: StageName;
  /** Step of the per-spin flow the stage belongs to. */
  step: number;
  owner: StageOwner;
  when?: (ctx: SpinContext, state: SessionState) => boolean;
}

const suiveuseProOn = (_: SpinContext, s: SessionState) => isSuiveuseProEnabled(s.methods);

/** The stages in the order they run. */
export const SPIN_STAGES = [
  // 2. Pre-spin snapshot
  { name: 'sniperAttributes', step: 2, owner: 'sniper' },
  { name: 'aiSpinStart', step: 2, owner: 'ai' },
  {
    name: 'aiPrediction',
    step: 2,
    owner: 'ai',
    when: (_, s) => s.methods.some((m) => m.kind === 'halvexAI' && m.enabled)
  },
  { name: 'methodSnapshot', step: 2, owner: 'session' },
  // How the AI method stands on this spin, read from the snapshot.
  { name: 'aiSnapshotReading', step: 2, owner: 'ai' },
  // 3. AI weights
  { name: 'aiLearning', step: 3, owner: 'ai', when: (_, s) => s.aiLearningEnabled },
  // 4. Record the spin
  { name: 'recordSpin', step: 4, owner: 'session' },
  // 5. Local trackers, then the native refresh (not awaited)
  { name: 'localTrackers', step: 5, owner: 'methods' },
  { name: 'nativeRefresh', step: 5, owner: 'session' },
  // 6. Session learning
  { name: 'sessionLearning', step: 6, owner: 'sniper' },
  // 7. Automatic SNIPER
  {
    name: 'autoSniper',
    step: 7,
    owner: 'sniper',
    when: (_, s) => s.autoSniper && s.history.length >= 3
  },
  { name: 'sniperSelection', step: 7, owner: 'sniper', when: (c) => c.sniper.run },
  // Pre-bet defensive reset of the martingale on an undecided gate (staking plugs in here).
  {
    name: 'defensiveCheck',
    step: 7,
    owner: 'staking',
    when: (c) => c.sniper.run && c.sniper.gate?.decision === 'undecided'
  },
  {
    name: 'sprtGate',
    step: 7,
    owner: 'sniper',
    when: (c) => c.sniper.run && c.sniper.gate !== null
  },
  {
    name: 'sniperInjection',
    step: 7,
    owner: 'sniper',
    when: (c) => c.sniper.run && c.sniper.numbers !== null
  },
  // 8. Book or observe: the branch is chosen once, here
  { name: 'bookOrObserve', step: 8, owner: 'session' },
  { name: 'observeSpin', step: 8, owner: 'staking', when: (c) => !c.live },
  { name: 'pausedGapCounters', step: 8, owner: 'session', when: (c) => !c.live },
  // A booked spin of the AI method moves its strategy mode.
  { name: 'aiOutcome', step: 8, owner: 'ai', when: (c) => c.live },
  { name: 'bookSpin', step: 8, owner: 'staking', when: (c) => c.live },
  {
    name: 'advanceStakeLevel',
    step: 8,
    owner: 'staking',
    when: (c, s) => c.live && !suiveuseProOn(c, s)
  },
  { name: 'applySpinNet', step: 8, owner: 'staking', when: (c) => c.live },
  { name: 'checkStopLimits', step: 8, owner: 'staking', when: (c) => c.live },
  {
    name: 'queuePnlEntry',
    step: 8,
    owner: 'staking',
    when: (c) => c.live && c.booking.net !== 0
  },
  {
    name: 'monitors',
    step: 8,
    owner: 'sniper',
    when: (c, s) => c.live && (s.pendingGhostNumbers.length > 0 || c.snapshot.length > 0)
  },
  {
    name: 'suiveuseProTracking',
    step: 8,
    owner: 'methods',
    when: (c, s) => c.live && suiveuseProOn(c, s)
  },
  { name: 'promoteGhosts', step: 8, owner: 'sniper' },
  // The loss alert and the automatic pause, once the monitors moved the consecutive counters.
  { name: 'lossRules', step: 8, owner: 'staking' },
  // What the spin did, as booked (or observed), for the records.
  { name: 'recordOutcome', step: 8, owner: 'session' },
  // 9. Suiveuse targets
  { name: 'suiveuseFollow', step: 9, owner: 'session' },
  // 10. Remote records
  {
    name: 'remoteRecords',
    step: 10,
    owner: 'remote',
    when: (_, s) => s.methods.some((m) => m.enabled)
  },
  // 11. AI regeneration every 10 spins entered (`tour`: the history stops growing at its cap)
  {
    name: 'aiAutoRefresh',
    step: 11,
    owner: 'ai',
    when: (_, s) => s.aiAutoRefresh && s.tour >= 10 && s.tour % 10 === 0
  },
  // 12. SNIPER follow-up (dealer-change check, manual regeneration)
  {
    name: 'sniperFollowUp',
    step: 12,
    owner: 'sniper',
    when: (_, s) =>
      findSniper(s.methods)?.enabled === true && (s.autoSniper || s.history.length >= 3)
  }
] as const satisfies readonly {
  name: string;
  step: number;
  owner: StageOwner;
  when?: StageDef['when'];
}[];

export type StageName = (typeof SPIN_STAGES)[number]['name'];

export const STAGE_NAMES: readonly StageName[] = SPIN_STAGES.map((s) => s.name);

/** The stages one owner may plug handlers into. */
export type OwnedStage<O extends StageOwner> = Extract<
  (typeof SPIN_STAGES)[number],
  { owner: O }
>['name'];

/** The owner of each stage. */
export const STAGE_OWNERS: Readonly<Record<StageName, StageOwner>> = Object.freeze(
  Object.fromEntries(SPIN_STAGES.map((s) => [s.name, s.owner])) as Record<StageName, StageOwner>
);

export function createSpinContext(spin: number, defer: (task: () => unknown) => void): SpinContext {
  return {
    spin,
    previousSpin: null,
    sniperAttributes: null,
    aiPrediction: [],
    snapshot: [],
    coveredBefore: [],
    bookingLevel: 1,
    sniper: { run: false, numbers: null, confidence: 0, ghostNumbers: [], gate: null },
    live: true,
    booking: { stake: 0, payout: 0, won: false, suiveuseProWon: false, net: 0 },
    monitorOutcome: null,
    defer
  };
}

/** The prediction handed to session learning: the AI's, else the union of the snapshot's full sets. */
export function learningPrediction(ctx: SpinContext): number[] {
  if (ctx.aiPrediction.length > 0) return ctx.aiPrediction.slice();
  const seen = new Set<number>();
  for (const e of ctx.snapshot) for (const n of e.full) seen.add(n);
  return [...seen];
}

function isThenable(value: unknown): value is PromiseLike<unknown> {
  return typeof (value as PromiseLike<unknown> | null)?.then === 'function';
}

export class SpinFlow {
  private readonly handlers = new Map<StageName, StageHandler[]>();

  constructor(
    private readonly builtins: Partial<Record<OwnedStage<'session'>, StageHandler>>,
    private readonly logger: Logger
  ) {
    for (const name of STAGE_NAMES) this.handlers.set(name, []);
    for (const name of Object.keys(builtins) as StageName[])
      if (STAGE_OWNERS[name] !== 'session')
        throw new Error(`spin stage "${name}" belongs to ${STAGE_OWNERS[name]}, not the session`);
  }

  /**
   * Plugs a handler into a named stage on behalf of its owner; returns a
   * function that removes it. A stage of another owner is refused.
   */
  use(owner: StageOwner, stage: StageName, handler: StageHandler): () => void {
    const list = this.handlers.get(stage);
    if (!list) throw new Error(`unknown spin stage "${stage}"`);
    if (STAGE_OWNERS[stage] !== owner)
      throw new Error(
        `spin stage "${stage}" belongs to ${STAGE_OWNERS[stage]}; ${owner} cannot plug into it`
      );
    list.push(handler);
    return () => {
      const i = list.indexOf(handler);
      if (i >= 0) list.splice(i, 1);
    };
  }

  /** Runs every stage in order; a throwing stage ends the run (the error propagates). */
  run(ctx: SpinContext, state: SessionState): void {
    for (const def of SPIN_STAGES as readonly StageDef[]) {
      if (def.when && !def.when(ctx, state)) continue;
      const builtin = this.builtins[def.name as OwnedStage<'session'>];
      if (builtin) builtin(ctx, state);
      for (const handler of this.handlers.get(def.name) ?? []) {
        // Stages do not wait; a stage that starts async work must handle its own failures,
        // and a rejection that escapes is logged rather than left unhandled.
        const result: unknown = handler(ctx, state);
        if (isThenable(result)) {
          Promise.resolve(result).catch((err) => this.logger.error(`[onNumber] ${def.name}:`, err));
        }
      }
    }
  }
}
