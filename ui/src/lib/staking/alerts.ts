// The alert list (badge, panel and widget) and the widget's current streak.
import { outcomeStreak, type OutcomeStreak } from '../session/outcomes';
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

export type Streak = OutcomeStreak;

/**
 * The widget's streak: the run of won (or else lost) spins at the newest end
 * of the history, read from the records made when each spin was booked.
 */
export function currentStreak(
  state: Pick<SessionFields, 'history' | 'tour' | 'spinOutcomes'>
): Streak {
  return outcomeStreak(state);
}
