// The session's lifecycle: a new session ("Valider & démarrer") and a reset of
// the counters (the history bar's reset button). Both run one fixed table of
// named stages in order, each stage skipped when its condition is false.
//
// As in the per-spin flow, each stage names its owner: only the owner's install
// plugs a handler into it, and only the session's own stages have a built-in
// part, which runs before the handlers. A throwing handler is logged and the
// operation goes on.
import type { Logger } from './env';
import type { SessionState, StageOwner } from './flow';

/** Who may plug handlers into a lifecycle stage: the spin flow's owners, local persistence and the spin journal. */
export type LifecycleOwner = StageOwner | 'persistence' | 'journal';

export type LifecycleKind = 'newSession' | 'resetCounters';

/** The new-session panel's choices. */
export interface NewSessionOptions {
  /** The typed capital; read as a number, 300 unless it is above 0. */
  capitalOrigin: unknown;
  stopGain: number;
  stopLoss: number;
  chipIndex: number;
  /** "Conserver l'historique existant". */
  keepHistory: boolean;
  playZero?: boolean;
  playRepetition?: boolean;
  martingaleType?: string;
  limitHistory?: boolean;
  maxHistorySize?: number;
}

/** What one run of the lifecycle's stages shares. */
export interface LifecycleContext {
  readonly kind: LifecycleKind;
  /** The panel's choices; null for a counter reset. */
  readonly options: NewSessionOptions | null;
  /** The spins stay: a new session with "Conserver l'historique existant" (never a counter reset). */
  readonly keepHistory: boolean;
  /** When the operation started (ms). */
  readonly now: number;
}

export type LifecycleHandler = (ctx: LifecycleContext, state: SessionState) => void;

const newSession = (c: LifecycleContext) => c.kind === 'newSession';

/** The stages in the order they run. */
export const LIFECYCLE_STAGES = [
  // The spin journal closes the ending session with its summary (its spins stay);
  // the next spins go to a new journal session.
  { name: 'journalSession', owner: 'journal' },
  // The ending session's summary ("new-game"), before anything of it is reset.
  { name: 'endingSummary', owner: 'remote', when: newSession },
  // The new session's id and start time; the new-session panel closes.
  { name: 'sessionStamp', owner: 'persistence', when: newSession },
  // The panel's choices into the fields.
  { name: 'sessionOptions', owner: 'session', when: newSession },
  // The spins go: a counter reset, a new session that does not keep them.
  { name: 'clearHistory', owner: 'session', when: (c) => !c.keepHistory },
  // The reset time, and the guard against remote states that would bring the spins back.
  { name: 'resetTime', owner: 'persistence', when: (c) => newSession(c) && !c.keepHistory },
  // Money, stake level and streaks; a new session also starts the capital over.
  { name: 'resetMoney', owner: 'staking' },
  // The SNIPER's last pick; its session, monitors and dealer profile (new session), or its
  // session learning and maluses (counter reset).
  { name: 'resetSniper', owner: 'sniper' },
  // The AI's weights and strategy mode.
  { name: 'resetAi', owner: 'ai' },
  // Every method's counters, the Suiveuse Pro numbers and the gap counters; a new
  // session also the signature tracker.
  { name: 'resetMethods', owner: 'methods' },
  // The whole change committed: derived values, the save, the session's subscribers.
  { name: 'commit', owner: 'session' },
  // What the save left for later, written at once.
  { name: 'flush', owner: 'persistence' },
  // The remote copy: a fresh record (new session) or the cleared marker (counter reset).
  { name: 'remoteRecord', owner: 'remote' },
  // Persistence's subscribers see the new stamp, the reset time and the panel closed.
  { name: 'announce', owner: 'persistence' }
] as const satisfies readonly {
  name: string;
  owner: LifecycleOwner;
  when?: (ctx: LifecycleContext) => boolean;
}[];

export type LifecycleStageName = (typeof LIFECYCLE_STAGES)[number]['name'];

/** The lifecycle stages one owner may plug handlers into. */
export type OwnedLifecycleStage<O extends LifecycleOwner> = Extract<
  (typeof LIFECYCLE_STAGES)[number],
  { owner: O }
>['name'];

interface LifecycleStageDef {
  name: LifecycleStageName;
  owner: LifecycleOwner;
  when?: (ctx: LifecycleContext) => boolean;
}

/** The owner of each lifecycle stage. */
export const LIFECYCLE_OWNERS: Readonly<Record<LifecycleStageName, LifecycleOwner>> = Object.freeze(
  Object.fromEntries(LIFECYCLE_STAGES.map((s) => [s.name, s.owner])) as Record<
    LifecycleStageName,
    LifecycleOwner
  >
);

/** The new-session panel's choices; the typed capital is read as a number, 300 unless above 0. */
function applyNewSessionOptions(s: SessionState, o: NewSessionOptions): void {
  const typed =
    typeof o.capitalOrigin === 'string'
      ? o.capitalOrigin.trim().replace(',', '.')
      : o.capitalOrigin;
  const capital = typed === '' || typed === null ? NaN : Number(typed);
  s.capitalOrigin = Number.isFinite(capital) && capital > 0 ? capital : 300;
  s.stopGain = o.stopGain;
  s.stopLoss = o.stopLoss;
  s.chipIndex = o.chipIndex;
  s.playZero = o.playZero ?? true;
  s.playRepetition = o.playRepetition ?? true;
  s.martingaleType = o.martingaleType ?? 'classic';
  s.limitHistory = o.limitHistory ?? true;
  s.maxHistorySize = o.maxHistorySize ?? 50;
}

/** The session's own parts of the lifecycle: the panel's choices, the spins, the commit. */
export function sessionLifecycleStages(
  logger: Logger,
  commit: () => void
): Partial<Record<OwnedLifecycleStage<'session'>, LifecycleHandler>> {
  return {
    sessionOptions(ctx, s) {
      if (ctx.options) applyNewSessionOptions(s, ctx.options);
      logger.log('[SESSION] Stratégie de mise: MARTINGALE');
    },
    clearHistory(_, s) {
      s.history = [];
      s.tour = 0;
      s.lastSpun = null;
      s.spinOutcomes = [];
    },
    commit(ctx, s) {
      if (ctx.kind === 'newSession') {
        logger.log(
          '[NEW SESSION] 🔄 Reset complet: profit=0, heatMode=off, AI reset, sniper reset, signature reset, détecteurs reset'
        );
      }
      // The revision bump saves the new or cleared session: a restart finds it so.
      s.methodsRevision += 1;
      commit();
    }
  };
}

export class SessionLifecycle {
  private readonly handlers = new Map<LifecycleStageName, LifecycleHandler[]>();

  constructor(
    private readonly builtins: Partial<Record<OwnedLifecycleStage<'session'>, LifecycleHandler>>,
    private readonly logger: Logger
  ) {
    for (const def of LIFECYCLE_STAGES) this.handlers.set(def.name, []);
    for (const name of Object.keys(builtins) as LifecycleStageName[])
      if (LIFECYCLE_OWNERS[name] !== 'session')
        throw new Error(
          `lifecycle stage "${name}" belongs to ${LIFECYCLE_OWNERS[name]}, not the session`
        );
  }

  /**
   * Plugs a handler into a named stage on behalf of its owner; returns a
   * function that removes it. A stage of another owner is refused.
   */
  use(owner: LifecycleOwner, stage: LifecycleStageName, handler: LifecycleHandler): () => void {
    const list = this.handlers.get(stage);
    if (!list) throw new Error(`unknown lifecycle stage "${stage}"`);
    if (LIFECYCLE_OWNERS[stage] !== owner)
      throw new Error(
        `lifecycle stage "${stage}" belongs to ${LIFECYCLE_OWNERS[stage]}; ${owner} cannot plug into it`
      );
    list.push(handler);
    return () => {
      const i = list.indexOf(handler);
      if (i >= 0) list.splice(i, 1);
    };
  }

  /** Runs every stage whose condition holds, in order. */
  run(ctx: LifecycleContext, state: SessionState): void {
    for (const def of LIFECYCLE_STAGES as readonly LifecycleStageDef[]) {
      if (def.when && !def.when(ctx)) continue;
      this.builtins[def.name as OwnedLifecycleStage<'session'>]?.(ctx, state);
      for (const handler of this.handlers.get(def.name) ?? []) {
        try {
          handler(ctx, state);
        } catch (err) {
          this.logger.error(`[Session] ${def.name}:`, err);
        }
      }
    }
  }
}
