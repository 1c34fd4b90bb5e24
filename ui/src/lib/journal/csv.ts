// The journal's own export read back: its "Numéro" column, one line for each
// line of the file (so that a refused line keeps its number in the report),
// handed to the history's import like a plain list of numbers.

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
  const lines = body.split(/\r\n|\r|\n/);
  const first = lines.findIndex((l) => l.trim() !== '');
  if (first < 0) return null;
  const head = lines[first].split(';').map((c) => c.trim());
  if (head.length !== JOURNAL_CSV_HEADER.length || head.some((c, i) => c !== JOURNAL_CSV_HEADER[i]))
    return null;
  return lines
    .map((line, i) => {
      if (i <= first) return i === first ? 'Numéro' : '';
      if (line.trim() === '') return '';
      // A cell never holds ";" unquoted: the export quotes such cells, which sit after the table name.
      const cells = line.split(';');
      const fromEnd = JOURNAL_CSV_HEADER.length - NUMBER_COLUMN;
      const cell = cells.length >= JOURNAL_CSV_HEADER.length ? cells[cells.length - fromEnd] : '';
      return cell.trim() === '' ? 'numéro manquant' : cell.trim();
    })
    .join('\n');
}
