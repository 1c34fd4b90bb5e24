// The subsystems' part of the session state for tests that build a bare session
// and install only the subsystem under test.
import type { Session } from '$lib/session/session';
import { createLocalTrackers } from '$lib/engine/methods/trackers';
import { defaultStakingState } from '$lib/staking/state';

/** Puts the local trackers and, unless `staking` is false, the staking defaults into the state. */
export function provideSubsystemState(session: Session, { staking = true } = {}): Session {
  session.provideState(createLocalTrackers());
  if (staking) session.provideState(defaultStakingState());
  return session;
}
