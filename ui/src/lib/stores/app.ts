// The one live session of the page, shared by the screens, created on first use.
import { invoke } from '$lib/invoke';
import { browserEnv } from '$lib/session/env';
import { createSession, type Session } from '$lib/session/session';

let session: Session | null = null;

export function appSession(): Session {
  if (!session) {
    session = createSession(browserEnv((cmd, args) => invoke(cmd as never, args as never)));
  }
  return session;
}
