// The one live session of the page, shared by the screens, created on first use.
import { invoke } from '$lib/invoke';
import { createLiveSession, type LiveSession } from '$lib/live';
import { browserEnv } from '$lib/session/env';

let session: LiveSession | null = null;

export function appSession(): LiveSession {
  if (!session) {
    session = createLiveSession(browserEnv((cmd, args) => invoke(cmd as never, args as never)));
  }
  return session;
}
