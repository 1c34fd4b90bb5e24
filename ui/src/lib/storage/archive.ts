// The local archive of sessions ("📜 Historique Sessions"), newest first.
import type { SessionState } from '../session/flow';
import { netProfitOf } from '../stores/view';
import { formatSignedMoney } from '../format/money';
import { isSpinNumber } from '../wheel';
import { STORED_HISTORY_MAX } from './record';
import { isRecord } from './values';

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
    profit: netProfitOf(s),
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

const finite = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/**
 * The stored list: text that does not parse, or is not a list, gives an empty
 * archive; entries that are not objects are left out and the fields of the
 * others are made safe to show.
 */
export function parseArchive(text: string | null): { entries: ArchiveEntry[]; ok: boolean } {
  if (text === null) return { entries: [], ok: true };
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return { entries: [], ok: false };
  }
  if (!Array.isArray(raw)) return { entries: [], ok: false };
  const entries: ArchiveEntry[] = [];
  let ok = true;
  for (const e of raw) {
    if (!isRecord(e)) {
      ok = false;
      continue;
    }
    const id = finite(e.id);
    const date = typeof e.date === 'string' ? e.date : new Date(id).toISOString();
    entries.push({
      id,
      date,
      spins: finite(e.spins),
      profit: finite(e.profit),
      capitalStart: finite(e.capitalStart),
      capitalEnd: finite(e.capitalEnd),
      methods: Array.isArray(e.methods) ? e.methods.filter((m) => typeof m === 'string') : [],
      history: Array.isArray(e.history)
        ? e.history.filter(isSpinNumber).slice(0, STORED_HISTORY_MAX)
        : []
    });
    if (entries.length === ARCHIVE_MAX) break;
  }
  return { entries, ok };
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
