// Everything the session reads from the outside world, passed in so the logic
// runs unchanged in the page and under test with fake timers.
import type { ArgsOf, CommandName, ResultOf } from '../invoke';
import { nativeJournal, type JournalPort } from '../journal/port';

/**
 * Calls a native command by name with that command's arguments; resolves with
 * its result record, rejects with the error text. `invoke` is one.
 */
export type NativeCaller = <C extends CommandName>(cmd: C, args: ArgsOf<C>) => Promise<ResultOf<C>>;

/** A native side that answers in plain JSON (the CLI's batch process, a test's script). */
export type JsonNative = (cmd: CommandName, args: Record<string, unknown>) => Promise<unknown>;

/**
 * A plain-JSON native side as a `NativeCaller`: its replies are taken to be the
 * command's result record, as `invoke` takes the bridge's; callers check what
 * they rely on.
 */
export function typedNative(call: JsonNative): NativeCaller {
  return <C extends CommandName>(cmd: C, args: ArgsOf<C>) =>
    call(cmd, args) as Promise<ResultOf<C>>;
}

export type TimerHandle = unknown;

export interface Timers {
  setTimeout(fn: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
}

/** String key → string value store (the web view's local storage). */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  /** The keys held, by index, and their count (a storage that cannot tell leaves them out). */
  key?(index: number): string | null;
  readonly length?: number;
}

/** Console-like sink for the tagged diagnostic lines. */
export interface Logger {
  log(...args: unknown[]): void;
  warn(...args: unknown[]): void;
  error(...args: unknown[]): void;
}

export interface SessionEnv {
  /** Millisecond clock. */
  now(): number;
  /** Uniform random number in [0, 1). */
  random(): number;
  timers: Timers;
  storage: KeyValueStorage;
  native: NativeCaller;
  logger: Logger;
  /**
   * The spin journal, over `native`; absent where spins are not kept (the
   * headless replay, most tests): the session then works without it.
   */
  journal?: JournalPort | null;
}

function memoryStorage(): KeyValueStorage {
  const data = new Map<string, string>();
  return {
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, String(v)),
    removeItem: (k) => void data.delete(k),
    key: (i) => [...data.keys()][i] ?? null,
    get length() {
      return data.size;
    }
  };
}

/**
 * The page's environment: real clock, Math.random, window timers, local storage
 * (an in-memory store when it is unavailable), the console and the spin
 * journal. `native` is the command bridge, normally `invoke`.
 */
export function browserEnv(native: NativeCaller): SessionEnv {
  let storage: KeyValueStorage;
  try {
    storage = globalThis.localStorage ?? memoryStorage();
  } catch {
    storage = memoryStorage();
  }
  return {
    now: () => Date.now(),
    random: () => Math.random(),
    timers: {
      setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
      clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>)
    },
    storage,
    native,
    logger: console,
    journal: nativeJournal(native)
  };
}

export { memoryStorage };
