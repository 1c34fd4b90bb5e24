// `--state FILE` of the replay: a record in the stored-state form applied
// before the first spin, as after a restart without a remote identity. It goes
// through the persistence module's `applyState`, the one way a stored record
// enters a session (unusable values take their defaults and are logged).
import type { LiveSession } from '../live';

export function applyStoredState(session: LiveSession, record: Record<string, unknown>): void {
  session.persistence.applyState(record);
}
