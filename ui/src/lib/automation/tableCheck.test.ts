import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CalibrationStoreValue, PointMap } from './calibration';
import { createBetPlacement, type PlacementSession } from './placement';
import { calibratedBox, insideBox, shiftCalibration } from './tableCheck';
import { valueStore } from '$lib/valueStore';
import { typedNative } from '$lib/session/env';
import { testEnv, useFakeClock } from '$test/sessionEnv';
import type { TableLocation } from '$lib/records';

// A layout with its chip at (100, 50), numbers n at (200 + 10 n, 300), a doubler at (600, 50).
const numbers: PointMap = {};
for (let n = 0; n <= 36; n++) numbers[String(n)] = { x: 200 + 10 * n, y: 300 };
const MARK = { x: 100, y: 50, pixels: '7f'.repeat(625) };
const CALIBRATION: CalibrationStoreValue = {
  chips: { '1': { x: 100, y: 50 } },
  numbers,
  doubler: { x: 600, y: 50 },
  marks: { 'chip:1': MARK, 'number:0': { ...MARK, x: 200, y: 300 } }
};

function fixture(location: TableLocation | Error, calibration = CALIBRATION) {
  const clicks: string[] = [];
  const asked: unknown[] = [];
  const env = testEnv();
  const native = typedNative(async (cmd, args) => {
    if (cmd === 'locate_table_marks') {
      asked.push(args);
      if (location instanceof Error) throw location;
      return location;
    }
    const p = args as { x: number; y: number };
    clicks.push(`${p.x},${p.y}`);
    return null;
  });
  const session: PlacementSession = {
    enabledMethodCount: 1,
    coveredNumbers: [1, 2],
    chipValue: 1,
    martingaleLevel: 1,
    betting: 'live',
    stakePerSpin: 2
  };
  const placement = createBetPlacement({
    native,
    random: () => 0.5,
    timers: env.timers,
    storage: env.storage,
    logger: env.logger,
    session: () => session,
    limitPlacedMultiplier: (m) => m,
    store: valueStore(calibration)
  });
  const run = async () => {
    const done = placement.placeBets();
    await vi.runAllTimersAsync();
    return done;
  };
  return { run, clicks, asked };
}

const at = (dx: number, dy: number) =>
  ['100,50', '210,300', '220,300'].map((s) => {
    const [x, y] = s.split(',').map(Number);
    return `${x + dx},${y + dy}`;
  });

describe('bets only on the table calibrated', () => {
  beforeEach(() => useFakeClock());
  afterEach(() => vi.useRealTimers());

  it('in place: the clicks land where calibrated; the kept marks are what is looked for', async () => {
    const f = fixture({ status: 'in_place', dx: 0, dy: 0, matched: 2, total: 2 });
    const outcome = await f.run();
    expect(outcome.kind).toBe('done');
    expect(f.clicks).toEqual(at(0, 0));
    expect(f.asked).toEqual([{ marks: Object.values(CALIBRATION.marks!), search: 64 }]);
  });

  it('moved as a whole: every click follows the move, and the player is told', async () => {
    const f = fixture({ status: 'moved', dx: 37, dy: 23, matched: 2, total: 2 });
    const outcome = await f.run();
    expect(f.clicks).toEqual(at(37, 23));
    expect(outcome.message).toMatch(
      /^Table déplacée de 37, 23 px : positions ajustées\. Mise placée/
    );
  });

  it.each([
    {
      name: 'lost (covered, resized, zoomed)',
      location: { status: 'lost', dx: 0, dy: 0, matched: 1, total: 2 } as TableLocation,
      text: 'Aucune mise placée : La table a changé : recalibrez.'
    },
    {
      name: 'the screen cannot be read',
      location: new Error('no display'),
      text: 'Aucune mise placée : La table n’a pas pu être vérifiée (no display) : aucun clic.'
    }
  ])('$name: nothing is clicked', async ({ location, text }) => {
    const f = fixture(location);
    const outcome = await f.run();
    expect(f.clicks).toEqual([]);
    expect(outcome).toEqual({ kind: 'refused', message: text });
  });

  it('a number placed outside the captured points’ box is never clicked', async () => {
    // A bad reference capture put 2 far from the layout.
    const cal = { ...CALIBRATION, numbers: { ...numbers, '2': { x: 1900, y: 1000 } } };
    const f = fixture({ status: 'in_place', dx: 0, dy: 0, matched: 2, total: 2 }, cal);
    const outcome = await f.run();
    expect(f.clicks).toEqual(['100,50', '210,300']);
    expect(outcome.message).toContain('position hors de la table calibrée (recalibrez)');
  });

  it('the box holds the captured points with a margin; a shift moves every position', () => {
    const box = calibratedBox(CALIBRATION)!;
    expect(box).toEqual({ left: 100, top: 50, right: 600, bottom: 300 });
    expect(insideBox({ x: 620, y: 320 }, box)).toBe(true);
    expect(insideBox({ x: 630, y: 300 }, box)).toBe(false);
    const moved = shiftCalibration(CALIBRATION, -5, 7);
    expect(moved.doubler).toEqual({ x: 595, y: 57 });
    expect(moved.numbers['36']).toEqual({ x: 555, y: 307 });
  });
});
