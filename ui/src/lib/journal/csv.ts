// The journal's own export read back: its "Numéro" column, each number on the
// line its record starts on (so that a refused line keeps its number in the
// report), handed to the history's import like a plain list of numbers.
import { readCsvRecords } from '../storage/csv';

export const JOURNAL_CSV_HEADER = [
  'Date',
  'Heure',
  'Table',
  'Session',
  'Tour',
  'Numéro',
  'Source',
  'Mise',
  'Net',
  'Résultat'
] as const;

const NUMBER_COLUMN = JOURNAL_CSV_HEADER.indexOf('Numéro');

/** The text as a list of numbers when it is a journal export, else null. */
export function journalExportAsList(text: string): string | null {
  const body = text.replace(/^\uFEFF/, '');
  const firstLine = body.slice(0, body.search(/\r|\n|$/));
  const head = firstLine.split(';').map((c) => c.trim());
  if (head.length !== JOURNAL_CSV_HEADER.length || head.some((c, i) => c !== JOURNAL_CSV_HEADER[i]))
    return null;
  // Table and session names may hold ";", quotes and line breaks (quoted cells).
  const records = readCsvRecords(body, ';');
  const lines = new Array<string>(Math.max(1, records.at(-1)?.line ?? 1)).fill('');
  lines[0] = 'Numéro';
  for (const r of records.slice(1)) {
    if (r.cells.every((c) => c.trim() === '')) continue;
    const cell = (r.cells[NUMBER_COLUMN] ?? '').trim();
    lines[r.line - 1] = cell === '' ? '-' : cell;
  }
  return lines.join('\n');
}
