// The alert list (badge, panel and widget) and the widget's current streak.
import { methodNumbers } from '../session/methods';
import type { MethodRecord, SessionFields } from '../session/types';
import { capitalAlert, type AlertRow } from './money';

export type { AlertRow };

/** What the alert list reads from a method's gap statistics. */
export interface MethodGapStats {
  currentGap: number;
  /** Share of the wheel covered, percent. */
  theo: number;
  /** Share of the history hit, percent. */
  actual: number;
}

type AlertState = Pick<
  SessionFields,
  | 'methods'
  | 'totalReturn'
  | 'stopLoss'
  | 'history'
  | 'trackedNumbers'
  | 'playZero'
  | 'playRepetition'
  | 'lastSpun'
>;

const oneDecimal = (x: number) => (Math.round(x * 10) / 10).toFixed(1);

/**
 * Per enabled method other than Suiveuse Pro: a long gap ("warning") and a hit
 * rate under half the theoretical one over at least 20 booked spins
 * ("danger"); then the capital row.
 */
export function alertList(
  state: AlertState,
  statsOf: (method: MethodRecord) => MethodGapStats
): AlertRow[] {
  const rows: AlertRow[] = [];
  for (const m of state.methods) {
    if (!m.enabled || m.kind === 'suiveusePro') continue;
    const st = statsOf(m);
    if (st.currentGap >= 10) {
      rows.push({
        type: 'warning',
        method: m.name,
        message: `Écart de ${st.currentGap} spins sans gain!`
      });
    }
    if (st.actual < st.theo / 2 && (m.hits ?? 0) + (m.misses ?? 0) >= 20) {
      rows.push({
        type: 'danger',
        method: m.name,
        message: `Performance faible: ${oneDecimal(st.actual)}% (théo: ${oneDecimal(st.theo)}%)`
      });
    }
  }
  const capital = capitalAlert(state);
  if (capital) rows.push(capital);
  return rows;
}

/**
 * Keeps the alert list as the screen shows it: recomputed after each change
 * of a non-empty history, kept as it was otherwise.
 */
export class AlertTracker {
  private seenHistory: readonly number[] | null = null;
  rows: AlertRow[] = [];

  update(state: AlertState, statsOf: (method: MethodRecord) => MethodGapStats): AlertRow[] {
    if (state.history !== this.seenHistory) {
      this.seenHistory = state.history;
      if (state.history.length > 0) this.rows = alertList(state, statsOf);
    }
    return this.rows;
  }
}

export interface Streak {
  kind: 'win' | 'loss' | null;
  count: number;
}

/**
 * The widget's streak: the run of hits (or else of misses) at the newest end
 * of the history for the last enabled method, with its current number set.
 */
export function currentStreak(
  state: Pick<
    SessionFields,
    'methods' | 'history' | 'trackedNumbers' | 'playZero' | 'playRepetition' | 'lastSpun'
  >
): Streak {
  const enabled = state.methods.filter((m) => m.enabled);
  if (state.history.length < 2 || enabled.length === 0) return { kind: null, count: 0 };
  const last = enabled[enabled.length - 1];
  const set = new Set(methodNumbers(last, state));
  let hits = 0;
  let misses = 0;
  for (let i = state.history.length - 1; i >= 0; i--) {
    if (set.has(state.history[i])) {
      hits++;
      misses = 0;
    } else {
      misses++;
      hits = 0;
    }
  }
  return hits > 0 ? { kind: 'win', count: hits } : { kind: 'loss', count: misses };
}
