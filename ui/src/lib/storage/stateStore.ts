// How the session state record lies in local storage. "halvex_state" holds
// the head: every field of the record but the three large lists, the stamp,
// and `parts`, the slot ("a" or "b") of each part. The parts are
// - "m0", "m1", ...: the method records, 16 to a part, in list order;
// - "o<block>": the spin records of tours 10·block+1 .. 10·block+10;
// - "x": what the other subsystems keep in the record (the SNIPER's session),
// each a JSON value under "halvex_state_part_<name>_<slot>".
//
// A save writes only the parts whose content changed, each into the slot the
// stored head does not name, and then the head: until the head is written the
// stored state is the previous one, whole. A spin thus writes the head, the
// newest block of spin records and the few method records it changed. A
// record written before parts existed (every field under "halvex_state")
// still reads as it stands; the next save lays it out in parts.
import type { KeyValueStorage, Logger } from '../session/env';
import type { MethodRecord, SpinOutcome } from '../session/types';
import { STATE_KEY } from './keys';
import { methodRecordOf, withLists, type StateHead, type StateRecord } from './record';
import { isRecord } from './values';

/** Method records per part. */
export const METHODS_PER_PART = 16;
/** Tours per block of spin records. */
export const TOURS_PER_BLOCK = 10;
export const PART_KEY_PREFIX = `${STATE_KEY}_part_`;

export type Slot = 'a' | 'b';
export type PartSlots = Record<string, Slot>;

export const partKey = (name: string, slot: Slot): string => `${PART_KEY_PREFIX}${name}_${slot}`;
export const otherSlot = (slot: Slot | undefined): Slot => (slot === 'a' ? 'b' : 'a');

const PART_NAME = /^(m\d{1,4}|o\d{1,9}|x)$/;

/** The slots a stored head names (empty for a record written before parts existed). */
export function readSlots(head: unknown): PartSlots | null {
  if (!isRecord(head) || !isRecord(head.parts)) return null;
  const out: PartSlots = {};
  for (const [name, slot] of Object.entries(head.parts)) {
    if (PART_NAME.test(name) && (slot === 'a' || slot === 'b')) out[name] = slot;
  }
  return out;
}

const partIndex = (name: string) => Number(name.slice(1));

export interface AssembledRecord {
  /** The whole record as one object (the head's fields with the parts put back, no `parts`). */
  record: Record<string, unknown>;
  /** The slots it was read from (null: a record from before parts existed). */
  slots: PartSlots | null;
  /** Parts that could not be read and were left out. */
  badParts: string[];
}

/**
 * Puts the record together from a parsed head and its parts. A part that is
 * missing or does not parse is left out with its log line; the rest loads.
 */
export function assembleRecord(
  storage: KeyValueStorage,
  head: Record<string, unknown>,
  logger: Logger
): AssembledRecord {
  const slots = readSlots(head);
  const record: Record<string, unknown> = { ...head };
  delete record.parts;
  if (slots === null) return { record, slots: null, badParts: [] };
  const badParts: string[] = [];
  const read = (name: string): unknown => {
    const key = partKey(name, slots[name]);
    try {
      const text = storage.getItem(key);
      if (text === null) throw new Error('absente');
      return JSON.parse(text);
    } catch (err) {
      logger.error(`[applyState] Partie "${key}" illisible, ignorée:`, err);
      badParts.push(name);
      return undefined;
    }
  };
  const names = Object.keys(slots);
  const methods: unknown[] = [];
  for (const name of names
    .filter((n) => n[0] === 'm')
    .sort((a, b) => partIndex(a) - partIndex(b))) {
    const part = read(name);
    if (Array.isArray(part)) methods.push(...part);
    else if (part !== undefined) badParts.push(name);
  }
  const outcomes: unknown[] = [];
  // Newest block first, as the list is kept.
  for (const name of names
    .filter((n) => n[0] === 'o')
    .sort((a, b) => partIndex(b) - partIndex(a))) {
    const part = read(name);
    if (Array.isArray(part)) outcomes.push(...part);
    else if (part !== undefined) badParts.push(name);
  }
  record.methods = methods;
  record.spinOutcomes = outcomes;
  if (slots.x) {
    const extras = read('x');
    if (isRecord(extras)) Object.assign(record, extras);
    else if (extras !== undefined) badParts.push('x');
  }
  return { record, slots, badParts };
}

/** The text of each part of a record as it would be written, by part name. */
export type PartTexts = Map<string, string>;

export interface PartWrite {
  /** Head text to write last (with the new slots). */
  head: string;
  slots: PartSlots;
  /** Parts to write first: key and text. */
  writes: [string, string][];
  /** Keys of parts the new head no longer names (both slots), removed once it is written. */
  removals: string[];
}

/**
 * What a save writes: the parts whose text differs from the one last written
 * (`written`), each into the other slot, then the head naming them all.
 */
export function planWrite(
  head: Record<string, unknown>,
  parts: PartTexts,
  written: PartTexts,
  slots: PartSlots
): PartWrite {
  const next: PartSlots = {};
  const writes: [string, string][] = [];
  for (const [name, text] of parts) {
    if (written.get(name) === text && slots[name]) {
      next[name] = slots[name];
      continue;
    }
    next[name] = otherSlot(slots[name]);
    writes.push([partKey(name, next[name]), text]);
  }
  const removals: string[] = [];
  for (const name of Object.keys(slots)) {
    if (!parts.has(name)) removals.push(partKey(name, 'a'), partKey(name, 'b'));
  }
  return { head: JSON.stringify({ ...head, parts: next }), slots: next, writes, removals };
}

/** A method's own values, to tell whether its stored form must be made again. */
const METHOD_FIELDS = [
  'name',
  'kind',
  'enabled',
  'hits',
  'misses',
  'stakeSpent',
  'followTarget',
  'currentGap',
  'maxGap',
  'lastHitTour',
  'id',
  'fromFirebase',
  'maxNumbers',
  'fixedNumbers'
] as const satisfies readonly (keyof MethodRecord)[];

type MethodSeen = { values: unknown[]; numbers: unknown[] };

function methodSeen(m: MethodRecord): MethodSeen {
  return {
    values: METHOD_FIELDS.map((k) => m[k]),
    numbers: Array.isArray(m.fixedNumbers) ? [...m.fixedNumbers] : []
  };
}

/** Whether the method still holds the values it held (no allocation: runs for every method on every save). */
function unchanged(seen: MethodSeen | undefined, m: MethodRecord): boolean {
  if (!seen) return false;
  for (let i = 0; i < METHOD_FIELDS.length; i++) {
    if (seen.values[i] !== m[METHOD_FIELDS[i]]) return false;
  }
  const numbers = Array.isArray(m.fixedNumbers) ? m.fixedNumbers : [];
  if (numbers.length !== seen.numbers.length) return false;
  for (let i = 0; i < numbers.length; i++) if (numbers[i] !== seen.numbers[i]) return false;
  return true;
}

const sameValues = (a: readonly unknown[] | undefined, b: readonly unknown[]): boolean =>
  a !== undefined && a.length === b.length && a.every((v, i) => v === b[i]);

export interface StateWriterIo {
  /** Writes one key (false: refused; the save stops there). */
  write(key: string, value: string): boolean;
  remove(key: string): void;
}

export interface SaveInput {
  head: StateHead;
  methods: readonly MethodRecord[];
  outcomes: readonly SpinOutcome[];
  /** The other subsystems' values (null: keep the ones last written). */
  extras: Partial<StateRecord> | null;
}

/**
 * Writes the record in parts and remembers what it wrote, so that the next
 * save makes and writes again only what changed.
 */
export class StateWriter {
  private slots: PartSlots = {};
  private written: PartTexts = new Map();
  private methodSeen: MethodSeen[] = [];
  private methodRecords: MethodRecord[] = [];
  private methodTexts: string[] = [];
  private blockSeen = new Map<string, readonly SpinOutcome[]>();
  private extras: Partial<StateRecord> = {};

  constructor(private readonly io: StateWriterIo) {}

  /** The stored record was read (with the slots its head names): the next save writes every part. */
  adopt(slots: PartSlots | null): void {
    this.slots = slots ?? {};
    this.written = new Map();
    this.methodSeen = [];
    this.blockSeen = new Map();
  }

  /** The stored form of the methods, made again only for those that changed; and which parts changed. */
  private methodParts(methods: readonly MethodRecord[], texts: PartTexts): void {
    const dirty = new Set<number>();
    for (let i = 0; i < methods.length; i++) {
      if (unchanged(this.methodSeen[i], methods[i])) continue;
      this.methodSeen[i] = methodSeen(methods[i]);
      this.methodRecords[i] = methodRecordOf(methods[i]);
      this.methodTexts[i] = JSON.stringify(this.methodRecords[i]);
      dirty.add(Math.floor(i / METHODS_PER_PART));
    }
    this.methodSeen.length = methods.length;
    this.methodRecords.length = methods.length;
    this.methodTexts.length = methods.length;
    for (let p = 0; p * METHODS_PER_PART < methods.length; p++) {
      const name = `m${p}`;
      const kept = this.written.get(name);
      texts.set(
        name,
        kept !== undefined && !dirty.has(p)
          ? kept
          : `[${this.methodTexts.slice(p * METHODS_PER_PART, (p + 1) * METHODS_PER_PART).join(',')}]`
      );
    }
  }

  private outcomeParts(
    outcomes: readonly SpinOutcome[],
    texts: PartTexts
  ): Map<string, SpinOutcome[]> {
    const blocks = new Map<string, SpinOutcome[]>();
    for (const o of outcomes) {
      const name = `o${Math.floor((o.tour - 1) / TOURS_PER_BLOCK)}`;
      let block = blocks.get(name);
      if (!block) blocks.set(name, (block = []));
      block.push(o);
    }
    for (const [name, block] of blocks) {
      const kept = this.written.get(name);
      texts.set(
        name,
        kept !== undefined && sameValues(this.blockSeen.get(name), block)
          ? kept
          : JSON.stringify(block)
      );
    }
    return blocks;
  }

  /**
   * Writes the parts that changed, then the head; returns the whole record
   * (null when a write was refused: the stored state is then the previous one).
   */
  save(input: SaveInput, stamp: Record<string, unknown>): StateRecord | null {
    const texts: PartTexts = new Map();
    this.methodParts(input.methods, texts);
    const blocks = this.outcomeParts(input.outcomes, texts);
    if (input.extras !== null) {
      this.extras = input.extras;
      texts.set('x', JSON.stringify(input.extras));
    } else if (this.written.has('x')) texts.set('x', this.written.get('x')!);
    else texts.set('x', JSON.stringify(this.extras));
    const plan = planWrite({ ...input.head, ...stamp }, texts, this.written, this.slots);
    for (const [key, text] of plan.writes) if (!this.io.write(key, text)) return null;
    if (!this.io.write(STATE_KEY, plan.head)) return null;
    for (const key of plan.removals) this.io.remove(key);
    this.slots = plan.slots;
    this.written = texts;
    this.blockSeen = blocks;
    return {
      ...withLists(input.head, {
        methods: this.methodRecords.slice(),
        spinOutcomes: [...input.outcomes]
      }),
      ...this.extras
    };
  }
}
