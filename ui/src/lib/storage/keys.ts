// Local storage keys of the interface's records.

/** The session state record (JSON). */
export const STATE_KEY = 'halvex_state';
/** A stored state that could not be used as it stood, kept so that the player can recover it. */
export const STATE_CORRUPT_KEY = 'halvex_state_corrupt';
/** The local state as it was before a remote state replaced it. */
export const STATE_BACKUP_KEY = 'halvex_state_backup';
/** An unreadable session archive, kept aside before a new save replaces it. */
export const SESSIONS_CORRUPT_KEY = 'halvex_sessions_corrupt';
/** The session archive: a JSON list, newest first. */
export const SESSIONS_KEY = 'halvex_sessions';
/** Time of the last new session that cleared the history (milliseconds, decimal text). */
export const LAST_RESET_TIME_KEY = 'halvex_last_reset_time';
