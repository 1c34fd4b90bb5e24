import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ScreenReading } from '$lib/records';
import { typedNative } from '$lib/session/env';
import { numberColor } from '../wheel';
import { copyRecord, parseCalibration } from './calibration';
import {
  LobbyReader,
  MAX_RESULTS_TABLES,
  addTable,
  editTable,
  lobbyAreas,
  removeTable,
  renameTable,
  setupForTable,
  tableNames,
  type NamedArea
} from './lobbyReading';
import { DEFAULT_RESULTS_SETUP, type ResultsSetup } from './screenReading';

const sure = (n: number): ScreenReading => ({
  number: n,
  confidence: 0.95,
  colour: numberColor(n),
  text: String(n)
});
const misColoured = (n: number): ScreenReading => ({
  number: null,
  confidence: 0,
  colour: numberColor(n) === 'red' ? 'black' : 'red',
  text: String(n)
});

const corner = (x: number, y: number) => ({ x, y });
const table = (name: string, x: number) => ({
  name,
  first: corner(x, 10),
  second: corner(x + 199, 39),
  layout: 'strip' as const,
  count: 6,
  newest: 'left' as const
});

describe('the lobby in the calibration record', () => {
  const base = {
    chips: {},
    numbers: {},
    doubler: null,
    results: { ...DEFAULT_RESULTS_SETUP, first: corner(0, 10), second: corner(199, 39) }
  };

  it('loads a record made before the lobby as one area of "Table principale"', () => {
    const { record, dropped } = parseCalibration(JSON.stringify(base));
    expect(dropped).toEqual([]);
    expect(record.results?.tables).toBeUndefined();
    expect(lobbyAreas(record.results!).map((a) => a.name)).toEqual(['Table principale']);
  });

  it('keeps named tables through a save and a load, and drops what is not one', () => {
    const results = {
      ...base.results,
      name: 'Salon 1',
      tables: [
        table('Salon 2', 300),
        table('Salon 3', 600),
        { ...table('Salon 1', 900) }, // the main area's name again
        { ...table('Sans cases', 900), count: 0 },
        { ...table('   ', 900) },
        'pas une zone'
      ]
    };
    const first = parseCalibration(JSON.stringify({ ...base, results }));
    expect(first.dropped).toEqual(['results.tables']);
    const again = parseCalibration(JSON.stringify(copyRecord(first.record)));
    expect(again.dropped).toEqual([]);
    expect(again.record).toEqual(first.record);
    expect(lobbyAreas(again.record.results!).map((a) => [a.name, a.area.x])).toEqual([
      ['Salon 1', 0],
      ['Salon 2', 300],
      ['Salon 3', 600]
    ]);
  });

  it('takes at most 12 areas in all', () => {
    const tables = Array.from({ length: 14 }, (_, i) => table(`T${i}`, i * 10));
    const { record } = parseCalibration(
      JSON.stringify({ ...base, results: { ...base.results, tables } })
    );
    expect(lobbyAreas(record.results!)).toHaveLength(MAX_RESULTS_TABLES);
  });

  it("gives the main screen's reader the area of the session's table, with the main mode", () => {
    const setup: ResultsSetup = {
      ...base.results,
      mode: 'auto',
      enabled: true,
      tables: [{ ...table('Salon 2', 300), newest: 'right', count: 9 }]
    };
    const s = setupForTable(setup, 'Salon 2')!;
    expect([s.first, s.count, s.newest, s.mode, s.enabled]).toEqual([
      corner(300, 10),
      9,
      'right',
      'auto',
      true
    ]);
    expect(setupForTable(setup, 'Table principale')?.first).toEqual(corner(0, 10));
    expect(setupForTable(setup, 'Inconnue')).toBeNull();
  });
});

describe('the lobby tables of the "Résultats" step', () => {
  it('adds tables up to 12, frames each apart, renames and removes them', () => {
    let setup: ResultsSetup = { ...DEFAULT_RESULTS_SETUP, layout: 'strip', count: 7 };
    for (let i = 1; i < MAX_RESULTS_TABLES; i++) {
      const added = addTable(setup)!;
      expect(added.index).toBe(i);
      setup = added.setup;
    }
    expect(addTable(setup)).toBeNull();
    expect(tableNames(setup).slice(0, 3)).toEqual(['Table principale', 'Table 2', 'Table 3']);
    setup = editTable(setup, 2, { first: corner(5, 6), count: 99, newest: 'right' });
    expect(setup.tables![1]).toMatchObject({ first: corner(5, 6), count: 20, newest: 'right' });
    expect([setup.first, setup.count, setup.tables![0]!.first]).toEqual([null, 7, null]);

    expect(renameTable(setup, 1, ' Table 3 ')).toEqual({
      error: "Une autre zone s'appelle déjà « Table 3 »."
    });
    expect(renameTable(setup, 1, '  ')).toHaveProperty('error');
    const renamed = renameTable(setup, 0, 'Salon VIP');
    if (!('setup' in renamed)) throw new Error(renamed.error);
    setup = removeTable(renamed.setup, 2);
    expect(tableNames(setup).slice(0, 3)).toEqual(['Salon VIP', 'Table 2', 'Table 4']);
    expect(setup.tables).toHaveLength(MAX_RESULTS_TABLES - 2);
  });
});

describe('LobbyReader', () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  /** Each table's strip, newest first, as the screen shows it now (edited by the test). */
  function harness(names: string[], own = 'A') {
    const screen = new Map<number, ScreenReading[]>();
    const byX = new Map<number, string>();
    const areas: NamedArea[] = names.map((name, i) => {
      byX.set(i * 300, name);
      screen.set(
        i * 300,
        [1, 2, 3, 4, 5, 6].map((n) => sure(n + i))
      );
      return {
        name,
        area: { x: i * 300, y: 10, width: 200, height: 30 },
        layout: 'strip',
        count: 6,
        newest: 'left'
      };
    });
    const read: string[] = [];
    const written: [string, number][] = [];
    let refuse = 0;
    const native = vi.fn(async (_cmd: string, args: Record<string, unknown>) => {
      read.push(byX.get(args.x as number)!);
      return screen.get(args.x as number);
    });
    const append = vi.fn(async (t: string, n: number) => {
      if (refuse > 0) {
        refuse--;
        throw 'Journal des spins : disque plein, rien n’a été enregistré.';
      }
      written.push([t, n]);
    });
    let sessionTable = own;
    const reader = new LobbyReader(
      {
        native: typedNative(native),
        timers: {
          setTimeout: (fn, ms) => setTimeout(fn, ms),
          clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>)
        },
        logger: { log() {}, warn() {}, error() {} },
        now: () => Date.now(),
        append,
        sessionTable: () => sessionTable
      },
      areas
    );
    const show = (name: string, cells: ScreenReading[]) =>
      screen.set(names.indexOf(name) * 300, cells);
    const push = (name: string, n: number) => {
      const x = names.indexOf(name) * 300;
      show(name, [sure(n), ...screen.get(x)!.slice(0, 5)]);
    };
    const rounds = async (k: number) => {
      for (let i = 0; i < k; i++) await vi.advanceTimersByTimeAsync(300);
      await reader.idle();
    };
    return {
      reader,
      read,
      written,
      show,
      push,
      rounds,
      refuse: (k: number) => void (refuse = k),
      setOwn: (t: string) => void (sessionTable = t)
    };
  }

  it("reads every table but the session's in turn, each new number to its own journal", async () => {
    const h = harness(['A', 'B', 'C']);
    h.reader.start();
    await h.rounds(3);
    expect(h.written).toEqual([]); // what is shown at start is known
    h.push('B', 17);
    h.push('C', 0);
    await h.rounds(3);
    h.push('B', 17); // the same number twice in a row shifts the strip too
    await h.rounds(3);
    expect(h.written).toEqual([
      ['B', 17],
      ['C', 0],
      ['B', 17]
    ]);
    expect(h.read).not.toContain('A');
    expect(h.reader.stats.entered).toEqual({ B: 2, C: 1 });
    expect(h.reader.stats.rounds).toBeGreaterThanOrEqual(9);
  });

  it('enters nothing on a strip that is not sure, or moved by more than one', async () => {
    const h = harness(['A', 'B']);
    h.reader.start();
    await h.rounds(3);
    h.show('B', [misColoured(17), ...[1, 2, 3, 4, 5].map((n) => sure(n + 1))]);
    await h.rounds(4);
    h.show('B', [9, 8, 2, 3, 4, 5].map(sure)); // two new at once: re-read, not guessed
    await h.rounds(4);
    expect(h.written).toEqual([]);
    h.push('B', 22);
    await h.rounds(3);
    expect(h.written).toEqual([['B', 22]]);
  });

  it('keeps a number the journal refused and writes it later, in order', async () => {
    const h = harness(['A', 'B']);
    h.reader.start();
    await h.rounds(3);
    h.refuse(2); // the first write, and its second try with the next number
    h.push('B', 5);
    await h.rounds(3);
    h.push('B', 6);
    await h.rounds(3);
    expect(h.written).toEqual([]);
    expect(h.reader.stats.unsaved).toBe(2);
    expect(h.reader.stats.error).toContain('disque plein');
    await vi.advanceTimersByTimeAsync(5000);
    await h.reader.idle();
    expect(h.written).toEqual([
      ['B', 5],
      ['B', 6]
    ]);
    expect(h.reader.stats.unsaved).toBe(0);
  });

  it("leaves a table to the main screen once it is the session's, and takes the old one back", async () => {
    const h = harness(['A', 'B']);
    h.reader.start();
    await h.rounds(3);
    h.setOwn('B');
    h.push('B', 11); // the main screen's reader enters this one
    await h.rounds(3);
    h.read.length = 0;
    await h.rounds(1);
    expect(h.read).toEqual(['A']);
    h.push('A', 30);
    await h.rounds(3);
    expect(h.written).toEqual([['A', 30]]);
  });
});
