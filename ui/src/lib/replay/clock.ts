// A virtual clock for replays: timers fire only when the replay lets time pass,
// and native calls are counted so the replay can wait for every one of them.
import type { JsonNative, Logger, SessionEnv } from '../session/env';
import { memoryStorage, typedNative } from '../session/env';

interface Timer {
  id: number;
  due: number;
  fn: () => void;
}

export interface VirtualEnv extends SessionEnv {
  /** Runs every timer due up to `until` (in due order, the clock following them) and waits for
   *  every native call they or earlier code started; the clock then stands at `until`. */
  settle(until: number): Promise<void>;
  /** Native calls still unanswered. */
  readonly pendingNative: number;
}

const flush = () => new Promise<void>((resolve) => setImmediate(resolve));

export function virtualEnv(options: {
  start: number;
  random: () => number;
  native: JsonNative;
  logger: Logger;
}): VirtualEnv {
  let clock = options.start;
  let nextId = 1;
  const timers = new Map<number, Timer>();
  let pending = 0;
  let drained: (() => void) | null = null;

  const native = typedNative((cmd, args) => {
    pending++;
    const done = () => {
      pending--;
      if (pending === 0 && drained) {
        const d = drained;
        drained = null;
        d();
      }
    };
    let call: Promise<unknown>;
    try {
      call = Promise.resolve(options.native(cmd, args));
    } catch (err) {
      call = Promise.reject(err);
    }
    return call.finally(done);
  });

  async function drain(): Promise<void> {
    // Replies resolve promises whose continuations may start further calls.
    for (;;) {
      if (pending > 0) await new Promise<void>((resolve) => (drained = resolve));
      await flush();
      if (pending === 0) return;
    }
  }

  return {
    now: () => clock,
    random: options.random,
    timers: {
      setTimeout(fn, ms) {
        const id = nextId++;
        timers.set(id, { id, due: clock + Math.max(0, Number(ms) || 0), fn });
        return id;
      },
      clearTimeout(handle) {
        timers.delete(handle as number);
      }
    },
    storage: memoryStorage(),
    native,
    logger: options.logger,
    get pendingNative() {
      return pending;
    },
    async settle(until) {
      for (;;) {
        await drain();
        let next: Timer | null = null;
        for (const t of timers.values()) {
          if (t.due > until) continue;
          if (!next || t.due < next.due || (t.due === next.due && t.id < next.id)) next = t;
        }
        if (!next) break;
        timers.delete(next.id);
        clock = Math.max(clock, next.due);
        next.fn();
      }
      clock = Math.max(clock, until);
    }
  };
}
