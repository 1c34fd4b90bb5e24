// A time limit for a remote call. The hosted store keeps a write pending for as
// long as it cannot reach the service, so a caller that waits for it would wait
// forever; past the limit the call counts as failed ("deadline-exceeded"). What
// the call does later is ignored (a late failure is swallowed).
//
// The hosted store's persistent local cache stays off: local storage already
// holds the reference copy of everything the page must not lose (the state,
// the pending profit-and-loss entries), and a second offline queue would, after
// a restart, replay full-state writes older than the ones this page makes.
import type { Timers } from '../session/env';
import { RemoteError } from './port';

/** How long a remote write may take before it counts as failed. */
export const REMOTE_WRITE_TIMEOUT_MS = 10_000;

export function withDeadline<T>(p: Promise<T>, ms: number, timers: Timers): Promise<T> {
  return new Promise((ok, fail) => {
    const t = timers.setTimeout(
      () => fail(new RemoteError('deadline-exceeded', `no answer after ${ms} ms`)),
      ms
    );
    p.then(
      (v) => {
        timers.clearTimeout(t);
        ok(v);
      },
      (e) => {
        timers.clearTimeout(t);
        fail(e);
      }
    );
  });
}
