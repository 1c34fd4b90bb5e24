import { describe, expect, it } from 'vitest';
import type { SessionState } from '../session/flow';
import type { SpinOutcome } from '../session/types';
import {
  alreadyInHistory,
  csvCell,
  csvFileName,
  decodeImportBytes,
  exportHistoryCsv,
  importSizeError,
  readCsvRecords,
  importMessage,
  parseSpinsCsv,
  PICK_COLUMN,
  planImport
} from './csv';

/** A session state as the export reads it: the history and the spins' records. */
function recorded(
  spins: { spin: number; methods?: string[]; result?: SpinOutcome['result'] }[]
): Pick<SessionState, 'history' | 'tour' | 'spinOutcomes'> {
  const n = spins.length;
  return {
    history: spins.map((x) => x.spin),
    tour: n,
    spinOutcomes: spins
      .filter((x) => x.result !== undefined)
      .map((x) => ({
        tour: n - spins.indexOf(x),
        spin: x.spin,
        methods: x.methods ?? [],
        covered: [],
        stake: 0,
        net: 0,
        result: x.result!
      }))
  };
}

describe('CSV export', () => {
  it('writes the header and one line per spin, newest first, positions from the oldest', () => {
    const s = recorded([
      { spin: 17, methods: ['Voisins 32'], result: 'lost' },
      { spin: 0, methods: ['Voisins 32'], result: 'won' },
      { spin: 32, result: 'none' },
      { spin: 5, methods: ['Voisins 32'], result: 'observed' },
      // Imported: no record.
      { spin: 9 }
    ]);
    expect(exportHistoryCsv(s).split('\n')).toEqual([
      'Spin,Numéro,Couleur,Méthodes Actives,Résultat',
      '5,17,Noir,Voisins 32,PERDU',
      '4,0,Vert,Voisins 32,GAGNÉ',
      '3,32,Rouge,,SANS MISE',
      '2,5,Rouge,Voisins 32,OBSERVÉ',
      '1,9,Rouge,,'
    ]);
    expect(exportHistoryCsv(recorded([]))).toBe('Spin,Numéro,Couleur,Méthodes Actives,Résultat');
  });

  it.each([
    { names: ['A', 'Tiers, 5/8'], cell: '"A; Tiers, 5/8"' },
    { names: ['Le "Tiers"'], cell: '"Le ""Tiers"""' },
    { names: ['=1+2'], cell: `"'=1+2"` },
    { names: ['+33 6'], cell: `"'+33 6"` },
    { names: ['-1'], cell: `"'-1"` },
    { names: ['@SUM(A1)'], cell: `"'@SUM(A1)"` },
    { names: ['\tX'], cell: `"'\tX"` },
    { names: ['\rX'], cell: `"'\rX"` },
    { names: ['=HYPERLINK("x")'], cell: `"'=HYPERLINK(""x"")"` },
    { names: ['Ligne 1\nLigne 2'], cell: '"Ligne 1\nLigne 2"' },
    { names: ['Plain', 'A-1'], cell: '"Plain; A-1"' }
  ])('writes the methods cell $cell', ({ names, cell }) => {
    expect(csvCell(names.join('; '))).toBe(cell);
    const text = exportHistoryCsv(recorded([{ spin: 7, methods: names, result: 'won' }]));
    expect(text.endsWith(`,${cell},GAGNÉ`)).toBe(true);
  });

  it('an export whose method names hold line breaks imports back to the same spins', () => {
    const s = recorded([
      { spin: 12, methods: ['Nom\nsur\r\ntrois lignes'], result: 'lost' },
      { spin: 4, methods: ['=2+3\n'], result: 'won' },
      { spin: 36, methods: ['ok'], result: 'won' }
    ]);
    const reading = parseSpinsCsv(exportHistoryCsv(s));
    expect(reading).toEqual({ spins: [36, 4, 12], format: 'export', skipped: [] });
  });

  it.each([
    [Date.UTC(2025, 0, 5, 12), 'quillet_export_2025-01-05.csv'],
    // 00:30 in Paris on 1 January is still 31 December in UTC.
    [Date.UTC(2025, 11, 31, 23, 30), 'quillet_export_2025-12-31.csv'],
    [Date.UTC(2026, 0, 1, 0, 10), 'quillet_export_2026-01-01.csv']
  ])('file name at %i is %s (UTC date)', (now, name) => {
    expect(csvFileName(now)).toBe(name);
  });
});

describe('CSV import: reading', () => {
  it('reads the export format newest first into oldest first', () => {
    const text = exportHistoryCsv(recorded([{ spin: 17 }, { spin: 0 }, { spin: 32 }]));
    expect(parseSpinsCsv(text)).toEqual({ spins: [32, 0, 17], format: 'export', skipped: [] });
  });

  it('reads an export saved with a byte-order mark and Windows line ends', () => {
    const text = '\uFEFFSpin,Numero,Couleur\r\n2,5,Rouge\r\n1,36,Rouge\r\n';
    expect(parseSpinsCsv(text)).toMatchObject({ spins: [36, 5], format: 'export' });
  });

  it.each([
    { name: 'one per line', text: '5\n17\n32\n', spins: [5, 17, 32] },
    { name: 'commas', text: '5,17,32', spins: [5, 17, 32] },
    { name: 'semicolons and spaces', text: '5; 17 ;32\n0', spins: [5, 17, 32, 0] },
    { name: 'with a header', text: 'numéros\n1\n2', spins: [1, 2] },
    { name: 'leading zeros and blank lines', text: '\n07\n\n00\n', spins: [7, 0] }
  ])('reads a plain list: $name', ({ text, spins }) => {
    expect(parseSpinsCsv(text)).toEqual({ spins, format: 'list', skipped: [] });
  });

  it('reads an export re-saved by a French spreadsheet: ";", decimal comma, BOM, CRLF', () => {
    const text =
      '\uFEFFSpin;Numéro;Couleur;Méthodes Actives;Résultat\r\n' +
      '3;17,00;Noir;"A; B";PERDU\r\n' +
      '2;0;Vert;;SANS MISE\r\n' +
      ';;;;\r\n' +
      '1;32,0;Rouge;"\'=1+2";GAGNÉ\r\n';
    expect(parseSpinsCsv(text)).toEqual({ spins: [32, 0, 17], format: 'export', skipped: [] });
  });

  it('reads a file saved in Windows-1252, the encoding of a French spreadsheet', () => {
    // "Numéro" with é as the single byte 0xE9, which is not UTF-8.
    const bytes = Uint8Array.from([
      ...new TextEncoder().encode('Spin;Num'),
      0xe9,
      ...new TextEncoder().encode('ro;Couleur\r\n2;5;Rouge\r\n1;36;Rouge\r\n')
    ]);
    expect(parseSpinsCsv(decodeImportBytes(bytes))).toMatchObject({
      spins: [36, 5],
      format: 'export'
    });
    const utf8 = new TextEncoder().encode('\uFEFFSpin,Numéro\n1,4');
    expect(parseSpinsCsv(decodeImportBytes(utf8)).spins).toEqual([4]);
  });

  it('a list with ";" between numbers reads a comma as decimal', () => {
    expect(parseSpinsCsv('5;17,00;32\r\n2,5;1')).toEqual({
      spins: [5, 17, 32],
      format: 'list',
      skipped: [{ line: 2, reason: "« 2,5 » n'est pas un numéro" }]
    });
  });

  it('reads one line of 125,000 numbers', () => {
    const spins = Array.from({ length: 125_000 }, (_, i) => (i * 7) % 37);
    const reading = parseSpinsCsv(spins.join(','));
    expect(reading.spins).toHaveLength(125_000);
    expect(reading.spins.slice(-3)).toEqual(spins.slice(-3));
    expect(
      planImport({ history: [], limitHistory: false, maxHistorySize: 50 }, reading.spins).kept
    ).toBe(500);
  });

  it('quoted cells keep their separators and line breaks; skipped records name their first line', () => {
    expect(readCsvRecords('a,"b\nc",d\r\n"x""y",2\n')).toEqual([
      { line: 1, cells: ['a', 'b\nc', 'd'] },
      { line: 3, cells: ['x"y', '2'] }
    ]);
    const r = parseSpinsCsv('Spin,Numéro,Couleur,Méthodes Actives\n2,x,Noir,"a\nb"\n1,40,Noir,z');
    expect(r.skipped).toEqual([
      { line: 2, reason: "« x » n'est pas un numéro" },
      { line: 4, reason: "« 40 » n'est pas entre 0 et 36" }
    ]);
  });

  it.each([
    { bytes: 100_000_000, error: null },
    {
      bytes: 123_456_789,
      error: 'Import impossible : fichier trop volumineux (123,5 Mo, max 100 Mo)'
    }
  ])('a file of $bytes bytes: $error', ({ bytes, error }) => {
    expect(importSizeError(bytes)).toBe(error);
  });

  it.each([
    { history: [3, 2, 1], file: [1, 2, 3], found: true },
    { history: [9, 3, 2, 1, 8], file: [1, 2, 3], found: true },
    { history: [3, 2, 1], file: [3, 2, 1], found: false },
    { history: [3, 2], file: [1, 2, 3], found: false },
    { history: [3, 2, 1], file: [], found: false }
  ])('file $file already in history $history: $found', ({ history, file, found }) => {
    expect(alreadyInHistory(history, file)).toBe(found);
  });

  it('skips lines that hold anything but numbers 0..36, with their reason', () => {
    const r = parseSpinsCsv('numero\n4\n37\nabc\n5, x, 6\n-1\n2.5\n9');
    expect(r.spins).toEqual([4, 9]);
    expect(r.skipped).toEqual([
      { line: 3, reason: "« 37 » n'est pas entre 0 et 36" },
      { line: 4, reason: "« abc » n'est pas un numéro" },
      { line: 5, reason: "« x » n'est pas un numéro" },
      { line: 6, reason: "« -1 » n'est pas un numéro" },
      { line: 7, reason: "« 2.5 » n'est pas un numéro" }
    ]);
  });

  it('reads a file of a million spins', () => {
    const r = parseSpinsCsv('17\n'.repeat(1_000_000));
    expect(r.spins).toHaveLength(1_000_000);
    expect(r.error).toBeUndefined();
  });

  it('skips export lines with a bad or missing number', () => {
    const r = parseSpinsCsv('Spin,Numéro,Couleur\n3,12,Rouge\n2,99,Noir\n1\n');
    expect(r.spins).toEqual([12]);
    expect(r.skipped).toEqual([
      { line: 3, reason: "« 99 » n'est pas entre 0 et 36" },
      { line: 4, reason: 'numéro manquant' }
    ]);
  });

  it.each([
    { text: '', error: 'Fichier vide' },
    { text: '\n  \n', error: 'Fichier vide' },
    { text: '1\n'.repeat(50_000_001), error: 'Fichier trop volumineux (max 100 Mo)' }
  ])('refuses a file: $error', ({ text, error }) => {
    expect(parseSpinsCsv(text)).toMatchObject({ spins: [], error });
  });
});

describe("CSV import: a player's spreadsheet", () => {
  it.each([
    {
      name: 'LibreOffice, ";" and decimal commas',
      text: 'Numéro;Mise;Gain;Capital\r\n17;1,30;0;298,70\r\n5;1,30;3,60;301,00\r\n',
      spins: [17, 5],
      header: 'Numéro'
    },
    {
      name: 'dates and times before the number',
      text: 'Date;Heure;N°;Mise\n2027-01-03;20:15;32;2,50\n03/01/2027;20:16;0;2,50',
      spins: [32, 0],
      header: 'N°'
    },
    {
      name: 'English, commas',
      text: 'Time,Number,Bet\n20:15,7,1.5\n20:16,36,1.5',
      spins: [7, 36],
      header: 'Number'
    },
    {
      name: '"Résultat" when no column is named for the number',
      text: 'Résultat;Mise\n12;1\n36;2',
      spins: [12, 36],
      header: 'Résultat'
    },
    {
      name: 'a "Résultat" of words beside "Numéro"',
      text: 'Tour;Numéro;Résultat\n1;9;PERDU\n2;19;GAGNÉ',
      spins: [9, 19],
      header: 'Numéro'
    },
    {
      name: 'no header: the only column of spins alone',
      text: '2027-01-03;17;1,30\n2027-01-04;4;2,60',
      spins: [17, 4],
      header: ''
    }
  ])('$name', ({ text, spins, header }) => {
    const r = parseSpinsCsv(text);
    expect(r).toMatchObject({ spins, format: 'table', skipped: [] });
    expect(r.column?.header).toBe(header);
    expect(r.error).toBeUndefined();
  });

  it('a bad value in the number column skips its row, with the row named', () => {
    const r = parseSpinsCsv('Date;Numéro\n2027-01-03;17\n2027-01-04;x\n2027-01-05;40');
    expect(r.spins).toEqual([17]);
    expect(r.skipped).toEqual([
      { line: 3, reason: "« x » n'est pas un numéro" },
      { line: 4, reason: "« 40 » n'est pas entre 0 et 36" }
    ]);
    const plan = planImport({ history: [], limitHistory: true, maxHistorySize: 50 }, r.spins);
    expect(importMessage(r, plan)).toMatch(/^1 spin importé \(colonne « Numéro »\) · 2 lignes/);
  });

  it.each([
    {
      name: 'two columns of spins under plain headers',
      text: 'A;B\n1;2\n3;4',
      pick: 1,
      spins: [2, 4]
    },
    {
      name: 'two columns of spins, no header',
      text: '2027-01-03;17;2\n2027-01-04;4;1',
      pick: 1,
      spins: [17, 4]
    },
    { name: 'two columns named "Numéro"', text: 'Numéro;Numéro\n1;2', pick: 0, spins: [1] }
  ])('unclear ($name): nothing read until the player picks a column', ({ text, pick, spins }) => {
    const r = parseSpinsCsv(text);
    expect(r.spins).toEqual([]);
    expect(r.error).toBe(PICK_COLUMN);
    expect(r.columns?.map((c) => c.index)).toEqual(
      Array.from({ length: r.columns!.length }, (_, i) => i)
    );
    expect(r.columns?.[pick].sample.length).toBeGreaterThan(0);
    expect(parseSpinsCsv(text, { column: pick })).toMatchObject({ spins, format: 'table' });
  });
});

describe('CSV import: into the history', () => {
  const fields = (history: number[], maxHistorySize = 50, limitHistory = true) => ({
    history,
    maxHistorySize,
    limitHistory
  });

  it.each([
    {
      name: 'empty history',
      f: fields([]),
      spins: [1, 2, 3],
      history: [3, 2, 1],
      kept: 3,
      dropped: 0
    },
    {
      name: 'behind the session',
      f: fields([9, 8]),
      spins: [1, 2],
      history: [9, 8, 2, 1],
      kept: 2,
      dropped: 0
    },
    {
      name: 'capped, newest kept',
      f: fields([9, 8], 4),
      spins: [1, 2, 3],
      history: [9, 8, 3, 2],
      kept: 2,
      dropped: 1
    },
    { name: 'no room', f: fields([9, 8], 2), spins: [1], history: [9, 8], kept: 0, dropped: 1 },
    {
      name: 'unlimited: up to 500',
      f: fields([], 30, false),
      spins: Array.from({ length: 600 }, (_, i) => i % 37),
      history: Array.from({ length: 600 }, (_, i) => i % 37)
        .reverse()
        .slice(0, 500),
      kept: 500,
      dropped: 100
    }
  ])('$name', ({ f, spins, history, kept, dropped }) => {
    expect(planImport(f, spins)).toMatchObject({ history, kept, dropped });
  });

  it.each([
    { text: '1\n2\n3', f: fields([]), message: '3 spins importés' },
    { text: '7', f: fields([]), message: '1 spin importé' },
    {
      text: '1\n2\n3',
      f: fields([5], 2),
      message: "3 spins lus, 1 importé (limite de l'historique : 2 spins)"
    },
    {
      text: '1\n40\nx\n2\ny\nz',
      f: fields([]),
      message:
        "2 spins importés · 4 lignes ignorées (ligne 2 : « 40 » n'est pas entre 0 et 36 ; ligne 3 : « x » n'est pas un numéro ; ligne 5 : « y » n'est pas un numéro ; …)"
    },
    {
      text: 'abc\n99',
      f: fields([]),
      message:
        "Aucun numéro valide dans le fichier · 1 ligne ignorée (ligne 2 : « 99 » n'est pas entre 0 et 36)"
    },
    { text: '', f: fields([]), message: 'Import impossible : Fichier vide' }
  ])('reports "$message"', ({ text, f, message }) => {
    const reading = parseSpinsCsv(text);
    const plan = reading.spins.length > 0 ? planImport(f, reading.spins) : null;
    expect(importMessage(reading, plan)).toBe(message);
  });
});
