import { describe, expect, it } from 'vitest';
import {
  bestAndWorst,
  cumulative,
  groupByPeriod,
  pnlEntryPoints,
  recentPoints,
  sessionPoints,
  sessionProfit,
  sessionStats,
  totalSpins,
  type ChartPoint
} from './stats';
import type { RemoteDoc } from './port';

const NOW = new Date(2026, 11, 15, 14, 0).getTime();

function doc(id: string, data: Record<string, unknown>): RemoteDoc {
  return { id, data };
}

function point(date: Date, value: number): ChartPoint {
  return { date, value, spins: 0, duration: 0 };
}

describe('session records', () => {
  it.each([
    [{ profit: 12.5, pnl: -3 }, 12.5],
    [{ profit: 0, pnl: 7 }, 0],
    [{ pnl: -4.2 }, -4.2],
    [{ profit: null, pnl: 3 }, 3],
    [{ profit: 'x' }, 0],
    [{}, 0]
  ])('profit of %j is %d (profit, else pnl)', (data, expected) => {
    expect(sessionProfit(data)).toBe(expected);
  });

  it('puts the records, read newest first, in time order with their spins and duration', () => {
    const docs = [
      doc('c', { createdAt: new Date(2026, 11, 14), profit: 3, totalPlayed: 40 }),
      doc('b', { createdAt: new Date(2026, 11, 12), pnl: -2, spins: 25, duration: 600 }),
      doc('a', { createdAt: new Date(2026, 11, 10).getTime(), profit: 1 })
    ];
    const points = sessionPoints(docs, NOW);
    expect(points.map((p) => p.value)).toEqual([1, -2, 3]);
    expect(points.map((p) => p.spins)).toEqual([0, 25, 40]);
    expect(points[1].duration).toBe(600);
    expect(totalSpins(points)).toBe(65);
  });

  it('dates a record without a creation time at the current time', () => {
    const [p] = sessionPoints([doc('a', { profit: 1 })], NOW);
    expect(p.date.getTime()).toBe(NOW);
  });

  it('reads profit-and-loss entries with their defaults', () => {
    const points = pnlEntryPoints(
      [doc('1', { ts: new Date(2026, 11, 1).getTime(), value: -1.3 }), doc('2', {})],
      NOW
    );
    expect(points[0]).toEqual({ date: new Date(2026, 11, 1), value: -1.3, spins: 0, duration: 0 });
    expect(points[1]).toEqual({ date: new Date(NOW), value: 0, spins: 0, duration: 0 });
  });
});

describe('statistics cards', () => {
  it('counts wins and losses, rounds the percentage and finds the longest winning run in time order', () => {
    // Newest first as read: in time order the values are +1 +2 0 +3 +4 +5 -1.
    const docs = [-1, 5, 4, 3, 0, 2, 1].map((v, i) =>
      doc(String(i), { createdAt: new Date(2026, 11, 10 - i), profit: v })
    );
    expect(sessionStats(sessionPoints(docs, NOW))).toEqual({
      sessions: 7,
      wins: 5,
      losses: 1,
      winRate: 71,
      bestStreak: 3
    });
  });

  it('takes the run in time order even when records arrive out of order', () => {
    const docs = [
      doc('a', { createdAt: new Date(2026, 0, 3), profit: 1 }),
      doc('b', { createdAt: new Date(2026, 0, 1), profit: 1 }),
      doc('c', { createdAt: new Date(2026, 0, 4), profit: -1 }),
      doc('d', { createdAt: new Date(2026, 0, 2), profit: 1 })
    ];
    expect(sessionStats(sessionPoints(docs, NOW)).bestStreak).toBe(3);
  });

  it('has zeros without sessions', () => {
    expect(sessionStats([])).toEqual({
      sessions: 0,
      wins: 0,
      losses: 0,
      winRate: 0,
      bestStreak: 0
    });
  });
});

describe('best and worst', () => {
  it('shows "0.00" and "-" when there is no point', () => {
    expect(bestAndWorst([])).toEqual({
      best: { value: '0.00', date: '-' },
      worst: { value: '0.00', date: '-' }
    });
  });

  it('picks the highest and the lowest point with its French date', () => {
    const { best, worst } = bestAndWorst([
      point(new Date(2026, 2, 5), 4),
      point(new Date(2026, 2, 6), 12.5),
      point(new Date(2026, 2, 7), -8.25)
    ]);
    expect(best).toEqual({ value: '12.50', date: '06/03/2026' });
    expect(worst).toEqual({ value: '-8.25', date: '07/03/2026' });
  });
});

describe('grouping by period', () => {
  // Sunday 13 and Monday 14 December 2026 fall in different weeks.
  const points = [
    point(new Date(2026, 11, 8, 9), 1), // Tuesday
    point(new Date(2026, 11, 13, 23, 30), 2), // Sunday
    point(new Date(2026, 11, 14, 0, 5), 4), // Monday
    point(new Date(2026, 11, 14, 20), -1.5),
    point(new Date(2027, 0, 2), 10)
  ];

  it.each([
    [
      'day',
      [
        [new Date(2026, 11, 8), 1],
        [new Date(2026, 11, 13), 2],
        [new Date(2026, 11, 14), 2.5],
        [new Date(2027, 0, 2), 10]
      ]
    ],
    [
      'week',
      [
        [new Date(2026, 11, 7), 3],
        [new Date(2026, 11, 14), 2.5],
        [new Date(2026, 11, 28), 10]
      ]
    ],
    [
      'month',
      [
        [new Date(2026, 11, 1), 5.5],
        [new Date(2027, 0, 1), 10]
      ]
    ],
    [
      'year',
      [
        [new Date(2026, 0, 1), 5.5],
        [new Date(2027, 0, 1), 10]
      ]
    ]
  ] as const)('%s: summed per period in time order', (period, expected) => {
    const shuffled = [points[3], points[0], points[4], points[2], points[1]];
    expect(groupByPeriod(shuffled, period).map((g) => [g.date, g.value])).toEqual(expected);
  });

  it('accumulates the grouped values in cents', () => {
    expect(
      cumulative([
        { date: new Date(0), value: 0.1 },
        { date: new Date(1), value: 0.2 },
        { date: new Date(2), value: -1 }
      ])
    ).toEqual([0.1, 0.3, -0.7]);
  });
});

describe('recent history', () => {
  it('keeps the last 10 points, newest first', () => {
    const points = Array.from({ length: 12 }, (_, i) => point(new Date(2026, 0, i + 1), i));
    expect(recentPoints(points).map((p) => p.value)).toEqual([11, 10, 9, 8, 7, 6, 5, 4, 3, 2]);
  });
});
