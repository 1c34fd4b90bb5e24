import { describe, expect, it } from 'vitest';
import { memoryStorage } from '$lib/session/env';
import {
  applyDailyPreset,
  DAILY_GAIN_KEY,
  DAILY_LOSS_KEY,
  DAILY_PRESETS,
  dailyObjectives,
  dailyProfit,
  objectiveCapital,
  readDailyPcts,
  writeDailyPct
} from './dailyObjectives';
import type { RemoteDoc } from './port';

const NOW = new Date(2026, 11, 15, 14, 0).getTime();

function session(createdAt: Date | number | undefined, data: Record<string, unknown>): RemoteDoc {
  return { id: String(Math.random()), data: { createdAt, ...data } };
}

describe('daily profit', () => {
  it("sums today's records only, profit else pnl, on the local calendar day", () => {
    const sessions = [
      session(new Date(2026, 11, 15, 23, 59), { profit: 5.1 }),
      session(new Date(2026, 11, 15, 0, 0), { pnl: -2.2 }),
      session(new Date(2026, 11, 15, 9).getTime(), { profit: 0.3, pnl: 100 }),
      session(new Date(2026, 11, 14, 23, 59), { profit: 50 }),
      session(new Date(2025, 11, 15, 12), { profit: 50 }),
      session(undefined, { profit: 50 })
    ];
    expect(dailyProfit(sessions, NOW)).toBe(3.2);
  });
});

describe('capital of the objectives', () => {
  const oldestFirst = (...data: Record<string, unknown>[]) =>
    data.map((d) => session(new Date(2026, 0, 1), d)).reverse();

  it.each([
    ['capitalOrigin', { capitalOrigin: 300, capitalCurrent: 250, capital: 10 }, [], 300],
    ['capitalCurrent', { capitalCurrent: 250, capital: 10 }, [], 250],
    ['capital', { capital: 80 }, [], 80],
    ['100 without a state', null, [], 100],
    ['100 with non-numeric fields', { capitalOrigin: '300' }, [], 100],
    [
      'oldest capitalStart when 1 or less',
      { capitalOrigin: 1 },
      oldestFirst({ capitalStart: 200 }, { capitalStart: 50 }),
      200
    ],
    ['oldest capitalEnd', { capitalOrigin: 0 }, oldestFirst({ capitalEnd: 120 }), 120],
    ['100 when the oldest has neither', { capitalOrigin: 0 }, oldestFirst({ profit: 3 }), 100],
    ['100 without sessions', { capitalOrigin: -5 }, [], 100]
  ] as const)('%s', (_, state, sessions, expected) => {
    expect(objectiveCapital(state, sessions as RemoteDoc[])).toBe(expected);
  });
});

describe('daily objective', () => {
  const pcts = { gain: 8, loss: 15 };

  it.each([
    [
      24,
      'reached',
      'Objectif atteint !',
      "Sécurisez vos gains. Il est recommandé d'arrêter pour aujourd'hui.",
      50,
      0
    ],
    [
      30,
      'reached',
      'Objectif atteint !',
      "Sécurisez vos gains. Il est recommandé d'arrêter pour aujourd'hui.",
      50,
      0
    ],
    [
      -45,
      'stopped',
      'Stop-Loss journalier atteint',
      "Arrêtez de jouer aujourd'hui. Revenez demain avec un esprit frais.",
      0,
      50
    ],
    [0, 'progress', "Encore 24,00€ pour atteindre l'objectif", '', 0, 0],
    [6, 'progress', "Encore 18,00€ pour atteindre l'objectif", '', 12.5, 0],
    [-9, 'losing', "Attention — 9,00€ de perte aujourd'hui. Limite: 45€", '', 0, 10]
  ] as const)(
    'capital 300, profit %d: %s',
    (profit, status, title, detail, gainWidth, lossWidth) => {
      const d = dailyObjectives(300, profit, pcts);
      expect(d).toMatchObject({ objective: 24, lossLimit: 45, status, title, detail });
      expect(d.gainWidth).toBeCloseTo(gainWidth);
      expect(d.lossWidth).toBeCloseTo(lossWidth);
    }
  );

  it('keeps the objective at least 1 and the loss limit at least 2; the loss bar is capped at half', () => {
    expect(dailyObjectives(5, 0, { gain: 2, loss: 5 })).toMatchObject({
      objective: 1,
      lossLimit: 2
    });
    expect(dailyObjectives(5, -30, { gain: 8, loss: 15 })).toMatchObject({
      objective: 1,
      lossLimit: 2,
      gainWidth: 0,
      lossWidth: 50
    });
  });

  it('follows the percentages', () => {
    expect(dailyObjectives(300, 0, { gain: 15, loss: 25 })).toMatchObject({
      objective: 45,
      lossLimit: 75
    });
  });
});

describe('stored percentages', () => {
  it('reads the defaults 8 and 15 when nothing is stored', () => {
    expect(readDailyPcts(memoryStorage())).toEqual({ gain: 8, loss: 15 });
  });

  it.each([
    ['abc', 'xyz', 8, 15],
    ['', ' ', 8, 15],
    ['12px', '1e9', 8, 15],
    ['12', '20', 12, 20],
    ['1', '99', 2, 40],
    ['12.6', '5', 13, 5]
  ])('stored %j / %j read as %d / %d', (gain, loss, g, l) => {
    const storage = memoryStorage();
    storage.setItem(DAILY_GAIN_KEY, gain);
    storage.setItem(DAILY_LOSS_KEY, loss);
    expect(readDailyPcts(storage)).toEqual({ gain: g, loss: l });
  });

  it('writes each slider change at once as decimal text, kept in range', () => {
    const storage = memoryStorage();
    expect(writeDailyPct(storage, 'gain', 31)).toBe(30);
    expect(writeDailyPct(storage, 'loss', 4)).toBe(5);
    expect(storage.getItem(DAILY_GAIN_KEY)).toBe('30');
    expect(storage.getItem(DAILY_LOSS_KEY)).toBe('5');
    expect(readDailyPcts(storage)).toEqual({ gain: 30, loss: 5 });
  });

  it.each(DAILY_PRESETS.map((p) => [p.label, p.gain, p.loss] as const))(
    '%s stores %d and %d',
    (_, gain, loss) => {
      const storage = memoryStorage();
      expect(applyDailyPreset(storage, { gain, loss })).toEqual({ gain, loss });
      expect(readDailyPcts(storage)).toEqual({ gain, loss });
    }
  );

  it('keeps the value on the screen when storage refuses it', () => {
    const storage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
      removeItem: () => {}
    };
    expect(writeDailyPct(storage, 'gain', 12)).toBe(12);
    expect(readDailyPcts(storage)).toEqual({ gain: 8, loss: 15 });
  });
});
