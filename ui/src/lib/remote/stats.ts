// Statistics of the settings screen, computed from the player's remote session
// history (users/{uid}/sessions) or, before that history is read, from the
// live profit-and-loss entries (users/{uid}/pnl_entries). Plain functions: the
// clock is passed in where a missing date falls back to "now".

import type { DocData, RemoteDoc } from './port';
import { finiteOrNull } from '$lib/guards';

/** One point of the P&L chart and of the recent history list. */
export interface ChartPoint {
  date: Date;
  value: number;
  spins: number;
  duration: number;
}

export type StatsPeriod = 'day' | 'week' | 'month' | 'year';

export const STATS_PERIODS: readonly { period: StatsPeriod; label: string }[] = [
  { period: 'day', label: 'Jour' },
  { period: 'week', label: 'Semaine' },
  { period: 'month', label: 'Mois' },
  { period: 'year', label: 'Année' }
];

export interface SessionStats {
  sessions: number;
  wins: number;
  losses: number;
  /** Winning sessions over all sessions, as a whole percentage. */
  winRate: number;
  /** Longest run of consecutive winning sessions, oldest to newest. */
  bestStreak: number;
}

export interface Extreme {
  /** Two decimals, "0.00" when there is no point. */
  value: string;
  /** French date, "-" when there is no point. */
  date: string;
}

/** A stored time (Date, milliseconds or date text) as a Date, or null when unreadable. */
export function readDate(value: unknown): Date | null {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value;
  if (typeof value === 'number' && Number.isFinite(value)) return new Date(value);
  if (typeof value === 'string' && value.trim() !== '') {
    const d = new Date(value);
    return Number.isNaN(d.getTime()) ? null : d;
  }
  return null;
}

/** A session record's result: its `profit`, or its `pnl` when it has no `profit`. */
export function sessionProfit(record: DocData): number {
  if (record.profit !== undefined && record.profit !== null)
    return finiteOrNull(record.profit) ?? 0;
  return finiteOrNull(record.pnl) ?? 0;
}

/** Points of the live profit-and-loss entries query (ordered by `ts`). */
export function pnlEntryPoints(docs: readonly RemoteDoc[], now: number): ChartPoint[] {
  return docs.map(({ data }) => ({
    date: readDate(data.ts) ?? new Date(now),
    value: finiteOrNull(data.value) ?? 0,
    spins: 0,
    duration: 0
  }));
}

/** Chart points of the session records, in time order (oldest first). */
export function sessionPoints(docs: readonly RemoteDoc[], now: number): ChartPoint[] {
  // Read newest first: reversed, then a stable sort by date puts them oldest first
  // and keeps records of the same instant in that order.
  const points = [...docs].reverse().map(({ data }) => ({
    date: readDate(data.createdAt) ?? new Date(now),
    value: sessionProfit(data),
    spins: finiteOrNull(data.spins) ?? finiteOrNull(data.totalPlayed) ?? 0,
    duration: finiteOrNull(data.duration) ?? 0
  }));
  return points.sort((a, b) => a.date.getTime() - b.date.getTime());
}

/** Cards of the statistics tab, from points in time order. */
export function sessionStats(points: readonly ChartPoint[]): SessionStats {
  let wins = 0;
  let losses = 0;
  let run = 0;
  let bestStreak = 0;
  for (const { value } of points) {
    if (value > 0) {
      wins++;
      run++;
      bestStreak = Math.max(bestStreak, run);
    } else {
      if (value < 0) losses++;
      run = 0;
    }
  }
  const sessions = points.length;
  return {
    sessions,
    wins,
    losses,
    winRate: sessions > 0 ? Math.round((wins / sessions) * 100) : 0,
    bestStreak
  };
}

/** Total spins of the session records (`spins`, else `totalPlayed`). */
export function totalSpins(points: readonly ChartPoint[]): number {
  return points.reduce((sum, p) => sum + p.spins, 0);
}

export function frenchDate(date: Date): string {
  return date.toLocaleDateString('fr-FR');
}

export function frenchTime(date: Date): string {
  const hh = String(date.getHours()).padStart(2, '0');
  const mm = String(date.getMinutes()).padStart(2, '0');
  return `${hh}:${mm}`;
}

function extreme(point: ChartPoint | undefined): Extreme {
  if (!point) return { value: '0.00', date: '-' };
  const text = point.value.toFixed(2);
  return { value: text === '-0.00' ? '0.00' : text, date: frenchDate(point.date) };
}

/** "Meilleur jour" and "Pire jour": the highest and the lowest point (first one on a tie). */
export function bestAndWorst(points: readonly ChartPoint[]): { best: Extreme; worst: Extreme } {
  let best: ChartPoint | undefined;
  let worst: ChartPoint | undefined;
  for (const p of points) {
    if (!best || p.value > best.value) best = p;
    if (!worst || p.value < worst.value) worst = p;
  }
  return { best: extreme(best), worst: extreme(worst) };
}

/** Local start of the period that holds `date`; weeks start on Monday. */
export function periodStart(date: Date, period: StatsPeriod): Date {
  const y = date.getFullYear();
  const m = date.getMonth();
  switch (period) {
    case 'year':
      return new Date(y, 0, 1);
    case 'month':
      return new Date(y, m, 1);
    case 'week': {
      const sinceMonday = (date.getDay() + 6) % 7;
      return new Date(y, m, date.getDate() - sinceMonday);
    }
    default:
      return new Date(y, m, date.getDate());
  }
}

/** Values summed per period, in time order; each point dated at its period's start. */
export function groupByPeriod(
  points: readonly ChartPoint[],
  period: StatsPeriod
): { date: Date; value: number }[] {
  const sums = new Map<number, number>();
  for (const p of points) {
    const key = periodStart(p.date, period).getTime();
    sums.set(key, (sums.get(key) ?? 0) + p.value);
  }
  return [...sums.entries()]
    .sort((a, b) => a[0] - b[0])
    .map(([key, value]) => ({ date: new Date(key), value: Math.round(value * 100) / 100 }));
}

/** Running total of grouped values ("Gains et pertes cumulés"). */
export function cumulative(series: readonly { date: Date; value: number }[]): number[] {
  let cents = 0;
  return series.map(({ value }) => {
    cents += Math.round(value * 100);
    return cents / 100;
  });
}

/** "Historique récent": the newest `count` points, newest first. */
export function recentPoints(points: readonly ChartPoint[], count = 10): ChartPoint[] {
  return points.slice(-count).reverse();
}
