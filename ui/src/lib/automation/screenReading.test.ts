import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ScreenReading } from '$lib/records';
import { typedNative } from '$lib/session/env';
import {
  DEFAULT_RESULTS_SETUP,
  ResultDetector,
  ScreenResultReader,
  isSure,
  parseResultsSetup,
  resultsArea,
  type CellReading,
  type ResultsSetup,
  type SpinMark
} from './screenReading';
import { numberColor } from '../wheel';

// Readings: a sure number, nothing shown, and the ways a reading is unsure.
const sure = (n: number): ScreenReading => ({
  number: n,
  confidence: 0.95,
  colour: numberColor(n),
  text: String(n)
});
const blank: ScreenReading = { number: null, confidence: 0, colour: null, text: '' };
const faint = (n: number): ScreenReading => ({ ...sure(n), confidence: 0.4 });
const misColoured = (n: number): ScreenReading => ({
  number: null,
  confidence: 0,
  colour: numberColor(n) === 'red' ? 'black' : 'red',
  text: String(n)
});
const garbled: ScreenReading = { number: null, confidence: 0, colour: 'black', text: '388' };
// A strip cell whose time ran out: nothing read, not even its colour, yet not empty.
const unread: CellReading = { ...blank, skipped: true };

type Poll = CellReading | CellReading[];
function run(detector: ResultDetector, polls: Poll[]): (number | 'uncertain')[] {
  const out: (number | 'uncertain')[] = [];
  for (const p of polls) {
    const e = detector.feed(Array.isArray(p) ? p : [p]);
    if (e.kind === 'result') out.push(e.number);
    if (e.kind === 'uncertain') out.push('uncertain');
  }
  return out;
}

describe('ResultDetector, single number', () => {
  const cases: { name: string; polls: Poll[]; expected: (number | 'uncertain')[] }[] = [
    {
      name: 'what is shown at start is known',
      polls: [sure(17), sure(17), sure(17)],
      expected: []
    },
    {
      name: 'a new number, stable over two polls',
      polls: [sure(17), sure(17), sure(5), sure(5), sure(5)],
      expected: [5]
    },
    {
      name: 'an animation through blank and partial frames',
      polls: [sure(17), sure(17), faint(17), blank, blank, faint(8), sure(8), sure(8), sure(8)],
      expected: [8]
    },
    {
      name: 'the same number again after a blank',
      polls: [sure(17), sure(17), blank, blank, sure(17), sure(17)],
      expected: [17]
    },
    {
      name: 'a flicker on a still screen is nothing',
      polls: [
        sure(17),
        sure(17),
        faint(17),
        sure(17),
        sure(17),
        misColoured(17),
        sure(17),
        sure(17)
      ],
      expected: []
    },
    {
      name: 'a single blank frame is no change',
      polls: [sure(17), sure(17), blank, sure(17), sure(17)],
      expected: []
    },
    {
      name: 'readings that never settle are not entered, and are reported',
      polls: [sure(17), sure(17), sure(6), sure(9), sure(6), sure(9)],
      expected: ['uncertain']
    },
    {
      name: 'unsure readings never enter, and are reported once',
      polls: [sure(17), sure(17), garbled, garbled, misColoured(4), faint(4), faint(4), faint(4)],
      expected: ['uncertain']
    },
    {
      name: 'after an uncertain spell a sure reading is entered',
      polls: [sure(17), sure(17), garbled, garbled, garbled, garbled, sure(22), sure(22)],
      expected: ['uncertain', 22]
    },
    {
      name: 'an empty area at start, then a number',
      polls: [blank, blank, blank, sure(0), sure(0), sure(0)],
      expected: [0]
    }
  ];
  it.each(cases)('$name', ({ polls, expected }) => {
    expect(run(new ResultDetector({ layout: 'single', newest: 'left' }), polls)).toEqual(expected);
  });
});

describe('ResultDetector, strip', () => {
  // Screen order with the newest on the right.
  const strip = (...ns: (number | null)[]) => ns.map((n) => (n === null ? blank : sure(n)));
  const cases: { name: string; polls: Poll[]; expected: (number | 'uncertain')[] }[] = [
    {
      name: 'shifted by one: the newest cell is new',
      polls: [strip(3, 8, 12), strip(3, 8, 12), strip(8, 12, 30), strip(8, 12, 30)],
      expected: [30]
    },
    {
      name: 'the same number twice in a row',
      polls: [
        strip(3, 8, 12),
        strip(3, 8, 12),
        strip(8, 12, 12),
        strip(8, 12, 12),
        strip(8, 12, 12)
      ],
      expected: [12]
    },
    {
      name: 'mid-animation frames are skipped',
      polls: [
        strip(3, 8, 12),
        strip(3, 8, 12),
        [faint(3), garbled, blank],
        [sure(8), sure(12), faint(30)],
        strip(8, 12, 30),
        strip(8, 12, 30)
      ],
      expected: [30]
    },
    {
      name: 'a strip filling up from empty',
      polls: [
        strip(null, null, null),
        strip(null, null, null),
        strip(null, null, 7),
        strip(null, null, 7),
        strip(null, 7, 2),
        strip(null, 7, 2)
      ],
      expected: [7, 2]
    },
    {
      name: 'a change no single result explains re-reads without entering',
      polls: [
        strip(3, 8, 12),
        strip(3, 8, 12),
        strip(1, 2, 4),
        strip(1, 2, 4),
        strip(2, 4, 9),
        strip(2, 4, 9)
      ],
      expected: ['uncertain', 9]
    },
    {
      name: 'a cell not read in time (nothing seen yet) holds the strip until it is read',
      polls: [
        strip(3, 8, 12),
        strip(3, 8, 12),
        [unread, sure(12), sure(30)],
        [unread, sure(12), sure(30)],
        strip(8, 12, 30),
        strip(8, 12, 30)
      ],
      expected: [30]
    },
    {
      name: 'one unsure cell holds the whole strip',
      polls: [
        strip(3, 8, 12),
        strip(3, 8, 12),
        [sure(8), misColoured(12), sure(30)],
        [sure(8), misColoured(12), sure(30)]
      ],
      expected: []
    }
  ];
  it.each(cases)('$name', ({ polls, expected }) => {
    expect(run(new ResultDetector({ layout: 'strip', newest: 'right' }), polls)).toEqual(expected);
  });

  it('reads the newest end the player chose', () => {
    const d = new ResultDetector({ layout: 'strip', newest: 'left' });
    expect(run(d, [strip(12, 8, 3), strip(12, 8, 3), strip(30, 12, 8), strip(30, 12, 8)])).toEqual([
      30
    ]);
  });
});

describe('readings and the stored setup', () => {
  it('holds a number to its colour and confidence', () => {
    expect(isSure(sure(32))).toBe(true);
    expect(isSure(faint(32))).toBe(false);
    expect(isSure({ ...sure(32), colour: 'black' })).toBe(false);
    expect(isSure({ ...sure(32), colour: null })).toBe(false);
    expect(isSure({ ...sure(0), number: 37 })).toBe(false);
  });

  // Off the wheel, whatever colour the cell shows: 37 and above would otherwise
  // pass the colour check as black.
  it.each([
    [37, 'black'],
    [38, 'black'],
    [100, 'black'],
    [-1, 'black'],
    [1.5, 'black']
  ] as const)('never takes %d on %s as sure, nor enters it', (n, colour) => {
    const reading: ScreenReading = { number: n, confidence: 0.99, colour, text: String(n) };
    expect(isSure(reading)).toBe(false);
    const detector = new ResultDetector({ layout: 'single', newest: 'left' });
    expect(run(detector, [sure(5), sure(5), blank, blank, reading, reading, reading])).toEqual([]);
  });

  it('makes the area from two opposite corners in any order', () => {
    expect(resultsArea({ first: { x: 300, y: 90 }, second: { x: 100, y: 40 } })).toEqual({
      x: 100,
      y: 40,
      width: 201,
      height: 51
    });
    expect(resultsArea({ first: { x: 1, y: 1 }, second: null })).toBeNull();
  });

  it('reads a stored setup and refuses a malformed one', () => {
    const stored = { ...DEFAULT_RESULTS_SETUP, first: { x: 1, y: 2 }, layout: 'strip', count: 10 };
    expect(parseResultsSetup(JSON.parse(JSON.stringify(stored)))).toEqual(stored);
    for (const bad of [
      null,
      [],
      'x',
      { ...stored, count: 0 },
      { ...stored, mode: 'x' },
      { ...stored, enabled: 1 }
    ])
      expect(parseResultsSetup(bad)).toBeNull();
    expect(parseResultsSetup({ ...stored, first: { x: 1.5, y: 2 } })?.first).toBeNull();
  });
});

describe('ScreenResultReader', () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  function harness(setup: Partial<ResultsSetup>, screen: Poll[] | (() => Promise<unknown>)) {
    const timers = {
      setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
      clearTimeout: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>)
    };
    const spins: SpinMark = { history: [], tour: 0 };
    const entered: number[] = [];
    const calls: [string, Record<string, unknown>][] = [];
    let i = 0;
    const native = vi.fn(async (cmd: string, args: Record<string, unknown>) => {
      calls.push([cmd, args]);
      if (typeof screen === 'function') return screen();
      return screen[Math.min(i++, screen.length - 1)];
    });
    const enter = (n: number) => {
      entered.push(n);
      spins.history = [n, ...spins.history];
      spins.tour++;
    };
    const reader = new ScreenResultReader(
      {
        native: typedNative(native),
        timers,
        logger: { log() {}, warn() {}, error() {} },
        enter,
        spins: () => spins
      },
      {
        ...DEFAULT_RESULTS_SETUP,
        first: { x: 10, y: 20 },
        second: { x: 49, y: 59 },
        enabled: true,
        ...setup
      }
    );
    const tick = async (n = 1) => {
      for (let k = 0; k < n; k++) await vi.advanceTimersByTimeAsync(300);
    };
    return { reader, entered, calls, tick, enter, spins };
  }

  it('automatic mode enters each new result once, with a notice', async () => {
    const h = harness({ mode: 'auto' }, [
      sure(4),
      sure(4),
      blank,
      blank,
      sure(9),
      sure(9),
      sure(9),
      sure(9)
    ]);
    expect(h.reader.start()).toBe(true);
    await h.tick(8);
    expect(h.entered).toEqual([9]);
    expect(h.reader.state.notice).toBe("Lu à l'écran : 9");
    expect(h.calls[0]).toEqual(['read_screen_number', { x: 10, y: 20, width: 40, height: 40 }]);
    await vi.advanceTimersByTimeAsync(3000);
    expect(h.reader.state.notice).toBeNull();
    expect(h.entered).toEqual([9]);
  });

  it('proposes, then enters on confirm; Esc drops the proposal', async () => {
    const h = harness({}, [sure(4), sure(4), sure(9), sure(9), blank, blank, sure(21), sure(21)]);
    h.reader.start();
    await h.tick(4);
    expect(h.reader.state.proposal).toBe(9);
    expect(h.entered).toEqual([]);
    expect(h.reader.confirm()).toBe(true);
    expect(h.entered).toEqual([9]);
    expect(h.reader.confirm()).toBe(false);
    await h.tick(4);
    expect(h.reader.state.proposal).toBe(21);
    expect(h.reader.ignore()).toBe(true);
    expect(h.reader.state.proposal).toBeNull();
    expect(h.entered).toEqual([9]);
  });

  it('never enters a number the player typed meanwhile', async () => {
    const h = harness({ mode: 'auto' }, [sure(4), sure(4), sure(9), sure(9)]);
    h.reader.start();
    await h.tick(2);
    h.enter(9); // by hand, before the reading settled
    h.entered.length = 0;
    await h.tick(2);
    expect(h.entered).toEqual([]);

    const p = harness({}, [sure(4), sure(4), sure(9), sure(9)]);
    p.reader.start();
    await p.tick(4);
    p.enter(9);
    p.entered.length = 0;
    p.reader.confirm();
    expect(p.entered).toEqual([]);
  });

  it('says "Lecture incertaine" and shows native errors, entering nothing', async () => {
    const h = harness({ mode: 'auto' }, [sure(4), sure(4), garbled]);
    h.reader.start();
    await h.tick(8);
    expect(h.reader.state.status).toBe('uncertain');
    expect(h.entered).toEqual([]);

    const e = harness({ mode: 'auto' }, () =>
      Promise.reject('The area (1250, 10) 40 x 30 is not entirely on the screen')
    );
    e.reader.start();
    await e.tick(1);
    expect(e.reader.state.status).toBe('error');
    expect(e.reader.state.error).toContain('not entirely on the screen');
  });

  it('reads a strip with its count and stays off without an area or when switched off', async () => {
    const h = harness({ layout: 'strip', count: 3, newest: 'right', mode: 'auto' }, [
      [sure(3), sure(8), sure(12)],
      [sure(3), sure(8), sure(12)],
      [sure(8), sure(12), sure(12)],
      [sure(8), sure(12), sure(12)]
    ]);
    h.reader.start();
    await h.tick(4);
    expect(h.calls[0][0]).toBe('read_screen_strip');
    expect(h.calls[0][1].count).toBe(3);
    expect(h.entered).toEqual([12]);
    h.reader.stop();
    expect(h.reader.state.status).toBe('off');

    expect(harness({ enabled: false }, []).reader.start()).toBe(false);
    expect(harness({ second: null }, []).reader.start()).toBe(false);
  });
});
