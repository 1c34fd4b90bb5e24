// The history cap and the history-limit button.
import { HISTORY_LIMIT_STEPS, UNLIMITED_HISTORY_SIZE } from './state';
import type { SessionFields } from './types';

/**
 * How many older spins are kept behind a new one: `maxHistorySize` − 1 when the
 * history is limited, 499 otherwise. A size that is not a positive integer (a
 * damaged stored state) falls back to the default 50 rather than emptying or
 * truncating the history from the wrong end.
 */
export function keptBehindNewSpin(
  fields: Pick<SessionFields, 'limitHistory' | 'maxHistorySize'>
): number {
  if (!fields.limitHistory) return UNLIMITED_HISTORY_SIZE - 1;
  const size = fields.maxHistorySize;
  const valid = Number.isInteger(size) && size >= 1;
  return Math.min((valid ? size : 50) - 1, UNLIMITED_HISTORY_SIZE - 1);
}

/** The new history: the spin followed by the kept part of the old one (a new array). */
export function historyWithSpin(
  fields: Pick<SessionFields, 'history' | 'limitHistory' | 'maxHistorySize'>,
  spin: number
): number[] {
  const k = keptBehindNewSpin(fields);
  const next = new Array<number>(Math.min(fields.history.length, k) + 1);
  next[0] = spin;
  for (let i = 1; i < next.length; i++) next[i] = fields.history[i - 1];
  return next;
}

/** Click on the limit button: 30 → 50 → 100 → 30, or switch the limit back on. */
export function cycleHistoryLimit(
  fields: Pick<SessionFields, 'limitHistory' | 'maxHistorySize'>
): void {
  if (!fields.limitHistory) {
    fields.limitHistory = true;
    return;
  }
  const i = HISTORY_LIMIT_STEPS.indexOf(fields.maxHistorySize);
  fields.maxHistorySize =
    i < 0 ? HISTORY_LIMIT_STEPS[0] : HISTORY_LIMIT_STEPS[(i + 1) % HISTORY_LIMIT_STEPS.length];
}

/** Double-click on the limit button: keep up to 500 spins. */
export function removeHistoryLimit(fields: Pick<SessionFields, 'limitHistory'>): void {
  fields.limitHistory = false;
}

/** Label of the limit button. */
export function historyLimitLabel(
  fields: Pick<SessionFields, 'limitHistory' | 'maxHistorySize'>
): string {
  return fields.limitHistory ? String(fields.maxHistorySize) : '∞';
}

export const HISTORY_LIMIT_TOOLTIP = 'Clic: 30/50/100 | Double-clic: illimité';
