// The one live session of the page, shared by the screens, created on first use.
import { invoke } from '$lib/invoke';
import { createLiveSession, type LiveSession } from '$lib/live';
import { browserEnv, type SessionEnv } from '$lib/session/env';
import { getRemote } from '$lib/remote';

let env: SessionEnv | null = null;
let session: LiveSession | null = null;

/** The page's environment (clock, random source, timers, storage, bridge, console). */
export function appEnv(): SessionEnv {
  if (!env) env = browserEnv((cmd, args) => invoke(cmd, args));
  return env;
}

export function appSession(): LiveSession {
  if (!session) {
    session = createLiveSession(appEnv(), { remote: getRemote() });
  }
  return session;
}
