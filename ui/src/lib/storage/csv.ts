// CSV export of the spin history, and import of a history from a file (this
// program's own export, or a plain list of numbers).
import type { SessionState } from '../session/flow';
import { UNLIMITED_HISTORY_SIZE } from '../session/state';
import { RED_NUMBERS } from '../wheel';

export const CSV_HEADER = ['Spin', 'Numéro', 'Couleur', 'Méthodes Actives', 'Résultat'] as const;

export function colourName(n: number): 'Vert' | 'Rouge' | 'Noir' {
  if (n === 0) return 'Vert';
  return RED_NUMBERS.has(n) ? 'Rouge' : 'Noir';
}

/** A cell as written: plain, unless it holds a separator, a quote or a line break. */
function cell(text: string): string {
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

/**
 * One line per spin, newest first: its position counted from the oldest, the
 * number, its colour, the methods enabled now and whether the current coverage
 * holds the number.
 */
export function exportHistoryCsv(
  s: Pick<SessionState, 'history' | 'methods' | 'coveredNumbers'>
): string {
  const active = s.methods
    .filter((m) => m.enabled)
    .map((m) => m.name)
    .join('; ');
  const covered = new Set(s.coveredNumbers);
  const lines = [CSV_HEADER.join(',')];
  const n = s.history.length;
  s.history.forEach((spin, i) => {
    lines.push(
      [
        String(n - i),
        String(spin),
        colourName(spin),
        cell(active),
        covered.has(spin) ? 'GAGNÉ' : 'PERDU'
      ].join(',')
    );
  });
  return lines.join('\n');
}

/** "quillet_export_2025-03-14.csv", with today's date in UTC. */
export function csvFileName(now: number): string {
  return `quillet_export_${new Date(now).toISOString().slice(0, 10)}.csv`;
}

export const CSV_MIME = 'text/csv';

// ---------------------------------------------------------------------------
// Import

/** Larger files are refused before reading (a history is a few kilobytes). */
export const IMPORT_MAX_CHARS = 1_000_000;

export interface SkippedLine {
  /** 1-based line number in the file. */
  line: number;
  reason: string;
}

export interface CsvReading {
  /** Spins read, oldest first. */
  spins: number[];
  format: 'export' | 'list';
  skipped: SkippedLine[];
  /** Set when the file as a whole cannot be read. */
  error?: string;
}

/** Splits one CSV line into cells, honouring double quotes. */
export function splitCsvLine(line: string): string[] {
  const cells: string[] = [];
  let cur = '';
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (quoted) {
      if (c === '"' && line[i + 1] === '"') {
        cur += '"';
        i++;
      } else if (c === '"') quoted = false;
      else cur += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') {
      cells.push(cur);
      cur = '';
    } else cur += c;
  }
  cells.push(cur);
  return cells;
}

function quoteText(t: string): string {
  return t.length > 20 ? `${t.slice(0, 20)}…` : t;
}

/** A spin number written as text, or the French reason it is not one. */
function readSpin(text: string): number | string {
  const t = text.trim();
  if (t === '') return 'numéro manquant';
  if (!/^\d+$/.test(t)) return `« ${quoteText(t)} » n'est pas un numéro`;
  const n = Number(t);
  if (n > 36) return `« ${quoteText(t)} » n'est pas entre 0 et 36`;
  return n;
}

const normaliseHeader = (t: string) =>
  t
    .trim()
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '');

/**
 * Reads spins from a file's text. This program's export (header "Spin,Numéro,…",
 * newest first) takes the number column; any other text is a list of numbers,
 * one per line or separated by commas, semicolons or spaces, oldest first, with
 * an optional header line. A line holding anything that is not a number 0..36
 * is skipped whole, with its reason.
 */
export function parseSpinsCsv(text: string): CsvReading {
  if (text.length > IMPORT_MAX_CHARS) {
    return { spins: [], format: 'list', skipped: [], error: 'Fichier trop volumineux (max 1 Mo)' };
  }
  const lines = text.replace(/^\uFEFF/, '').split(/\r\n|\r|\n/);
  const first = lines.findIndex((l) => l.trim() !== '');
  if (first < 0) return { spins: [], format: 'list', skipped: [], error: 'Fichier vide' };
  const skipped: SkippedLine[] = [];
  const head = splitCsvLine(lines[first]).map(normaliseHeader);

  if (head[0] === 'spin' && head[1] === 'numero') {
    const newestFirst: number[] = [];
    for (let i = first + 1; i < lines.length; i++) {
      if (lines[i].trim() === '') continue;
      const cells = splitCsvLine(lines[i]);
      const v = readSpin(cells[1] ?? '');
      if (typeof v === 'number') newestFirst.push(v);
      else skipped.push({ line: i + 1, reason: v });
    }
    return { spins: newestFirst.reverse(), format: 'export', skipped };
  }

  const spins: number[] = [];
  for (let i = first; i < lines.length; i++) {
    const line = lines[i].trim();
    if (line === '') continue;
    // A first line without any digit is a header.
    if (i === first && !/\d/.test(line)) continue;
    const tokens = line.split(/[,;\s]+/).filter((t) => t !== '');
    const values: number[] = [];
    let reason: string | null = null;
    for (const t of tokens) {
      const v = readSpin(t);
      if (typeof v === 'number') values.push(v);
      else {
        reason = v;
        break;
      }
    }
    if (reason !== null) skipped.push({ line: i + 1, reason });
    else spins.push(...values);
  }
  return { spins, format: 'list', skipped };
}

export interface ImportPlan {
  /** The history after the import (a new array). */
  history: number[];
  /** Spins that found room in the history. */
  kept: number;
  /** Spins beyond the history limit, left out (the oldest of the file). */
  dropped: number;
  /** The history limit in force. */
  limit: number;
}

/**
 * Puts spins read oldest first behind the current history, as if they had
 * been entered before the session: the newest of the file lands right after
 * the session's oldest spin. Only as many as the history limit leaves room for
 * are kept, the file's newest ones first.
 */
export function planImport(
  s: Pick<SessionState, 'history' | 'limitHistory' | 'maxHistorySize'>,
  spinsOldestFirst: readonly number[]
): ImportPlan {
  const size = s.maxHistorySize;
  const limit =
    s.limitHistory && Number.isInteger(size) && size >= 1
      ? Math.min(size, UNLIMITED_HISTORY_SIZE)
      : UNLIMITED_HISTORY_SIZE;
  const room = Math.max(0, limit - s.history.length);
  const newestFirst = spinsOldestFirst.slice().reverse();
  const taken = newestFirst.slice(0, room);
  return {
    history: [...s.history, ...taken],
    kept: taken.length,
    dropped: newestFirst.length - taken.length,
    limit
  };
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** The French report of an import shown to the player. */
export function importMessage(reading: CsvReading, plan: ImportPlan | null): string {
  if (reading.error) return `Import impossible : ${reading.error}`;
  const parts: string[] = [];
  if (reading.spins.length === 0) parts.push('Aucun numéro valide dans le fichier');
  else if (!plan || plan.dropped === 0) {
    parts.push(plural(plan?.kept ?? 0, 'spin importé', 'spins importés'));
  } else {
    parts.push(
      `${plural(reading.spins.length, 'spin lu', 'spins lus')}, ${plan.kept} importé${plan.kept === 1 ? '' : 's'} (limite de l'historique : ${plan.limit} spins)`
    );
  }
  if (reading.skipped.length > 0) {
    const shown = reading.skipped
      .slice(0, 3)
      .map((s) => `ligne ${s.line} : ${s.reason}`)
      .join(' ; ');
    const more = reading.skipped.length > 3 ? ' ; …' : '';
    parts.push(
      `${plural(reading.skipped.length, 'ligne ignorée', 'lignes ignorées')} (${shown}${more})`
    );
  }
  return parts.join(' · ');
}
