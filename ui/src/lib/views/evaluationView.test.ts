import { describe, expect, it } from 'vitest';
import {
  backtestView,
  comparisonView,
  decimal,
  monteCarloView,
  walkForwardView
} from './evaluationView';
import { localWalkForward } from '../evaluation/evaluation';
import type {
  BacktestResult,
  MonteCarloResult,
  MultiStrategyResult,
  WalkForwardResult
} from '$lib/records';

const backtest = (profit: number, win_rate: number) =>
  ({ profit, win_rate, total_spins: 30 }) as BacktestResult;

describe('result texts', () => {
  it.each([
    [1.25, 1, '1,3'],
    [-0.04, 1, '0,0'],
    [-1.5, 0, '-1'],
    [null, 2, '—'],
    [Number.NaN, 2, '—']
  ])('decimal(%s, %i) = %s', (x, d, text) => {
    expect(decimal(x, d)).toBe(text);
  });

  it('backtest: title with the strategy in capitals, streaks and figures', () => {
    const v = backtestView(
      {
        total_spins: 30,
        win_rate: 73.333,
        profit: 535,
        roi: 208.24,
        max_drawdown: 543,
        sharpe_ratio: null,
        best_streak: 6,
        worst_streak: 2
      } as unknown as BacktestResult,
      'voisins'
    );
    expect(v.title).toBe('📈 Résultats: VOISINS');
    expect(v.streaks).toBe(' Best: 6 Worst: 2');
    expect(v.figures.map((f) => [f.label, f.value])).toEqual([
      ['Spins testés', '30'],
      ['Win Rate', '73,3%'],
      ['Profit', '535,00 €'],
      ['ROI', '208,2%'],
      ['Max Drawdown', '543,00'],
      ['Sharpe', '—']
    ]);
  });

  it('comparison: rows by profit, highest first, and the best strategy', () => {
    const m: MultiStrategyResult = {
      results: [
        ['sniper', backtest(-12.4, 20.2)],
        ['markov', backtest(40.6, 55.5)],
        ['tiers', backtest(3, 30)]
      ],
      best_strategy: 'markov',
      best_profit: 40.6
    };
    const v = comparisonView(m);
    expect(v.rows.map((r) => [r.strategy, r.profit, r.winRate, r.best])).toEqual([
      ['markov', '41 €', '56%', true],
      ['tiers', '3 €', '30%', false],
      ['sniper', '-12 €', '20%', false]
    ]);
    expect(v.best).toBe(' Meilleure: MARKOV (40,60 €)');
  });

  it.each([
    [0, 50, 10, ['good', 'good', 'good']],
    [-0.01, 49.9, 10.1, ['bad', 'bad', 'bad']]
  ])('Monte Carlo colours: profit %f, gain %f, ruin %f', (avg, win, ruin, tones) => {
    const v = monteCarloView({
      simulations: 100,
      avg_profit: avg,
      std_dev: 80.7,
      win_probability: win,
      ruin_probability: ruin,
      percentile_5: 275.4,
      percentile_50: 417,
      percentile_95: 552.6
    } as MonteCarloResult);
    expect(v.title).toBe(' Monte Carlo (100 simulations)');
    expect(v.figures.slice(0, 3).map((f) => f.tone)).toEqual(tones);
    expect(v.figures[3].value).toBe('±80,70 €');
    expect(v.percentiles).toEqual(['5%: 275 €', '50%: 417 €', '95%: 553 €']);
  });
});

describe('walk-forward display', () => {
  it('the local estimate shows its own figures', () => {
    const v = walkForwardView(localWalkForward(new Array(249).fill(1)));
    expect(v.verdict).toBe('? DONNEES');
    expect(v.figures.map((f) => f.value)).toEqual(['0,0%', '0', '0,0%', '0,00 €', '0,0%']);
    expect(v.edge).toBe('—');
  });

  it('a native record gets its window count, consistency, mean profit, edge and verdict', () => {
    const native = {
      windows: [],
      aggregate: {
        avg_win_rate: 40,
        total_profit: 90,
        profitable_windows: 3,
        total_windows: 4,
        reliability_score: 64.5
      },
      config: { numbers_to_play: 13 }
    } as unknown as WalkForwardResult;
    const v = walkForwardView(native);
    expect(v.verdict).toBe('✓ VALIDE');
    expect(v.figures.map((f) => f.value)).toEqual(['64,5%', '4', '75,0%', '22,50 €', '40,0%']);
    expect(v.edge).toBe(`+${decimal(40 - 1300 / 37, 2)}%`);
  });

  it('a native record without windows is "? DONNEES"', () => {
    const v = walkForwardView({
      windows: [],
      aggregate: { total_windows: 0, reliability_score: 0 }
    } as unknown as WalkForwardResult);
    expect(v.verdict).toBe('? DONNEES');
    expect(v.figures.map((f) => f.value)).toEqual(['0,0%', '0', '0,0%', '0,00 €', '—']);
    expect(v.edge).toBe('—');
  });

  it.each([
    ['STRONGLY_RECOMMENDED', '✓✓ VALIDE'],
    ['RECOMMENDED', '✓ VALIDE'],
    ['CAUTIOUS', '⚠ PRUDENCE'],
    ['NOT_RECOMMENDED', '✗ A RISQUE'],
    ['SOMETHING', '? DONNEES']
  ])('%s → %s', (recommendation, verdict) => {
    expect(walkForwardView({ windows: [], aggregate: { recommendation } } as never).verdict).toBe(
      verdict
    );
  });
});
