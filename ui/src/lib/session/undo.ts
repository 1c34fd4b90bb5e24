// Withdrawing spins: before each spin the session keeps a copy of everything
// the spin may change (its own state and the engines' parts), so that the bin
// button puts the session back as it stood, several spins back.

/** How many spins can be withdrawn with everything they changed. */
export const UNDO_DEPTH = 20;

/**
 * A subsystem's share of the undo copy: `take` returns a copy that later
 * changes of the subsystem leave alone, `restore` puts such a copy back in
 * place (the subsystem's objects keep their identity).
 */
export interface UndoPart {
  take(): unknown;
  restore(saved: unknown): void;
  /**
   * Keys of the session state the part copies and restores itself (a table
   * too large to copy whole at every spin); the session's own copy leaves them out.
   */
  stateKeys?: readonly string[];
}

/**
 * Fields the player sets rather than a spin: withdrawing a spin keeps them as
 * they are now (a chip chosen or a stop moved after the spin stays chosen).
 */
export const PLAYER_SETTINGS: ReadonlySet<string> = new Set([
  'stopGain',
  'stopLoss',
  'capitalOrigin',
  'chipIndex',
  'rouletteType',
  'martingaleType',
  'martingaleMax',
  'totalStakeCap',
  'suiveuseTours',
  'suiveuseMaxChips',
  'suiveuseKeepWinners',
  'playZero',
  'playRepetition',
  'limitHistory',
  'maxHistorySize',
  'autoSniper',
  'aiAutoRefresh',
  'aiLearningEnabled',
  'observationSpins',
  'lossAlertAfter',
  'autoPauseEnabled',
  'autoPauseAfter',
  'sessionMaxLossEnabled',
  'sessionMaxLoss',
  // The handler's own flag, never part of a copy.
  'isProcessingSpin'
]);

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;

/**
 * A deep copy of plain data: arrays, maps, sets, plain and class objects (the
 * prototype is kept), primitives and functions as they are.
 */
export function deepCopy<T>(value: T): T {
  if (!isObject(value)) return value;
  if (Array.isArray(value)) return value.map((v) => deepCopy(v)) as T;
  if (ArrayBuffer.isView(value)) return (value as unknown as { slice(): T }).slice();
  if (value instanceof Map)
    return new Map([...value].map(([k, v]) => [deepCopy(k), deepCopy(v)])) as T;
  if (value instanceof Set) return new Set([...value].map((v) => deepCopy(v))) as T;
  const out = Object.create(Object.getPrototypeOf(value)) as Record<string, unknown>;
  for (const key of Object.keys(value)) out[key] = deepCopy(value[key]);
  return out as T;
}

const sameKind = (a: unknown, b: unknown) =>
  isObject(a) &&
  isObject(b) &&
  Array.isArray(a) === Array.isArray(b) &&
  Object.getPrototypeOf(a) === Object.getPrototypeOf(b);

/**
 * Puts `saved` (a copy made by `deepCopy`) back into `target` in place: objects
 * and lists of the same kind are filled again rather than replaced, so that
 * whoever holds them sees the restored values; keys absent from the copy go.
 * Keys in `keep` are left as they are.
 */
export function restoreInto(
  target: Record<string, unknown>,
  saved: Record<string, unknown>,
  keep: ReadonlySet<string> = new Set()
): void {
  for (const key of Object.keys(target)) {
    if (!keep.has(key) && !Object.hasOwn(saved, key)) delete target[key];
  }
  for (const key of Object.keys(saved)) {
    if (keep.has(key)) continue;
    target[key] = restoredValue(target[key], saved[key]);
  }
}

function restoredValue(current: unknown, saved: unknown): unknown {
  if (!sameKind(current, saved)) return deepCopy(saved);
  if (current instanceof Map && saved instanceof Map) {
    current.clear();
    for (const [k, v] of saved) current.set(deepCopy(k), deepCopy(v));
    return current;
  }
  if (current instanceof Set && saved instanceof Set) {
    current.clear();
    for (const v of saved) current.add(deepCopy(v));
    return current;
  }
  if (Array.isArray(current) && Array.isArray(saved)) {
    // A list is replaced (a new list is what tells the screens it changed),
    // its records refilled in place.
    return saved.map((v, i) => restoredValue(current[i], v));
  }
  restoreInto(current as Record<string, unknown>, saved as Record<string, unknown>);
  return current;
}

/**
 * What a spin left of the figures that only spins, a new session, a reset or a
 * loaded state move: when they have changed since, the copy no longer applies.
 */
export interface SpinMark {
  history: readonly number[];
  tour: number;
  capitalCurrent: number;
  totalReturn: number;
  currentSessionProfit: number;
}

export function spinMark(s: SpinMark): SpinMark {
  return {
    history: s.history,
    tour: s.tour,
    capitalCurrent: s.capitalCurrent,
    totalReturn: s.totalReturn,
    currentSessionProfit: s.currentSessionProfit
  };
}

export function sameMark(a: SpinMark, b: SpinMark): boolean {
  return (
    a.history === b.history &&
    Object.is(a.tour, b.tour) &&
    Object.is(a.capitalCurrent, b.capitalCurrent) &&
    Object.is(a.totalReturn, b.totalReturn) &&
    Object.is(a.currentSessionProfit, b.currentSessionProfit)
  );
}

/** One spin's copy: the state before it, each part's share, and the mark the spin left. */
export interface UndoEntry {
  state: Record<string, unknown>;
  parts: Map<string, unknown>;
  after: SpinMark;
}

/** The last `depth` copies, newest last. */
export class UndoStack {
  private entries: UndoEntry[] = [];
  constructor(readonly depth = UNDO_DEPTH) {}

  get size(): number {
    return this.entries.length;
  }

  push(entry: UndoEntry): void {
    this.entries.push(entry);
    if (this.entries.length > this.depth) this.entries.shift();
  }

  peek(): UndoEntry | undefined {
    return this.entries[this.entries.length - 1];
  }

  pop(): UndoEntry | undefined {
    return this.entries.pop();
  }

  clear(): void {
    this.entries = [];
  }
}
