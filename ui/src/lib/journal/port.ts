// The spin journal as the session sees it: the native journal's commands,
// typed, over the environment's native caller. The headless replay has no
// journal (its environment leaves `journal` out), so nothing here runs there.
import type { ArgsOf, CommandName, ResultOf } from '../invoke';

/** A typed native caller (the session environment's `native`). */
type NativeCaller = <C extends CommandName>(cmd: C, args: ArgsOf<C>) => Promise<ResultOf<C>>;

/** The table every spin goes to until tables can be chosen. */
export const DEFAULT_TABLE = 'Table principale';

/** Most spins one read returns. */
export const READ_MAX = 100_000;
/** Most spins one import takes. */
export const IMPORT_MAX_SPINS = 1_000_000;

type Call<C extends CommandName> = (args: ArgsOf<C>) => Promise<ResultOf<C>>;

export interface JournalPort {
  status: Call<'journal_status'>;
  append: Call<'journal_append'>;
  book: Call<'journal_book'>;
  withdraw: Call<'journal_withdraw'>;
  read: Call<'journal_read'>;
  evidence: Call<'journal_evidence'>;
  importSpins: Call<'journal_import'>;
  exportCsv: Call<'journal_export'>;
  sessions: Call<'journal_sessions'>;
  closeSession: Call<'journal_session_close'>;
}

/** The journal behind the native bridge. */
export function nativeJournal(native: NativeCaller): JournalPort {
  return {
    status: (a) => native('journal_status', a),
    append: (a) => native('journal_append', a),
    book: (a) => native('journal_book', a),
    withdraw: (a) => native('journal_withdraw', a),
    read: (a) => native('journal_read', a),
    evidence: (a) => native('journal_evidence', a),
    importSpins: (a) => native('journal_import', a),
    exportCsv: (a) => native('journal_export', a),
    sessions: (a) => native('journal_sessions', a),
    closeSession: (a) => native('journal_session_close', a)
  };
}
