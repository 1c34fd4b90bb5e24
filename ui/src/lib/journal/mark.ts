// Which spins of the journal the stored session already holds. The page keeps
// a small mark beside the state record ("halvex_journal"): the journal session
// it writes to, how many of that session's spins the session holds, and the
// stamp of the state save that holds them. At start-up the spins of that
// session beyond the mark are entered again; when the mark and the stored
// record do not come from the same save (one of them reached the disk, the
// other not), the count is found by laying the record's history over the
// journal's spins.
import type { KeyValueStorage } from '../session/env';
import type { JournalSource } from '../records';

export const JOURNAL_MARK_KEY = 'halvex_journal';

/** A spin the session holds that the journal did not confirm (its write failed or was cut short). */
export interface UnsavedSpin {
  number: number;
  source: JournalSource;
  enteredAt: number;
}

export interface JournalMark {
  /** The journal session the page writes to. */
  session: string;
  /** Spins of that session (not withdrawn) the session holds. */
  spins: number;
  /** Stamp of the state save written with this mark. */
  revision: number;
  savedAt: number;
  /**
   * Spins the session holds beyond `spins`, oldest first, whose write was not
   * confirmed: a write cut short by the page closing may still have reached
   * the journal, so these are looked for there before anything is entered again.
   */
  unsaved?: UnsavedSpin[];
}

const count = (v: unknown): v is number =>
  typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;

export function readMark(storage: KeyValueStorage): JournalMark | null {
  let text: string | null;
  try {
    text = storage.getItem(JOURNAL_MARK_KEY);
  } catch {
    return null;
  }
  if (text === null) return null;
  try {
    const v: unknown = JSON.parse(text);
    if (typeof v !== 'object' || v === null) return null;
    const r = v as Record<string, unknown>;
    if (typeof r.session !== 'string' || r.session === '' || r.session.length > 64) return null;
    if (!count(r.spins) || !count(r.revision) || !count(r.savedAt)) return null;
    const mark: JournalMark = {
      session: r.session,
      spins: r.spins,
      revision: r.revision,
      savedAt: r.savedAt
    };
    if (Array.isArray(r.unsaved)) {
      mark.unsaved = r.unsaved.filter(
        (u): u is UnsavedSpin =>
          typeof u === 'object' &&
          u !== null &&
          Number.isInteger(u.number) &&
          u.number >= 0 &&
          u.number <= 36 &&
          ['clic', 'clavier', 'écran', 'import'].includes(u.source) &&
          count(u.enteredAt)
      );
    }
    return mark;
  } catch {
    return null;
  }
}

export function writeMark(storage: KeyValueStorage, mark: JournalMark): boolean {
  try {
    storage.setItem(JOURNAL_MARK_KEY, JSON.stringify(mark));
    return true;
  } catch {
    return false;
  }
}

/**
 * How many of a journal session's spins (`journal`, newest first) the stored
 * history (newest first) holds, assuming it holds the oldest m of them: the m
 * whose newest spins match the history's, nearest to `hint`; on a tie the
 * larger (a spin entered twice is worse than one the journal still keeps).
 */
export function alignedCount(
  history: readonly number[],
  journal: readonly number[],
  hint: number
): number {
  const n = journal.length;
  let best = 0;
  let bestGap = Infinity;
  for (let m = 0; m <= n; m++) {
    const shown = Math.min(history.length, m);
    let ok = true;
    for (let i = 0; i < shown && ok; i++) ok = history[i] === journal[n - m + i];
    if (!ok) continue;
    const gap = Math.abs(m - hint);
    if (gap <= bestGap) {
      best = m;
      bestGap = gap;
    }
  }
  return best;
}

/** What the stored state says at start-up: its save stamp and its history. */
export interface StoredView {
  revision: number;
  savedAt: number;
  history: readonly number[];
  /** A state record was found and applied. */
  found: boolean;
}

/** The mark was written with the stored state's own save: its counts hold as they stand. */
export function markMatches(
  mark: JournalMark | null,
  stored: StoredView,
  session: string
): boolean {
  return (
    mark !== null &&
    mark.session === session &&
    mark.revision === stored.revision &&
    mark.savedAt === stored.savedAt
  );
}

/**
 * Spins of `session` (its spins not withdrawn, newest first) the stored state
 * already holds. A mark of the same save is taken as it stands; otherwise the
 * history decides, near the mark's count (no mark: none held without a record,
 * all of them with one).
 */
export function heldCount(
  mark: JournalMark | null,
  stored: StoredView,
  session: string,
  journal: readonly number[]
): number {
  const own = mark !== null && mark.session === session;
  if (markMatches(mark, stored, session)) return Math.min(mark!.spins, journal.length);
  if (!stored.found) return 0;
  const hint = own ? mark.spins : journal.length;
  return alignedCount(stored.history, journal, hint);
}
