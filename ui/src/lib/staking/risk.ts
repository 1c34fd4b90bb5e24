// Bankroll advice: the risk of the current stake against the capital, and the
// daily gain objective and loss limit of the settings screen.
import type { KeyValueStorage } from '../session/env';

export type RiskLevel = 'danger' | 'warning' | 'safe';

export interface BankrollRisk {
  risk: RiskLevel;
  msg: string;
  suggestion: string;
}

/** One decimal with a decimal comma, halves upwards ("0,4"). */
function oneDecimal(x: number): string {
  return (Math.round(x * 10) / 10).toFixed(1).replace('.', ',');
}

/**
 * The risk of staking `stake` per spin from capital `capital`: the stake as a
 * share p of the capital, "danger" above 10 %, "warning" above 5 %. A stake of
 * 0 is safe with nothing to count; a positive stake on a capital that is gone
 * is the highest risk.
 */
export function assessBankrollRisk(stake: number, capital: number): BankrollRisk {
  if (!(stake > 0)) return { risk: 'safe', msg: 'Risque OK', suggestion: 'Aucune mise en cours' };
  if (!(capital > 0)) {
    return {
      risk: 'danger',
      msg: 'Risque ÉLEVÉ',
      suggestion: 'Mise trop élevée (capital épuisé). Réduisez le jeton.'
    };
  }
  const p = (stake / capital) * 100;
  if (p > 10) {
    return {
      risk: 'danger',
      msg: 'Risque ÉLEVÉ',
      suggestion: `Mise trop élevée (${oneDecimal(p)}% du capital). Réduisez le jeton.`
    };
  }
  if (p > 5) {
    return {
      risk: 'warning',
      msg: 'Risque MODÉRÉ',
      suggestion: `Mise à ${oneDecimal(p)}% du capital. Prudence recommandée.`
    };
  }
  const n = Math.floor(capital / (stake * 3));
  return {
    risk: 'safe',
    msg: 'Risque OK',
    suggestion: `Mise à ${oneDecimal(p)}% du capital. Vous pouvez jouer ~${n} spins.`
  };
}

export const RISK_EMOJI: Readonly<Record<RiskLevel, string>> = Object.freeze({
  danger: '🔴',
  warning: '🟡',
  safe: '🟢'
});

// ---------------------------------------------------------------- daily objectives

export const DAILY_GAIN_KEY = 'ql_daily_gain_pct';
export const DAILY_LOSS_KEY = 'ql_daily_loss_pct';

export interface DailyPercentages {
  /** "Objectif de gain (%)", 2 to 30. */
  gainPct: number;
  /** "Stop-Loss journalier (%)", 5 to 40. */
  lossPct: number;
}

export const DAILY_PRESETS: readonly { label: string; gainPct: number; lossPct: number }[] = [
  { label: 'Conservateur (5/10%)', gainPct: 5, lossPct: 10 },
  { label: 'Standard (8/15%)', gainPct: 8, lossPct: 15 },
  { label: 'Agressif (15/25%)', gainPct: 15, lossPct: 25 }
];

function readPct(text: string | null, min: number, max: number, fallback: number): number {
  if (text === null || text.trim() === '') return fallback;
  const x = Number(text);
  if (!Number.isFinite(x)) return fallback;
  return Math.min(max, Math.max(min, Math.round(x)));
}

/** The stored percentages (8 and 15 when absent or unreadable). */
export function loadDailyPercentages(storage: KeyValueStorage): DailyPercentages {
  return {
    gainPct: readPct(storage.getItem(DAILY_GAIN_KEY), 2, 30, 8),
    lossPct: readPct(storage.getItem(DAILY_LOSS_KEY), 5, 40, 15)
  };
}

/** Every change is written at once, as decimal text. */
export function saveDailyPercentages(storage: KeyValueStorage, pct: DailyPercentages): void {
  storage.setItem(DAILY_GAIN_KEY, String(pct.gainPct));
  storage.setItem(DAILY_LOSS_KEY, String(pct.lossPct));
}

/** A session record of the remote history, as far as the daily figures read it. */
export interface DailySessionRecord {
  createdAt?: unknown;
  profit?: unknown;
  pnl?: unknown;
  capitalStart?: unknown;
  capitalEnd?: unknown;
}

/** Capital fields of the remote current state. */
export interface DailyCapitalSource {
  capitalOrigin?: unknown;
  capitalCurrent?: unknown;
  capital?: unknown;
}

export interface DailyObjectives {
  /** Sum of today's session profits. */
  dailyProfit: number;
  /** Capital the percentages apply to. */
  capital: number;
  objective: number;
  lossLimit: number;
  title: string;
  detail: string;
  /** Bar widths in percent (0 to 50): the gain part when the day is not negative, else the loss part. */
  gainWidth: number;
  lossWidth: number;
}

const num = (x: unknown): number | null => (typeof x === 'number' && Number.isFinite(x) ? x : null);

/** A creation date as milliseconds: a Date, a number, a date text, or a stored timestamp. */
export function recordTime(value: unknown): number | null {
  if (value instanceof Date) return Number.isFinite(value.getTime()) ? value.getTime() : null;
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string') {
    const t = Date.parse(value);
    return Number.isFinite(t) ? t : null;
  }
  if (value && typeof value === 'object') {
    const v = value as { toDate?: () => unknown; seconds?: unknown; toMillis?: () => unknown };
    if (typeof v.toMillis === 'function') return num(v.toMillis());
    if (typeof v.toDate === 'function') return recordTime(v.toDate());
    if (typeof v.seconds === 'number') return v.seconds * 1000;
  }
  return null;
}

function sameLocalDay(a: number, b: number): boolean {
  const x = new Date(a);
  const y = new Date(b);
  return (
    x.getFullYear() === y.getFullYear() &&
    x.getMonth() === y.getMonth() &&
    x.getDate() === y.getDate()
  );
}

const money2 = (x: number) => (Math.round(x * 100) / 100).toFixed(2);

/**
 * Today's profit from the session records, the objective and the loss limit
 * from the capital and the percentages, and the message to show. Advice only.
 * `now` is the clock (local calendar day).
 */
export function dailyObjectives(
  current: DailyCapitalSource | null,
  sessions: readonly DailySessionRecord[],
  pct: DailyPercentages,
  now: number
): DailyObjectives {
  let D = 0;
  for (const s of sessions) {
    const t = recordTime(s.createdAt);
    if (t === null || !sameLocalDay(t, now)) continue;
    D += num(s.profit) ?? num(s.pnl) ?? 0;
  }
  D = Math.round(D * 100) / 100;

  let K =
    num(current?.capitalOrigin) ?? num(current?.capitalCurrent) ?? num(current?.capital) ?? 100;
  if (K <= 1) {
    let oldest: DailySessionRecord | null = null;
    let oldestTime = Infinity;
    for (const s of sessions) {
      const t = recordTime(s.createdAt) ?? Infinity;
      if (oldest === null || t < oldestTime) {
        oldest = s;
        oldestTime = t;
      }
    }
    K = (oldest && (num(oldest.capitalStart) ?? num(oldest.capitalEnd))) ?? 100;
  }

  const O = Math.max(1, Math.round((K * pct.gainPct) / 100));
  const Lm = Math.max(2, Math.round((K * pct.lossPct) / 100));
  let title: string;
  let detail = '';
  if (D >= O) {
    title = 'Objectif atteint !';
    detail = "Sécurisez vos gains. Il est recommandé d'arrêter pour aujourd'hui.";
  } else if (D <= -Lm) {
    title = 'Stop-Loss journalier atteint';
    detail = "Arrêtez de jouer aujourd'hui. Revenez demain avec un esprit frais.";
  } else if (D >= 0) {
    title = `Encore ${money2(O - D)}€ pour atteindre l'objectif`;
  } else {
    title = `Attention — ${money2(Math.abs(D))}€ de perte aujourd'hui. Limite: ${Lm}€`;
  }
  return {
    dailyProfit: D,
    capital: K,
    objective: O,
    lossLimit: Lm,
    title,
    detail,
    gainWidth: D >= 0 ? Math.min(50, (D / O) * 50) : 0,
    lossWidth: D < 0 ? Math.min(50, (Math.abs(D) / Lm) * 50) : 0
  };
}
