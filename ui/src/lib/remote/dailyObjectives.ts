// Daily objectives of the statistics tab: how far today's sessions are from the
// player's daily gain objective and daily loss limit, both set as percentages
// of the capital. Advice only: nothing in the session stops on them.

import type { KeyValueStorage } from '$lib/session/env';
import type { RecordCheck } from '$lib/storage/recordChecks';
import { formatMoney } from '$lib/format/money';
import { readDate, sessionProfit } from './stats';
import type { DocData, RemoteDoc } from './port';

export const DAILY_GAIN_KEY = 'ql_daily_gain_pct';
export const DAILY_LOSS_KEY = 'ql_daily_loss_pct';

export type DailyPctKind = 'gain' | 'loss';

export const DAILY_PCT_RANGES: Record<
  DailyPctKind,
  { min: number; max: number; fallback: number }
> = {
  gain: { min: 2, max: 30, fallback: 8 },
  loss: { min: 5, max: 40, fallback: 15 }
};

const KEYS: Record<DailyPctKind, string> = { gain: DAILY_GAIN_KEY, loss: DAILY_LOSS_KEY };

export interface DailyPcts {
  gain: number;
  loss: number;
}

export const DAILY_PRESETS: readonly { label: string; gain: number; loss: number }[] = [
  { label: 'Conservateur (5/10%)', gain: 5, loss: 10 },
  { label: 'Standard (8/15%)', gain: 8, loss: 15 },
  { label: 'Agressif (15/25%)', gain: 15, loss: 25 }
];

/** A percentage brought into its integer range; anything unreadable gives the default. */
export function clampDailyPct(kind: DailyPctKind, value: unknown): number {
  const { min, max, fallback } = DAILY_PCT_RANGES[kind];
  const n =
    typeof value === 'number'
      ? value
      : typeof value === 'string' && /^\s*-?\d+(\.\d+)?\s*$/.test(value)
        ? Number(value)
        : NaN;
  if (!Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, Math.round(n)));
}

/** Readable whole: decimal text (persistence sets any other text aside). */
export const DAILY_PCT_CHECKS: readonly RecordCheck[] = [DAILY_GAIN_KEY, DAILY_LOSS_KEY].map(
  (key) => ({ key, readable: (text: string) => /^\s*-?\d+(\.\d+)?\s*$/.test(text) })
);

/** The stored percentages; missing or unreadable text gives the defaults (8 and 15). */
export function readDailyPcts(storage: KeyValueStorage): DailyPcts {
  const read = (kind: DailyPctKind) => {
    try {
      return clampDailyPct(kind, storage.getItem(KEYS[kind]));
    } catch {
      return DAILY_PCT_RANGES[kind].fallback;
    }
  };
  return { gain: read('gain'), loss: read('loss') };
}

/** Writes one percentage at once as decimal text; returns the value kept. */
export function writeDailyPct(
  storage: KeyValueStorage,
  kind: DailyPctKind,
  value: unknown
): number {
  const pct = clampDailyPct(kind, value);
  try {
    storage.setItem(KEYS[kind], String(pct));
  } catch {
    // Storage refused (full or disabled): the value still applies on this screen.
  }
  return pct;
}

/** Applies a preset: both percentages written. */
export function applyDailyPreset(
  storage: KeyValueStorage,
  preset: { gain: number; loss: number }
): DailyPcts {
  return {
    gain: writeDailyPct(storage, 'gain', preset.gain),
    loss: writeDailyPct(storage, 'loss', preset.loss)
  };
}

function sameLocalDay(a: Date, b: Date): boolean {
  return (
    a.getFullYear() === b.getFullYear() &&
    a.getMonth() === b.getMonth() &&
    a.getDate() === b.getDate()
  );
}

/** D: the summed profit of the session records created today (local calendar day). */
export function dailyProfit(sessions: readonly RemoteDoc[], now: number): number {
  const today = new Date(now);
  let cents = 0;
  for (const { data } of sessions) {
    const created = readDate(data.createdAt);
    if (created && sameLocalDay(created, today)) cents += Math.round(sessionProfit(data) * 100);
  }
  return cents / 100;
}

function positiveNumber(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/**
 * K: the capital the percentages apply to. The current state's `capitalOrigin`,
 * else its `capitalCurrent`, else a field `capital`, else 100; when that is 1 or
 * less, the `capitalStart` (else `capitalEnd`) of the oldest session record, else 100.
 */
export function objectiveCapital(
  state: DocData | null,
  sessionsNewestFirst: readonly RemoteDoc[]
): number {
  const s = state ?? {};
  const k =
    positiveNumber(s.capitalOrigin) ??
    positiveNumber(s.capitalCurrent) ??
    positiveNumber(s.capital) ??
    100;
  if (k > 1) return k;
  const oldest = sessionsNewestFirst[sessionsNewestFirst.length - 1]?.data;
  if (!oldest) return 100;
  return positiveNumber(oldest.capitalStart) ?? positiveNumber(oldest.capitalEnd) ?? 100;
}

export type DailyStatus = 'reached' | 'stopped' | 'progress' | 'losing';

export interface DailyObjective {
  profit: number;
  objective: number;
  lossLimit: number;
  status: DailyStatus;
  title: string;
  detail: string;
  /** Width in percent of the gain part of the bar (0 to 50). */
  gainWidth: number;
  /** Width in percent of the loss part of the bar (0 to 50). */
  lossWidth: number;
}

/** O, Lm, the message and the bar for today's profit D at capital K. */
export function dailyObjectives(capital: number, profit: number, pcts: DailyPcts): DailyObjective {
  const objective = Math.max(1, Math.round((capital * pcts.gain) / 100));
  const lossLimit = Math.max(2, Math.round((capital * pcts.loss) / 100));
  const base = { profit, objective, lossLimit };
  const bar =
    profit >= 0
      ? { gainWidth: Math.min(50, (profit / objective) * 50), lossWidth: 0 }
      : { gainWidth: 0, lossWidth: Math.min(50, (-profit / lossLimit) * 50) };
  if (profit >= objective)
    return {
      ...base,
      ...bar,
      status: 'reached',
      title: 'Objectif atteint !',
      detail: "Sécurisez vos gains. Il est recommandé d'arrêter pour aujourd'hui."
    };
  if (profit <= -lossLimit)
    return {
      ...base,
      ...bar,
      status: 'stopped',
      title: 'Stop-Loss journalier atteint',
      detail: "Arrêtez de jouer aujourd'hui. Revenez demain avec un esprit frais."
    };
  if (profit >= 0)
    return {
      ...base,
      ...bar,
      status: 'progress',
      title: `Encore ${formatMoney(objective - profit)}€ pour atteindre l'objectif`,
      detail: ''
    };
  return {
    ...base,
    ...bar,
    status: 'losing',
    title: `Attention — ${formatMoney(-profit)}€ de perte aujourd'hui. Limite: ${lossLimit}€`,
    detail: ''
  };
}
