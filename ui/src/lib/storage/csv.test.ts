import { describe, expect, it } from 'vitest';
import { createSession } from '../session/session';
import { method, testEnv } from '$test/sessionEnv';
import {
  csvFileName,
  exportHistoryCsv,
  importMessage,
  parseSpinsCsv,
  planImport,
  splitCsvLine
} from './csv';

function sessionWith(history: number[], methods = [method('Voisins 32', 'fixed13', [32, 15, 19])]) {
  const session = createSession(testEnv(), { fields: { history, tour: history.length, methods } });
  session.commit();
  return session.state;
}

describe('CSV export', () => {
  it('writes the header and one line per spin, newest first, positions from the oldest', () => {
    // 0 counts as covered: the option to always play 0 is on.
    expect(exportHistoryCsv(sessionWith([17, 0, 32])).split('\n')).toEqual([
      'Spin,Numéro,Couleur,Méthodes Actives,Résultat',
      '3,17,Noir,Voisins 32,PERDU',
      '2,0,Vert,Voisins 32,GAGNÉ',
      '1,32,Rouge,Voisins 32,GAGNÉ'
    ]);
  });

  it('lists the enabled methods joined by "; " and quotes a name holding a comma', () => {
    const s = sessionWith(
      [5],
      [
        method('A', 'fixed13', [5]),
        method('Off', 'fixed13', [1], false),
        method('Tiers, 5/8', 'fixed13', [8])
      ]
    );
    const line = exportHistoryCsv(s).split('\n')[1];
    expect(line).toBe('1,5,Rouge,"A; Tiers, 5/8",GAGNÉ');
    expect(splitCsvLine(line)).toEqual(['1', '5', 'Rouge', 'A; Tiers, 5/8', 'GAGNÉ']);
  });

  it('an empty history gives the header alone; no method gives an empty column', () => {
    expect(exportHistoryCsv(sessionWith([]))).toBe('Spin,Numéro,Couleur,Méthodes Actives,Résultat');
    expect(exportHistoryCsv(sessionWith([4], [])).split('\n')[1]).toBe('1,4,Noir,,PERDU');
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
    const text = exportHistoryCsv(sessionWith([17, 0, 32]));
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
    { text: '1\n'.repeat(600_000), error: 'Fichier trop volumineux (max 1 Mo)' }
  ])('refuses a file: $error', ({ text, error }) => {
    expect(parseSpinsCsv(text)).toMatchObject({ spins: [], error });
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
