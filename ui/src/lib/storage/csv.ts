// CSV export of the spin history, and import of a history from a file (this
// program's own export, or a plain list of numbers).
import type { SessionState } from '../session/flow';
import { outcomeLookup, type SpinOutcome } from '../session/outcomes';
import { UNLIMITED_HISTORY_SIZE } from '../session/state';
import { RED_NUMBERS } from '../wheel';

export const CSV_HEADER = ['Spin', 'Numéro', 'Couleur', 'Méthodes Actives', 'Résultat'] as const;

export function colourName(n: number): 'Vert' | 'Rouge' | 'Noir' {
  if (n === 0) return 'Vert';
  return RED_NUMBERS.has(n) ? 'Rouge' : 'Noir';
}

/**
 * A cell as written. A cell that a spreadsheet would read as a formula (it
 * starts with =, +, -, @, a tab or a carriage return) gets a leading single
 * quote inside quotes, so that it shows as the text it is; a cell holding a
 * separator, a quote or a line break is quoted.
 */
export function csvCell(text: string): string {
  if (/^[=+\-@\t\r]/.test(text)) return `"'${text.replaceAll('"', '""')}"`;
  return /[",;\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

const RESULT_TEXT: Record<SpinOutcome['result'], string> = {
  won: 'GAGNÉ',
  lost: 'PERDU',
  observed: 'OBSERVÉ',
  none: 'SANS MISE'
};

/**
 * One line per spin, newest first: its position counted from the oldest, the
 * number, its colour, the methods that were on the table when it fell and its
 * result as it was booked ("GAGNÉ", "PERDU"; "OBSERVÉ" while paused, "SANS
 * MISE" when nothing was staked). A spin without a record (imported, or from
 * before spins were recorded) leaves both columns empty.
 */
export function exportHistoryCsv(
  s: Pick<SessionState, 'history' | 'tour' | 'spinOutcomes'>
): string {
  const at = outcomeLookup(s);
  const lines = [CSV_HEADER.join(',')];
  const n = s.history.length;
  s.history.forEach((spin, i) => {
    const o = at(i);
    lines.push(
      [
        String(n - i),
        String(spin),
        colourName(spin),
        csvCell(o ? o.methods.join('; ') : ''),
        o ? RESULT_TEXT[o.result] : ''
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

/**
 * Larger files are refused before reading: room for a million spins in this
 * program's exports (the journal's lines are the longest, under 100 bytes).
 */
export const IMPORT_MAX_CHARS = 100_000_000;
export const IMPORT_MAX_BYTES = IMPORT_MAX_CHARS;
const TOO_LARGE = 'Fichier trop volumineux (max 100 Mo)';

/** The French refusal of a file by its size in bytes, before it is read; null when it may be read. */
export function importSizeError(bytes: number): string | null {
  if (bytes <= IMPORT_MAX_BYTES) return null;
  const mo = (bytes / 1_000_000).toFixed(1).replace('.', ',');
  return `Import impossible : fichier trop volumineux (${mo} Mo, max 100 Mo)`;
}

/**
 * A file's text: UTF-8 (with or without a byte-order mark), else Windows-1252,
 * the encoding a French spreadsheet saves its CSV files in.
 */
export function decodeImportBytes(bytes: Uint8Array): string {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return new TextDecoder('windows-1252').decode(bytes);
  }
}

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

export interface CsvRecord {
  /** 1-based line on which the record starts. */
  line: number;
  cells: string[];
}

/**
 * Splits a CSV text into records and cells, honouring double quotes: a quoted
 * cell may hold the separator, doubled quotes and line breaks. Lines end with
 * LF, CRLF or CR.
 */
export function readCsvRecords(text: string, separator = ','): CsvRecord[] {
  const records: CsvRecord[] = [];
  let cells: string[] = [];
  let cur = '';
  let quoted = false;
  let line = 1;
  let start = 1;
  const endRecord = () => {
    cells.push(cur);
    records.push({ line: start, cells });
    cells = [];
    cur = '';
  };
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        cur += '"';
        i++;
      } else if (c === '"') quoted = false;
      else {
        if (c === '\n' || (c === '\r' && text[i + 1] !== '\n')) line++;
        cur += c;
      }
    } else if (c === '"') quoted = true;
    else if (c === separator) {
      cells.push(cur);
      cur = '';
    } else if (c === '\r' || c === '\n') {
      if (c === '\r' && text[i + 1] === '\n') i++;
      endRecord();
      line++;
      start = line;
    } else cur += c;
  }
  if (cur !== '' || cells.length > 0) endRecord();
  return records;
}

/** Splits one CSV line into cells, honouring double quotes. */
export function splitCsvLine(line: string, separator = ','): string[] {
  return readCsvRecords(line, separator)[0]?.cells ?? [''];
}

function quoteText(t: string): string {
  return t.length > 20 ? `${t.slice(0, 20)}…` : t;
}

/**
 * A spin number written as text, or the French reason it is not one. A whole
 * number written with decimals ("17,00", "17.0"), as a spreadsheet may save
 * it, reads as that number.
 */
function readSpin(text: string): number | string {
  const t = text.trim();
  if (t === '') return 'numéro manquant';
  const m = /^(\d+)(?:[.,]0+)?$/.exec(t);
  if (!m) return `« ${quoteText(t)} » n'est pas un numéro`;
  const n = Number(m[1]);
  if (n > 36) return `« ${quoteText(t)} » n'est pas entre 0 et 36`;
  return n;
}

const normaliseHeader = (t: string) =>
  t
    .trim()
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '');

const isExportHeader = (cells: string[]) => {
  const head = cells.map(normaliseHeader);
  return head[0] === 'spin' && head[1] === 'numero';
};

/**
 * Reads spins from a file's text. This program's export (header "Spin,Numéro,…",
 * newest first; also with ";" between cells, as a French spreadsheet saves it)
 * takes the number column; any other text is a list of numbers, one per line
 * or separated by commas, semicolons or spaces, oldest first, with an optional
 * header line (in a file that uses ";", a comma is a decimal comma). A line
 * holding anything that is not a number 0..36 is skipped whole, with its reason.
 */
export function parseSpinsCsv(text: string): CsvReading {
  if (text.length > IMPORT_MAX_CHARS) {
    return { spins: [], format: 'list', skipped: [], error: TOO_LARGE };
  }
  const body = text.replace(/^\uFEFF/, '');
  const lines = body.split(/\r\n|\r|\n/);
  const first = lines.findIndex((l) => l.trim() !== '');
  if (first < 0) return { spins: [], format: 'list', skipped: [], error: 'Fichier vide' };
  const skipped: SkippedLine[] = [];

  for (const separator of [',', ';']) {
    if (!isExportHeader(splitCsvLine(lines[first], separator))) continue;
    const newestFirst: number[] = [];
    const records = readCsvRecords(body, separator);
    const head = records.findIndex((r) => r.cells.some((c) => c.trim() !== ''));
    for (const r of records.slice(head + 1)) {
      if (r.cells.every((c) => c.trim() === '')) continue;
      const v = readSpin(r.cells[1] ?? '');
      if (typeof v === 'number') newestFirst.push(v);
      else skipped.push({ line: r.line, reason: v });
    }
    return { spins: newestFirst.reverse(), format: 'export', skipped };
  }

  const semicolons = body.includes(';');
  const spins: number[] = [];
  for (let i = first; i < lines.length; i++) {
    const line = lines[i].trim();
    if (line === '') continue;
    // A first line without any digit is a header.
    if (i === first && !/\d/.test(line)) continue;
    // With ";" between cells a comma is a decimal comma ("17,00").
    const tokens = line.split(semicolons ? /[;\s]+/ : /[,;\s]+/).filter((t) => t !== '');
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
    // One line may hold a whole history: no spread of it into a call.
    else for (const v of values) spins.push(v);
  }
  return { spins, format: 'list', skipped };
}

/**
 * The file's spins already stand, in the same order, in the history: importing
 * them again would double them.
 */
export function alreadyInHistory(
  history: readonly number[],
  spinsOldestFirst: readonly number[]
): boolean {
  const m = spinsOldestFirst.length;
  if (m === 0 || m > history.length) return false;
  // The history is newest first: the file's newest spin comes first there.
  for (let start = 0; start + m <= history.length; start++) {
    let k = 0;
    while (k < m && history[start + k] === spinsOldestFirst[m - 1 - k]) k++;
    if (k === m) return true;
  }
  return false;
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
