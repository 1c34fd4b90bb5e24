// What the "Analyse" panel shows of the evaluation results: texts with a
// decimal comma, in the order the screen lays them out.
import type { BacktestResult, MonteCarloResult, MultiStrategyResult } from '../records';
import { recommendationOf, type WalkForwardOutcome } from '../evaluation/evaluation';

import { finiteOrNull } from '$lib/guards';

/** `d` decimals with a decimal comma; "—" when the value is missing. */
export function decimal(x: unknown, d: number): string {
  const v = finiteOrNull(x);
  if (v === null) return '—';
  const text = (Math.round(v * 10 ** d) / 10 ** d).toFixed(d).replace('.', ',');
  return /^-0(,0*)?$/.test(text) ? text.slice(1) : text;
}

/** `decimal` with a leading "+" when not negative. */
export function signedDecimal(x: unknown, d: number): string {
  const text = decimal(x, d);
  return text === '—' || text.startsWith('-') ? text : `+${text}`;
}

/** The text followed by its unit, or "—" alone for a missing value. */
/** A figure and its unit: "%" joined, "€" after a space as every amount on screen. */
function unit(text: string, u: string): string {
  if (text === '—') return text;
  return u === '€' ? `${text} €` : text + u;
}

export interface Figure {
  label: string;
  value: string;
  tone?: 'good' | 'bad';
}

export interface BacktestView {
  title: string;
  figures: Figure[];
  streaks: string;
}

export function backtestView(r: BacktestResult, strategy: string): BacktestView {
  return {
    title: '📈 Résultats: ' + strategy.toUpperCase(),
    figures: [
      { label: 'Spins testés', value: String(r.total_spins ?? 0) },
      { label: 'Win Rate', value: `${decimal(r.win_rate, 1)}%` },
      {
        label: 'Profit',
        value: `${decimal(r.profit, 2)} €`,
        tone: (r.profit ?? 0) >= 0 ? 'good' : 'bad'
      },
      { label: 'ROI', value: `${decimal(r.roi, 1)}%` },
      { label: 'Max Drawdown', value: decimal(r.max_drawdown, 2) },
      { label: 'Sharpe', value: decimal(r.sharpe_ratio, 2) }
    ],
    streaks: ` Best: ${r.best_streak ?? 0} Worst: ${r.worst_streak ?? 0}`
  };
}

export interface ComparisonView {
  rows: {
    strategy: string;
    profit: string;
    winRate: string;
    best: boolean;
    tone: 'good' | 'bad';
  }[];
  best: string;
  bestStrategy: string;
}

export function comparisonView(m: MultiStrategyResult): ComparisonView {
  const rows = (Array.isArray(m.results) ? m.results : [])
    .filter((e) => Array.isArray(e) && e[1])
    .map(([strategy, r]) => ({
      strategy,
      profit: finiteOrNull(r.profit) ?? 0,
      winRate: r.win_rate
    }))
    .sort((a, b) => b.profit - a.profit);
  return {
    rows: rows.map((r) => ({
      strategy: r.strategy,
      profit: `${decimal(r.profit, 0)} €`,
      winRate: `${decimal(r.winRate, 0)}%`,
      best: r.strategy === m.best_strategy,
      tone: r.profit >= 0 ? 'good' : 'bad'
    })),
    best: ` Meilleure: ${String(m.best_strategy ?? '').toUpperCase()} (${decimal(m.best_profit, 2)} €)`,
    bestStrategy: m.best_strategy
  };
}

export interface MonteCarloView {
  title: string;
  figures: Figure[];
  percentiles: string[];
}

export function monteCarloView(r: MonteCarloResult): MonteCarloView {
  const tone = (good: boolean): 'good' | 'bad' => (good ? 'good' : 'bad');
  return {
    title: ` Monte Carlo (${r.simulations ?? 0} simulations)`,
    figures: [
      {
        label: 'Profit moyen',
        value: `${signedDecimal(r.avg_profit, 2)} €`,
        tone: tone((r.avg_profit ?? 0) >= 0)
      },
      {
        label: 'Prob. Gain',
        value: `${decimal(r.win_probability, 1)}%`,
        tone: tone((r.win_probability ?? 0) >= 50)
      },
      {
        label: 'Prob. Ruine',
        value: `${decimal(r.ruin_probability, 1)}%`,
        tone: tone((r.ruin_probability ?? 0) <= 10)
      },
      { label: 'Écart-type', value: `±${decimal(r.std_dev, 2)} €` }
    ],
    percentiles: [
      `5%: ${decimal(r.percentile_5, 0)} €`,
      `50%: ${decimal(r.percentile_50, 0)} €`,
      `95%: ${decimal(r.percentile_95, 0)} €`
    ]
  };
}

const VERDICTS: Record<string, [string, 'good' | 'warn' | 'bad' | 'none']> = {
  STRONGLY_RECOMMENDED: ['✓✓ VALIDE', 'good'],
  RECOMMENDED: ['✓ VALIDE', 'good'],
  CAUTIOUS: ['⚠ PRUDENCE', 'warn'],
  NOT_RECOMMENDED: ['✗ A RISQUE', 'bad']
};

export interface WalkForwardView {
  verdict: string;
  tone: 'good' | 'warn' | 'bad' | 'none';
  figures: Figure[];
  edge: string;
}

/**
 * The walk-forward figures of the aggregate. The native record names its
 * figures differently from the page's estimate (`total_windows`,
 * `profitable_windows`, `total_profit`, no recommendation); a figure it does
 * not carry is derived from those, so a native result never shows as missing
 * data. A figure neither record holds shows as "—".
 */
export function walkForwardAggregate(r: WalkForwardOutcome): Record<string, unknown> {
  const a = { ...((r?.aggregate ?? {}) as Record<string, unknown>) };
  const total = finiteOrNull(a.total_windows);
  if (total !== null && a.windows_run === undefined) {
    a.windows_run = total;
    if (total === 0) {
      a.consistency ??= 0;
      a.avg_profit ??= 0;
    } else {
      const profitable = finiteOrNull(a.profitable_windows) ?? 0;
      const profit = finiteOrNull(a.total_profit) ?? 0;
      a.consistency ??= (profitable / total) * 100;
      a.avg_profit ??= profit / total;
      const config = (r as { config?: { numbers_to_play?: unknown } }).config;
      const played = finiteOrNull(config?.numbers_to_play);
      const winRate = finiteOrNull(a.avg_win_rate);
      if (a.avg_edge === undefined && played !== null && winRate !== null)
        a.avg_edge = winRate - (played / 37) * 100;
      if (a.recommendation === undefined)
        a.recommendation = recommendationOf(finiteOrNull(a.reliability_score) ?? 0);
    }
  }
  return a;
}

export function walkForwardView(r: WalkForwardOutcome): WalkForwardView {
  const a = walkForwardAggregate(r);
  const [verdict, tone] = VERDICTS[String(a.recommendation)] ?? ['? DONNEES', 'none'];
  const windows = finiteOrNull(a.windows_run);
  return {
    verdict,
    tone,
    figures: [
      { label: 'Fiabilite', value: unit(decimal(a.reliability_score, 1), '%') },
      { label: 'Fenetres', value: windows === null ? '—' : String(windows) },
      { label: 'Consistance', value: unit(decimal(a.consistency, 1), '%') },
      { label: 'Profit moy.', value: unit(decimal(a.avg_profit, 2), '€') },
      { label: 'Win Rate', value: unit(decimal(a.avg_win_rate, 1), '%') }
    ],
    edge: unit(signedDecimal(a.avg_edge, 2), '%')
  };
}
