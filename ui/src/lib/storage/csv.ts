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

/** One column of a spreadsheet's table: its place, its header and its first values. */
export interface CsvColumn {
  /** 0-based place among the cells. */
  index: number;
  /** The header as written ("" when the file has none). */
  header: string;
  /** Its first few values, to show the player. */
  sample: string[];
}

export interface CsvReading {
  /** Spins read, oldest first. */
  spins: number[];
  /**
   * "export": this program's export; "list": numbers one per line or separated;
   * "table": a spreadsheet's table, of which one column holds the numbers.
   */
  format: 'export' | 'list' | 'table';
  skipped: SkippedLine[];
  /** Set when the file as a whole cannot be read. */
  error?: string;
  /** The column the numbers were read from ("table"). */
  column?: CsvColumn;
  /**
   * The file is a table whose number column is not clear: nothing was read, and
   * the player picks one of these (then `parseSpinsCsv(text, { column })`).
   */
  columns?: CsvColumn[];
}

export interface ParseOptions {
  /** The table's column that holds the numbers, as the player picked it. */
  column?: number;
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

/** How surely a header names the column of the numbers: 2 by its name, 1 by a near name, 0 not. */
function headerRank(header: string): number {
  const h = normaliseHeader(header)
    .replace(/[^a-z0-9°]+/g, ' ')
    .trim();
  if (/^(n ?°|no|nr|num|nums|numero|numeros|number|numbers)$/.test(h)) return 2;
  if (/\b(numero|numeros|number)\b/.test(h) && !/\b(spin|tour|ligne|row)\b/.test(h)) return 2;
  if (/^(resultat|resultats|result|results|sortie|sorti|boule|tirage|gagnant)$/.test(h)) return 1;
  return 0;
}

/** A date or a time of day, which never holds a spin. */
const DATE_OR_TIME = /^(\d{1,4}[-/.]\d{1,2}[-/.]\d{1,4}|\d{1,2}:\d{2})/;
/** An amount with decimals ("1,30", "-2.5", "12,00 €"), which a spin column does not hold. */
const AMOUNT = /^[-+]?\d+[.,]\d+\s*€?$|€/;

/** Whether every non-empty value of the column reads as a spin written as a whole number. */
function spinsOnly(values: string[]): boolean {
  const filled = values.map((v) => v.trim()).filter((v) => v !== '');
  return (
    filled.length > 0 &&
    filled.every((v) => !DATE_OR_TIME.test(v) && !AMOUNT.test(v) && /^\d{1,2}$/.test(v)) &&
    filled.every((v) => Number(v) <= 36)
  );
}

/** The separator of a spreadsheet's line: ";" or a tab, else ","; null with one cell. */
function tableSeparator(line: string): string | null {
  for (const separator of [';', '\t', ',']) {
    if (splitCsvLine(line, separator).length >= 2) return separator;
  }
  return null;
}

interface Table {
  headers: string[];
  rows: CsvRecord[];
  width: number;
}

/**
 * The file as a spreadsheet's table, or null when it is a plain list: a
 * first line of two or more labels (no cell a number) is a header; without
 * one, every line has the same two or more cells and some column holds
 * something other than spins (dates, times, amounts).
 */
function readTable(body: string, firstLine: string): Table | null {
  const separator = tableSeparator(firstLine);
  if (separator === null) return null;
  const records = readCsvRecords(body, separator).filter((r) =>
    r.cells.some((c) => c.trim() !== '')
  );
  const first = records[0]?.cells ?? [];
  const isHeader =
    first.every((c) => !/\d/.test(c) || /[a-z]{2}/i.test(c)) && first.some((c) => /[a-z]/i.test(c));
  if (isHeader) {
    const rows = records.slice(1);
    const width = Math.max(first.length, ...rows.slice(0, 50).map((r) => r.cells.length));
    return { headers: first.map((c) => c.trim()), rows, width };
  }
  const width = first.length;
  if (width < 2 || records.some((r) => r.cells.length !== width)) return null;
  const columns = Array.from({ length: width }, (_, i) => records.map((r) => r.cells[i] ?? ''));
  if (columns.every(spinsOnly)) return null;
  return { headers: Array.from({ length: width }, () => ''), rows: records, width };
}

function columnOf(table: Table, index: number): CsvColumn {
  return {
    index,
    header: table.headers[index] ?? '',
    sample: table.rows
      .map((r) => (r.cells[index] ?? '').trim())
      .filter((v) => v !== '')
      .slice(0, 3)
  };
}

/** The column of the numbers: by its header, else the only column of spins alone; null when unclear. */
function numberColumn(table: Table): number | null {
  const values = (i: number) => table.rows.map((r) => r.cells[i] ?? '');
  const indices = Array.from({ length: table.width }, (_, i) => i);
  // A named column counts only when some of its values read as spins (a
  // "Résultat" of "GAGNÉ" / "PERDU" is not the number).
  const usable = (i: number) => values(i).some((v) => typeof readSpin(v) === 'number');
  for (const rank of [2, 1]) {
    const named = indices.filter((i) => headerRank(table.headers[i] ?? '') === rank && usable(i));
    if (named.length === 1) return named[0];
    if (named.length > 1) return null;
  }
  const candidates = indices.filter((i) => spinsOnly(values(i)));
  return candidates.length === 1 ? candidates[0] : null;
}

function readColumn(table: Table, column: number): CsvReading {
  const spins: number[] = [];
  const skipped: SkippedLine[] = [];
  for (const r of table.rows) {
    const v = readSpin(r.cells[column] ?? '');
    if (typeof v === 'number') spins.push(v);
    else skipped.push({ line: r.line, reason: v });
  }
  return { spins, format: 'table', skipped, column: columnOf(table, column) };
}

export const PICK_COLUMN = 'quelle colonne contient les numéros ? Choisissez-la';

/**
 * Reads spins from a file's text. This program's export (header "Spin,Numéro,…",
 * newest first; also with ";" between cells, as a French spreadsheet saves it)
 * takes the number column. A spreadsheet's table ("Date;Numéro;Mise;…", with
 * decimal commas) takes the column its header names (Numéro, N°, Number,
 * Résultat…), or else the only column that holds nothing but spins; dates,
 * times and amounts in the other columns are left aside. When that column is
 * not clear, nothing is read and the columns are returned for the player to
 * pick (`options.column`). Any other text is a list of numbers, one per line or
 * separated by commas, semicolons or spaces, oldest first, with an optional
 * header line (in a file that uses ";", a comma is a decimal comma). A line or
 * row holding anything that is not a number 0..36 is skipped whole, with its
 * reason.
 */
export function parseSpinsCsv(text: string, options: ParseOptions = {}): CsvReading {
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

  const table = readTable(body, lines[first]);
  if (table) {
    const picked = options.column;
    const column =
      picked !== undefined && Number.isInteger(picked) && picked >= 0 && picked < table.width
        ? picked
        : numberColumn(table);
    if (column !== null) return readColumn(table, column);
    return {
      spins: [],
      format: 'table',
      skipped: [],
      error: PICK_COLUMN,
      columns: Array.from({ length: table.width }, (_, i) => columnOf(table, i))
    };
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
  const from = reading.column
    ? ` (colonne ${reading.column.header ? `« ${quoteText(reading.column.header)} »` : reading.column.index + 1})`
    : '';
  if (reading.spins.length === 0) parts.push(`Aucun numéro valide dans le fichier${from}`);
  else if (!plan || plan.dropped === 0) {
    parts.push(plural(plan?.kept ?? 0, 'spin importé', 'spins importés') + from);
  } else {
    parts.push(
      `${plural(reading.spins.length, 'spin lu', 'spins lus')}${from}, ${plan.kept} importé${plan.kept === 1 ? '' : 's'} (limite de l'historique : ${plan.limit} spins)`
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
