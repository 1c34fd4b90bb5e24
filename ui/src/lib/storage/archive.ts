// The local archive of sessions ("📜 Historique Sessions"), newest first.
import type { SessionState } from '../session/flow';
import { netProfit } from '../staking/money';
import { formatSignedMoney } from '../format/money';
import { isSpinNumber } from '../wheel';
import { STORED_HISTORY_MAX } from './record';
import { isRecord } from './values';
import { finiteOrZero } from '$lib/guards';

export const ARCHIVE_MAX = 20;

export interface ArchiveEntry {
  /** Save time in milliseconds. */
  id: number;
  /** Save time as ISO text. */
  date: string;
  /** Length of the in-memory history when saved. */
  spins: number;
  profit: number;
  capitalStart: number;
  capitalEnd: number;
  /** Names of the methods enabled when saved. */
  methods: string[];
  /** The newest 50 spins. */
  history: number[];
}

type Source = Pick<
  SessionState,
  'history' | 'methods' | 'totalReturn' | 'capitalOrigin' | 'capitalCurrent'
>;

export function archiveEntryOf(s: Source, now: number): ArchiveEntry {
  return {
    id: now,
    date: new Date(now).toISOString(),
    spins: s.history.length,
    profit: netProfit(s),
    capitalStart: s.capitalOrigin,
    capitalEnd: s.capitalCurrent,
    methods: s.methods.filter((m) => m.enabled).map((m) => m.name),
    history: s.history.slice(0, STORED_HISTORY_MAX)
  };
}

/** The list with `entry` first, at most 20 entries. */
export function withEntry(list: readonly ArchiveEntry[], entry: ArchiveEntry): ArchiveEntry[] {
  return [entry, ...list].slice(0, ARCHIVE_MAX);
}

/** Largest magnitude of a time a `Date` can hold (ms). */
const DATE_RANGE_MS = 8.64e15;

/** The save time of an entry: an integer that is a valid date, else undefined. */
function entryTime(v: unknown): number | undefined {
  return typeof v === 'number' && Number.isInteger(v) && Math.abs(v) <= DATE_RANGE_MS
    ? v
    : undefined;
}

export interface ArchiveReading {
  entries: ArchiveEntry[];
  /** False when the text, or one of its entries, could not be used as it stood. */
  ok: boolean;
  /** Entries left out (not an object, no usable save time, a save time already listed). */
  rejected: unknown[];
}

/**
 * The stored list: text that does not parse, or is not a list, gives an empty
 * archive; entries without a usable save time (it is also the entry's key in
 * the list) are left out and returned apart, and the fields of the others are
 * made safe to show.
 */
export function parseArchive(text: string | null): ArchiveReading {
  if (text === null) return { entries: [], ok: true, rejected: [] };
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return { entries: [], ok: false, rejected: [] };
  }
  if (!Array.isArray(raw)) return { entries: [], ok: false, rejected: [] };
  const entries: ArchiveEntry[] = [];
  const rejected: unknown[] = [];
  const ids = new Set<number>();
  for (const e of raw) {
    if (entries.length === ARCHIVE_MAX) break;
    const id = isRecord(e) ? entryTime(e.id) : undefined;
    if (!isRecord(e) || id === undefined || ids.has(id)) {
      rejected.push(e);
      continue;
    }
    ids.add(id);
    const date =
      typeof e.date === 'string' && !Number.isNaN(Date.parse(e.date))
        ? e.date
        : new Date(id).toISOString();
    entries.push({
      id,
      date,
      spins: finiteOrZero(e.spins),
      profit: finiteOrZero(e.profit),
      capitalStart: finiteOrZero(e.capitalStart),
      capitalEnd: finiteOrZero(e.capitalEnd),
      methods: Array.isArray(e.methods) ? e.methods.filter((m) => typeof m === 'string') : [],
      history: Array.isArray(e.history)
        ? e.history.filter(isSpinNumber).slice(0, STORED_HISTORY_MAX)
        : []
    });
  }
  return { entries, ok: rejected.length === 0, rejected };
}

/** "14/03/2025 09:05" (French day format, hours:minutes); the raw text when it is not a date. */
export function formatArchiveDate(iso: string): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  const day = d.toLocaleDateString('fr-FR');
  const time = d.toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit' });
  return `${day} ${time}`;
}

export function formatArchiveProfit(profit: number): string {
  return `${formatSignedMoney(profit)} €`;
}
