// "Jouer cette table": the session carries on at another table of the
// journal. Its history window fills from that table's newest spins, as at
// start-up; the staking and the methods keep their state.
import type { NativeCaller } from '../session/env';
import type { Session } from '../session/session';
import type { SessionState } from '../session/flow';
import { isSpinNumber } from '../wheel';
import { UNLIMITED_HISTORY_SIZE } from '../session/state';

/** Most spins one journal read returns. */
const READ_MAX = 100_000;

/** How many spins the history holds under its limit. */
export function historyRoom(s: Pick<SessionState, 'limitHistory' | 'maxHistorySize'>): number {
  const size = s.maxHistorySize;
  const limit =
    s.limitHistory && Number.isInteger(size) && size >= 1
      ? Math.min(size, UNLIMITED_HISTORY_SIZE)
      : UNLIMITED_HISTORY_SIZE;
  return Math.min(limit, READ_MAX);
}

/** The table's newest spins, newest first, as many as the history holds. */
export async function tableHistory(
  native: NativeCaller,
  table: string,
  s: Pick<SessionState, 'limitHistory' | 'maxHistorySize'>
): Promise<number[]> {
  const r = await native('journal_read', { table, newest: historyRoom(s) });
  const spins = Array.isArray(r?.spins) ? r.spins : [];
  return spins.filter((x) => !x.withdrawn && isSpinNumber(x.number)).map((x) => x.number);
}

/** The history replaced by another table's; nothing else of the session changes. */
export function takeTableHistory(session: Session, history: readonly number[]): void {
  session.clearUndo();
  session.update((s) => {
    s.history = [...history];
    s.lastSpun = history[0] ?? null;
    s.methodsRevision += 1;
  });
}
