// Local storage keys of the interface's records.

/** The session state record (JSON). */
export const STATE_KEY = 'halvex_state';
// Copies set aside are dated keys (aside.ts); these undated ones were written
// before, and still count as the oldest copies of their record.
/** A stored state that could not be used as it stood. */
export const STATE_CORRUPT_KEY = 'halvex_state_corrupt';
/** The local state as it was before a remote state replaced it. */
export const STATE_BACKUP_KEY = 'halvex_state_backup';
/** An unreadable session archive. */
export const SESSIONS_CORRUPT_KEY = 'halvex_sessions_corrupt';
/** The session archive: a JSON list, newest first. */
export const SESSIONS_KEY = 'halvex_sessions';
/** Time of the last new session that cleared the history (milliseconds, decimal text). */
export const LAST_RESET_TIME_KEY = 'halvex_last_reset_time';
