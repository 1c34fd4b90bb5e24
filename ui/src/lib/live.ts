// The page's live session: the session console with every subsystem plugged
// into its per-spin flow. The page and the headless replay tool both build
// their session here, so they always run the same logic.
import type { SessionEnv } from './session/env';
import { createSession, type Session, type SessionOptions } from './session/session';
import { installPersistence, type Persistence } from './storage/persistence';

export type LiveSession = Session & { persistence: Persistence };

export function createLiveSession(env: SessionEnv, options: SessionOptions = {}): LiveSession {
  const session = createSession(env, options);
  // Subsystems install themselves here, one call each, in the order of the flow.
  // Persistence comes last: it stores and restores what the others hold.
  const persistence = installPersistence(session, env);
  return Object.assign(session, { persistence });
}
