import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../session/env';
import {
  assessBankrollRisk,
  dailyObjectives,
  loadDailyPercentages,
  recordTime,
  saveDailyPercentages
} from './risk';

describe('bankroll risk', () => {
  it.each([
    {
      stake: 1.3,
      capital: 300,
      risk: 'safe',
      msg: 'Risque OK',
      suggestion: 'Mise à 0,4% du capital. Vous pouvez jouer ~76 spins.'
    },
    {
      stake: 15,
      capital: 300,
      risk: 'safe',
      msg: 'Risque OK',
      suggestion: 'Mise à 5,0% du capital. Vous pouvez jouer ~6 spins.'
    },
    {
      stake: 15.03,
      capital: 300,
      risk: 'warning',
      msg: 'Risque MODÉRÉ',
      suggestion: 'Mise à 5,0% du capital. Prudence recommandée.'
    },
    {
      stake: 30,
      capital: 300,
      risk: 'warning',
      msg: 'Risque MODÉRÉ',
      suggestion: 'Mise à 10,0% du capital. Prudence recommandée.'
    },
    {
      stake: 45,
      capital: 300,
      risk: 'danger',
      msg: 'Risque ÉLEVÉ',
      suggestion: 'Mise trop élevée (15,0% du capital). Réduisez le jeton.'
    },
    { stake: 0, capital: 300, risk: 'safe', msg: 'Risque OK', suggestion: 'Aucune mise en cours' },
    { stake: 0, capital: 0, risk: 'safe', msg: 'Risque OK', suggestion: 'Aucune mise en cours' },
    {
      stake: 1.3,
      capital: -4,
      risk: 'danger',
      msg: 'Risque ÉLEVÉ',
      suggestion: 'Mise trop élevée (capital épuisé). Réduisez le jeton.'
    }
  ])('stake $stake on $capital → $risk', ({ stake, capital, ...expected }) => {
    expect(assessBankrollRisk(stake, capital)).toEqual(expected);
  });
});

describe('daily objectives', () => {
  const now = new Date(2024, 4, 17, 15, 0).getTime();
  const today = (h: number) => new Date(2024, 4, 17, h, 30);
  const yesterday = new Date(2024, 4, 16, 23, 59);
  const pct = { gainPct: 8, lossPct: 15 };

  it.each([
    {
      profits: [24],
      title: 'Objectif atteint !',
      detail: "Sécurisez vos gains. Il est recommandé d'arrêter pour aujourd'hui."
    },
    {
      profits: [-45],
      title: 'Stop-Loss journalier atteint',
      detail: "Arrêtez de jouer aujourd'hui. Revenez demain avec un esprit frais."
    },
    { profits: [10, -0.5], title: "Encore 14.50€ pour atteindre l'objectif", detail: '' },
    { profits: [], title: "Encore 24.00€ pour atteindre l'objectif", detail: '' },
    { profits: [-5.25], title: "Attention — 5.25€ de perte aujourd'hui. Limite: 45€", detail: '' }
  ])('capital 300 at 8 % / 15 %: today $profits → $title', ({ profits, title, detail }) => {
    const sessions = [
      ...profits.map((p, i) => ({ createdAt: today(9 + i), profit: p })),
      { createdAt: yesterday, profit: 500 }
    ];
    const d = dailyObjectives({ capitalOrigin: 300 }, sessions, pct, now);
    expect([d.objective, d.lossLimit]).toEqual([24, 45]);
    expect([d.title, d.detail]).toEqual([title, detail]);
  });

  it('reads pnl when profit is absent and accepts stored timestamps', () => {
    const sessions = [
      { createdAt: { seconds: today(10).getTime() / 1000 }, pnl: 6 },
      { createdAt: today(11).toISOString(), profit: 6, pnl: 100 },
      { createdAt: { toDate: () => today(12) }, pnl: -2 },
      { createdAt: 'not a date', profit: 50 }
    ];
    const d = dailyObjectives({ capitalOrigin: 300 }, sessions, pct, now);
    expect(d.dailyProfit).toBe(10);
    expect(d.gainWidth).toBeCloseTo((10 / 24) * 50);
    expect(d.lossWidth).toBe(0);
  });

  it.each([
    { current: { capitalOrigin: 500, capitalCurrent: 200 }, capital: 500 },
    { current: { capitalCurrent: 200, capital: 50 }, capital: 200 },
    { current: { capital: 50 }, capital: 50 },
    { current: null, capital: 100 },
    // a capital of 1 or less: the oldest loaded session's starting capital
    { current: { capitalOrigin: 0 }, capital: 250 }
  ])('capital from $current → $capital', ({ current, capital }) => {
    const sessions = [
      { createdAt: today(10), profit: 0, capitalStart: 999 },
      { createdAt: yesterday, profit: 0, capitalStart: 250 }
    ];
    expect(dailyObjectives(current, sessions, pct, now).capital).toBe(capital);
  });

  it('keeps the objective at 1 € and the loss limit at 2 € at least; the loss bar is capped at half', () => {
    const d = dailyObjectives({ capital: 5 }, [{ createdAt: today(9), profit: -30 }], pct, now);
    expect([d.objective, d.lossLimit, d.lossWidth, d.gainWidth]).toEqual([1, 2, 50, 0]);
  });

  it('stores the percentages as decimal text and reads back only usable values', () => {
    const storage = memoryStorage();
    expect(loadDailyPercentages(storage)).toEqual({ gainPct: 8, lossPct: 15 });
    saveDailyPercentages(storage, { gainPct: 15, lossPct: 25 });
    expect([storage.getItem('ql_daily_gain_pct'), storage.getItem('ql_daily_loss_pct')]).toEqual([
      '15',
      '25'
    ]);
    expect(loadDailyPercentages(storage)).toEqual({ gainPct: 15, lossPct: 25 });
    storage.setItem('ql_daily_gain_pct', 'abc');
    storage.setItem('ql_daily_loss_pct', '90');
    expect(loadDailyPercentages(storage)).toEqual({ gainPct: 8, lossPct: 40 });
  });

  it('reads no time from values that are not dates', () => {
    expect([recordTime(undefined), recordTime('x'), recordTime({})]).toEqual([null, null, null]);
  });
});
