// A session on fake timers and a failing native side, for unit tests of the screen layer.
import { memoryStorage } from '$lib/session/env';
import { createSession, type Session } from '$lib/session/session';
import { provideSubsystemState } from './subsystems';

export function appSessionForTest(): Session {
  const session = createSession({
    now: () => 0,
    random: () => 0.5,
    timers: { setTimeout: () => 0, clearTimeout: () => {} },
    storage: memoryStorage(),
    native: async (cmd) => Promise.reject(`command ${cmd} not found`),
    logger: { log() {}, warn() {}, error() {} }
  });
  return provideSubsystemState(session);
}
