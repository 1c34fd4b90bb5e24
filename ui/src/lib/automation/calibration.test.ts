import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CALIBRATION_KEY,
  KEY_POINTS,
  calibratedChipCount,
  interpolateNumbers,
  loadCalibration,
  parseCalibration,
  type CalibrationStoreValue,
  type PointMap
} from './calibration';
import {
  CalibrationScreen,
  captureInstruction,
  clickDelayHint,
  referenceCount,
  calibratedNumberCount,
  type Listen
} from './calibrationScreen';
import { valueStore } from '$lib/valueStore';
import { memoryStorage } from '$lib/session/env';
import { testEnv } from '$test/sessionEnv';

/** Key points on a regular layout: column c at x = 100 + 100c, bottom row y = 300, top y = 100. */
function regularKeyPoints(): PointMap {
  const out: PointMap = {};
  for (const n of KEY_POINTS) {
    const column = Math.floor((n - 1) / 3);
    const row = (n - 1) % 3;
    out[String(n)] = { x: 100 + 100 * column, y: 300 - 100 * row };
  }
  return out;
}

describe('interpolateNumbers', () => {
  it('fills every number of 1..36 from the ten key points, and never 0', () => {
    const numbers = regularKeyPoints();
    const env = testEnv();
    const filled = interpolateNumbers(numbers, env.logger);
    expect(filled).toHaveLength(26);
    for (let n = 1; n <= 36; n++) {
      const column = Math.floor((n - 1) / 3);
      const row = (n - 1) % 3;
      expect(numbers[String(n)], `number ${n}`).toEqual({
        x: 100 + 100 * column,
        y: 300 - 100 * row
      });
    }
    expect(numbers['0']).toBeUndefined();
    expect(env.lines).toContain('[Calibration] Interpolation complete - all 36 numbers calculated');
  });

  it.each([
    {
      name: '1 at (100, 300) and 10 at (400, 300): 4 and 7 on the bottom row between them',
      points: { 1: { x: 100, y: 300 }, 10: { x: 400, y: 300 } },
      expected: { 4: { x: 200, y: 300 }, 7: { x: 300, y: 300 } }
    },
    {
      name: 'the middle row lies half-way between bottom and top',
      points: { 1: { x: 100, y: 300 }, 3: { x: 110, y: 200 } },
      expected: { 2: { x: 105, y: 250 } }
    },
    {
      name: 'thirds are rounded to whole pixels',
      points: { 1: { x: 0, y: 0 }, 10: { x: 100, y: 1 } },
      expected: { 4: { x: 33, y: 0 }, 7: { x: 67, y: 1 } }
    },
    {
      name: 'halves round towards +∞, also left of the primary monitor',
      points: { 1: { x: -101, y: 0 }, 3: { x: -100, y: -1 } },
      expected: { 2: { x: -100, y: -0 } }
    },
    {
      name: 'columns 10 and 11 use the reference columns 9 and 11, not a line through column 6',
      points: {
        28: { x: 1000, y: 300 },
        30: { x: 1000, y: 100 },
        34: { x: 1300, y: 320 },
        36: { x: 1300, y: 120 }
      },
      expected: {
        31: { x: 1150, y: 310 },
        32: { x: 1150, y: 210 },
        33: { x: 1150, y: 110 },
        35: { x: 1300, y: 220 }
      }
    }
  ] as { name: string; points: PointMap; expected: PointMap }[])(
    '$name',
    ({ points, expected }) => {
      const numbers: PointMap = { ...regularKeyPoints(), ...points };
      interpolateNumbers(numbers, testEnv().logger);
      for (const [n, p] of Object.entries(expected)) expect(numbers[n], `number ${n}`).toEqual(p);
    }
  );

  it('keeps positions that exist and does nothing without all ten key points', () => {
    const numbers = { ...regularKeyPoints(), 5: { x: 1, y: 2 } } as PointMap;
    interpolateNumbers(numbers, testEnv().logger);
    expect(numbers['5']).toEqual({ x: 1, y: 2 });

    const partial = regularKeyPoints();
    delete partial['21'];
    const env = testEnv();
    expect(interpolateNumbers(partial, env.logger)).toEqual([]);
    expect(Object.keys(partial)).toHaveLength(9);
    expect(env.lines).toEqual(['[Calibration] Need all 10 key points for interpolation']);
  });
});

describe('stored record', () => {
  it('keeps the points, leaves out unusable entries and names them', () => {
    const { record, dropped } = parseCalibration(
      JSON.stringify({
        chips: { '0.1': { x: 1, y: 2 }, '1': { x: 'a', y: 2 } },
        numbers: { '7': { x: 3, y: 4 }, '8': null },
        doubler: 'here',
        clickDelay: -1
      })
    );
    expect(record).toEqual({
      chips: { '0.1': { x: 1, y: 2 } },
      numbers: { '7': { x: 3, y: 4 } },
      doubler: null
    });
    expect(dropped).toEqual(['chips.1', 'numbers.8', 'doubler', 'clickDelay']);
  });

  it('leaves out points the pointer commands would refuse, keeps those at their limits', () => {
    const { record, dropped } = parseCalibration(
      JSON.stringify({
        chips: { '1': { x: 1e9, y: 2 }, '2': { x: -10000, y: 10000 } },
        numbers: { '7': { x: 10001, y: 4 }, '8': { x: 3, y: -10000.5 }, '9': { x: 3, y: 4 } },
        doubler: { x: -2e15, y: 0 }
      })
    );
    expect(record.chips).toEqual({ '2': { x: -10000, y: 10000 } });
    expect(record.numbers).toEqual({ '9': { x: 3, y: 4 } });
    expect(record.doubler).toBeNull();
    expect(dropped).toEqual(['chips.1', 'numbers.7', 'numbers.8', 'doubler']);
  });

  it.each(['{not json', 'null', '[1,2]', '42'])('%s does not parse', (text) => {
    expect(() => parseCalibration(text)).toThrow();
  });

  it('start-up load publishes a stored record; a corrupt one is logged and leaves the store', () => {
    const store = valueStore({ chips: {}, numbers: {}, evolutionOptimized: true });
    const env = testEnv();
    env.storage.setItem(CALIBRATION_KEY, '{"chips":');
    loadCalibration(env, store);
    expect(store.get()).toEqual({ chips: {}, numbers: {}, evolutionOptimized: true });
    expect(env.lines[0]).toMatch(/^\[Quillet\] Erreur chargement calibration:/);

    env.storage.setItem(CALIBRATION_KEY, JSON.stringify({ chips: { '1': { x: 5, y: 6 } } }));
    loadCalibration(env, store);
    expect(store.get()).toEqual({ chips: { '1': { x: 5, y: 6 } }, numbers: {}, doubler: null });
    expect(env.lines.at(-1)).toBe('[Quillet] Calibration chargée');
  });

  it('counts chip values, whatever the spelling of their keys', () => {
    expect(calibratedChipCount({ '0.10': { x: 0, y: 0 }, '25.0': { x: 0, y: 0 } })).toBe(2);
    expect(calibratedChipCount({ '0.3': { x: 0, y: 0 } })).toBe(0);
  });
});

describe('labels', () => {
  it.each([
    [{ type: 'chip', value: 0.1 }, 'Positionnez sur le jeton 0,10 €'],
    [{ type: 'chip', value: 25 }, 'Positionnez sur le jeton 25 €'],
    [{ type: 'number', number: 17 }, 'Positionnez sur le numéro 17'],
    [{ type: 'doubler' }, 'Positionnez sur le numéro doubler']
  ] as const)('%o', (target, text) => expect(captureInstruction(target)).toBe(text));

  it('shows the delay in milliseconds', () => {
    expect(clickDelayHint(0.35)).toBe('Délai entre chaque clic (350ms)');
    expect(clickDelayHint(0.2)).toBe('Délai entre chaque clic (200ms)');
  });
});

// The screen with a scripted pointer, the native events in hand and fake timers.
function screenFixture(options: { native?: boolean; stored?: string } = {}) {
  const env = testEnv();
  if (options.stored !== undefined) env.storage.setItem(CALIBRATION_KEY, options.stored);
  const handlers = new Map<string, (payload: unknown) => void>();
  const listen: Listen = (event, handler) => {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  };
  let pointer: [number, number] | 'fail' = [10, 20];
  let polls = 0;
  const native = async (cmd: string, args?: unknown): Promise<never> => {
    // The layout's picture round a captured point.
    if (cmd === 'capture_table_mark')
      return { ...(args as object), pixels: 'ab'.repeat(625) } as never;
    expect(cmd).toBe('get_cursor_position');
    polls++;
    if (pointer === 'fail') throw 'no pointer';
    return pointer as never;
  };
  const store = valueStore<CalibrationStoreValue>({ chips: {}, numbers: {} });
  const screen = new CalibrationScreen({
    obtainNative: () => {
      if (options.native === false) throw new Error('pas de pont natif');
      return { native, listen };
    },
    timers: env.timers,
    storage: env.storage,
    logger: env.logger,
    store
  });
  screen.open();
  return {
    env,
    screen,
    store,
    handlers,
    emit: (event: string) => handlers.get(event)?.(null),
    setPointer: (p: [number, number] | 'fail') => (pointer = p),
    polls: () => polls,
    stored: () => {
      const text = env.storage.getItem(CALIBRATION_KEY);
      return text === null ? null : JSON.parse(text);
    }
  };
}

describe('calibration screen', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('opens with the stored record and its defaults', () => {
    const f = screenFixture({
      stored: JSON.stringify({ chips: { '1': { x: 1, y: 1 } }, clickDelay: 0 })
    });
    expect(f.screen.state).toMatchObject({
      step: 0,
      capturing: false,
      chips: { '1': { x: 1, y: 1 } },
      numbers: {},
      doubler: null,
      clickDelay: 0.2,
      nativeAvailable: true
    });
    expect([...f.handlers.keys()]).toEqual(['calibration-confirm', 'calibration-cancel']);
  });

  it('polls the pointer every 33 ms while capturing and stores the last position on confirm', async () => {
    const f = screenFixture();
    f.screen.startCapture({ type: 'chip', value: 0.5 });
    expect(f.screen.state.capturing).toBe(true);
    await vi.advanceTimersByTimeAsync(100);
    expect(f.polls()).toBe(4); // at 0, 33, 66 and 99 ms
    expect(f.screen.state.position).toEqual({ x: 10, y: 20 });

    f.setPointer('fail'); // ignored: the last good position stays
    await vi.advanceTimersByTimeAsync(33);
    f.setPointer([-250, 640]);
    await vi.advanceTimersByTimeAsync(33);
    expect(f.screen.state.position).toEqual({ x: -250, y: 640 });

    f.emit('calibration-confirm');
    expect(f.screen.state.capturing).toBe(false);
    expect(f.screen.state.chips).toEqual({ '0.5': { x: -250, y: 640 } });
    expect(f.stored()).toEqual({
      chips: { '0.5': { x: -250, y: 640 } },
      numbers: {},
      doubler: null,
      clickDelay: 0.2
    });
    expect(f.store.get()).toEqual(f.stored());
    expect(f.env.lines).toContain('[Calibration] Saved');

    const polls = f.polls();
    await vi.advanceTimersByTimeAsync(500);
    expect(f.polls()).toBe(polls);
  });

  it('cancel stores nothing and stops polling; events outside a capture do nothing', async () => {
    const f = screenFixture();
    f.emit('calibration-confirm');
    f.emit('calibration-cancel');
    expect(f.stored()).toBeNull();

    f.screen.startCapture({ type: 'doubler' });
    await vi.advanceTimersByTimeAsync(40);
    f.emit('calibration-cancel');
    expect(f.screen.state.capturing).toBe(false);
    expect(f.screen.state.doubler).toBeNull();
    expect(f.stored()).toBeNull();
    const polls = f.polls();
    await vi.advanceTimersByTimeAsync(200);
    expect(f.polls()).toBe(polls);
  });

  it('a confirm before any position was read leaves the capture open', async () => {
    const f = screenFixture();
    f.setPointer('fail');
    f.screen.startCapture({ type: 'number', number: 0 });
    await vi.advanceTimersByTimeAsync(100);
    f.emit('calibration-confirm');
    expect(f.screen.state.capturing).toBe(true);
    expect(f.stored()).toBeNull();
    // A new capture starts without the previous target's position.
    f.setPointer([5, 5]);
    await vi.advanceTimersByTimeAsync(33);
    f.emit('calibration-confirm');
    f.setPointer('fail');
    f.screen.startCapture({ type: 'number', number: 1 });
    expect(f.screen.state.position).toBeNull();
  });

  it('a captured chip, number or doubler keeps the picture of the layout round it', async () => {
    const f = screenFixture();
    for (const target of [
      { type: 'chip', value: 0.1 },
      { type: 'number', number: 10 },
      { type: 'doubler' }
    ] as const) {
      f.setPointer([40, 60]);
      f.screen.startCapture(target);
      await vi.advanceTimersByTimeAsync(1);
      f.emit('calibration-confirm');
      await vi.advanceTimersByTimeAsync(1);
    }
    const mark = { x: 40, y: 60, pixels: 'ab'.repeat(625) };
    expect(f.stored().marks).toEqual({ 'chip:0.1': mark, 'number:10': mark, doubler: mark });
    // A reset drops them with the positions.
    f.screen.resetCalibration();
    f.screen.startCapture({ type: 'chip', value: 1 });
    await vi.advanceTimersByTimeAsync(1);
    f.emit('calibration-confirm');
    await vi.advanceTimersByTimeAsync(1);
    expect(Object.keys(f.stored().marks)).toEqual(['chip:1']);
  });

  it('without the native side the screen edits the record but cannot capture', async () => {
    const f = screenFixture({ native: false });
    expect(f.env.lines[0]).toMatch(/natif non disponible.*pas de pont natif/);
    expect(f.screen.state.nativeAvailable).toBe(false);
    f.screen.startCapture({ type: 'chip', value: 1 });
    await vi.advanceTimersByTimeAsync(200);
    expect(f.polls()).toBe(0);
    f.screen.confirmCapture();
    expect(f.screen.state.chips).toEqual({});
    f.screen.cancelCapture();
    f.screen.commitClickDelay(0.5);
    expect(f.stored().clickDelay).toBe(0.5);
  });

  it('captured key points interpolate; re-capturing point 10 moves only 10', async () => {
    const f = screenFixture();
    const capture = async (n: number, x: number, y: number) => {
      f.setPointer([x, y]);
      f.screen.startCapture({ type: 'number', number: n });
      await vi.advanceTimersByTimeAsync(1);
      f.emit('calibration-confirm');
    };
    for (const [n, p] of Object.entries(regularKeyPoints())) await capture(Number(n), p.x, p.y);
    expect(calibratedNumberCount(f.screen.state.numbers)).toBe(36);
    expect(referenceCount(f.screen.state.numbers)).toBe(10);
    await capture(0, 50, 200);
    expect(calibratedNumberCount(f.screen.state.numbers)).toBe(37);
    expect(referenceCount(f.screen.state.numbers)).toBe(11);

    const before = f.stored().numbers;
    await capture(10, 777, 333);
    const after = f.stored().numbers;
    for (let n = 0; n <= 36; n++) {
      if (n === 10) expect(after['10']).toEqual({ x: 777, y: 333 });
      else expect(after[String(n)], `number ${n}`).toEqual(before[String(n)]);
    }
  });

  it('a corrupt stored record is ignored on opening and overwritten by the next save', () => {
    const f = screenFixture({ stored: '{"chips": {"1": ' });
    expect(f.env.lines.some((l) => l.startsWith('[Calibration] Enregistrement illisible'))).toBe(
      true
    );
    expect(f.screen.state.chips).toEqual({});
    expect(f.screen.next()).toBeNull();
    // "Sauvegarder" on the table step says what it saved.
    expect(f.screen.next()).toEqual({
      ok: true,
      message: '✓ Calibration sauvegardée : 0/8 jetons, 0/37 numéros.'
    });
    expect(f.stored()).toEqual({ chips: {}, numbers: {}, doubler: null, clickDelay: 0.2 });
  });

  it('re-capturing a chip replaces an older spelling of its key', async () => {
    const f = screenFixture({ stored: JSON.stringify({ chips: { '0.10': { x: 1, y: 1 } } }) });
    f.screen.startCapture({ type: 'chip', value: 0.1 });
    await vi.advanceTimersByTimeAsync(1);
    f.emit('calibration-confirm');
    expect(f.stored().chips).toEqual({ '0.1': { x: 10, y: 20 } });
  });

  it('the delay updates while typing, is kept in 0.05..2 s and saved when committed', () => {
    const f = screenFixture();
    f.screen.setClickDelay(0.35);
    expect(f.screen.state.clickDelay).toBe(0.35);
    expect(f.stored()).toBeNull();
    f.screen.setClickDelay(Number.NaN);
    expect(f.screen.state.clickDelay).toBe(0.35);
    f.screen.commitClickDelay(0.35);
    expect(f.stored().clickDelay).toBe(0.35);
    expect(clickDelayHint(f.screen.state.clickDelay)).toBe('Délai entre chaque clic (350ms)');
    f.screen.commitClickDelay(9);
    expect(f.stored().clickDelay).toBe(2);
    f.screen.commitClickDelay(0.01);
    expect(f.stored().clickDelay).toBe(0.05);
  });

  it('reset empties the record, removes it from storage and publishes the empty record', () => {
    const f = screenFixture({
      stored: JSON.stringify({ chips: { '1': { x: 1, y: 1 } }, clickDelay: 1 })
    });
    f.screen.resetCalibration();
    expect(f.stored()).toBeNull();
    expect(f.store.get()).toEqual({ chips: {}, numbers: {}, doubler: null, clickDelay: 0.2 });
    expect(f.screen.state).toMatchObject({
      chips: {},
      numbers: {},
      doubler: null,
      clickDelay: 0.2
    });
    expect(f.env.lines.at(-1)).toBe('[Calibration] Reset effectué');
  });

  it('steps: "Précédent" leaves from the chips step; closing stops polling and unsubscribes', async () => {
    const f = screenFixture();
    expect(f.screen.previous()).toBe('left');
    f.screen.next();
    expect(f.screen.state.step).toBe(1);
    expect(f.screen.previous()).toBe('stayed');
    expect(f.screen.state.step).toBe(0);

    f.screen.startCapture({ type: 'chip', value: 2 });
    f.screen.close();
    const polls = f.polls();
    await vi.advanceTimersByTimeAsync(200);
    expect(f.polls()).toBe(polls);
    expect(f.handlers.size).toBe(0);
  });
});

describe('storage failures', () => {
  it('a failing write is logged and the record still reaches the store', () => {
    const storage = memoryStorage();
    storage.setItem = () => {
      throw new Error('quota');
    };
    const env = testEnv();
    const store = valueStore({ chips: {}, numbers: {} });
    const screen = new CalibrationScreen({
      obtainNative: () => {
        throw new Error('none');
      },
      timers: env.timers,
      storage,
      logger: env.logger,
      store
    });
    screen.open();
    screen.commitClickDelay(1);
    expect(env.lines.some((l) => l.startsWith('[Calibration] Erreur sauvegarde:'))).toBe(true);
    expect(store.get()).toMatchObject({ clickDelay: 1 });
    screen.goToStep(1);
    expect(screen.next()).toEqual({
      ok: false,
      message: 'Calibration non sauvegardée : le stockage local a refusé l’écriture.'
    });
  });
});

describe('results step', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function capture(f: ReturnType<typeof screenFixture>, corner: 0 | 1, at: [number, number]) {
    f.setPointer(at);
    f.screen.startCapture({ type: 'resultsCorner', corner });
    await vi.advanceTimersByTimeAsync(40);
    f.emit('calibration-confirm');
  }

  it('captures two corners, saves the options, and reads only once both are set', async () => {
    const f = screenFixture();
    f.screen.setResultsOption({ enabled: true });
    expect(f.screen.state.results.enabled).toBe(false);
    await capture(f, 0, [400, 90]);
    f.screen.setResultsOption({ enabled: true });
    expect(f.screen.state.results.enabled).toBe(false);
    await capture(f, 1, [200, 40]);
    f.screen.setResultsOption({ layout: 'strip', count: 99, newest: 'right', mode: 'auto' });
    f.screen.setResultsOption({ enabled: true });
    const results = {
      first: { x: 400, y: 90 },
      second: { x: 200, y: 40 },
      layout: 'strip',
      count: 20,
      newest: 'right',
      mode: 'auto',
      enabled: true
    };
    expect(f.stored().results).toEqual(results);
    expect(f.store.get().results).toEqual(results);
    // The other parts of the record are untouched.
    expect(f.stored()).toMatchObject({ chips: {}, numbers: {}, doubler: null, clickDelay: 0.2 });
    expect(captureInstruction({ type: 'resultsCorner', corner: 1 })).toBe(
      'Positionnez sur le coin opposé de la zone des résultats'
    );
  });

  it('loads a stored setup; records without one, or with a malformed one, still load', () => {
    const results = {
      first: { x: 1, y: 2 },
      second: { x: 50, y: 40 },
      layout: 'single',
      count: 8,
      newest: 'left',
      mode: 'propose',
      enabled: true
    };
    const withSetup = parseCalibration(JSON.stringify({ chips: {}, numbers: {}, results }));
    expect(withSetup.record.results).toEqual(results);
    const old = parseCalibration(JSON.stringify({ chips: { '1': { x: 1, y: 1 } }, numbers: {} }));
    expect(old.record.results).toBeUndefined();
    expect(old.dropped).toEqual([]);
    const bad = parseCalibration(
      JSON.stringify({ chips: {}, numbers: { '0': { x: 5, y: 5 } }, results: { layout: 'x' } })
    );
    expect(bad.record.numbers).toEqual({ '0': { x: 5, y: 5 } });
    expect(bad.dropped).toEqual(['results']);

    const f = screenFixture({ stored: JSON.stringify({ chips: {}, numbers: {}, results }) });
    expect(f.screen.state.results).toEqual(results);
    f.screen.goToStep(2);
    expect(f.screen.previous()).toBe('stayed');
    expect(f.screen.state.step).toBe(1);
  });
});
