import { describe, expect, it } from 'vitest';
import { appSessionForTest } from '$test/appSession';
import {
  analysisView,
  formatDecimal,
  methodStatsView,
  parseMultiplier,
  suggestionCache,
  variantView
} from './methodsView';

describe('formatDecimal', () => {
  it.each([
    [3.14159, 2, false, '3,14'],
    [-0.001, 2, false, '0,00'],
    [2.5, 1, true, '+2,5'],
    [-2.5, 1, true, '-2,5'],
    [0, 0, true, '+0'],
    [Number.NaN, 2, false, '0,00']
  ])('%s with %i decimals (signed %s) is %s', (x, d, signed, text) =>
    expect(formatDecimal(x, d, signed)).toBe(text)
  );
});

describe('game-variant row', () => {
  it.each([
    ['50', 'suiveuse', 50],
    ['2,5', 'suiveuse', 2.5],
    ['9999', 'suiveuse', 2500],
    ['9999', 'quillet', 2000],
    ['0', 'quillet', 1],
    ['abc', 'suiveuse', null],
    ['', 'quillet', null]
  ] as const)('multiplier %j on the %s tab is %s', (text, tab, value) =>
    expect(parseMultiplier(text, tab)).toBe(value)
  );

  it('shows the effective payout only for a variant with multipliers above 1', () => {
    const s = appSessionForTest();
    expect(variantView(s.state)).toMatchObject({
      key: 'classic',
      basePayout: 36,
      effectivePayout: null
    });
    s.update((st) => {
      st.rouletteType = 'lightning';
      st.bonusMultiplier = 50;
    });
    expect(variantView(s.state)).toMatchObject({
      basePayout: 30,
      hasMultipliers: true,
      effectivePayout: 1500
    });
    s.update((st) => void (st.rouletteType = 'unknown'));
    expect(variantView(s.state)).toMatchObject({ key: 'classic', effectivePayout: null });
  });
});

describe('method statistics view', () => {
  it('labels 13 bars, scales them to the tallest and flags a low actual rate', () => {
    const s = appSessionForTest();
    const m = {
      name: 'Duo',
      kind: 'fixed13',
      fixedNumbers: [1, 2],
      enabled: false,
      hits: 0,
      misses: 0,
      stakeSpent: 0,
      followTarget: null,
      currentGap: 0,
      maxGap: 0,
      lastHitTour: 0
    };
    // Oldest first: gaps of 1, 2 and 13 close on the hits.
    const chrono = [1, 5, 1, 5, 5, 1, ...Array(13).fill(5), 1];
    s.update((st) => void (st.history = [...chrono].reverse()));
    const v = methodStatsView(m, s.state);
    expect(v.bars.map((b) => b.label)).toEqual([
      '0',
      '1',
      '2',
      '3',
      '4',
      '5',
      '6',
      '7',
      '8',
      '9',
      '10',
      '11',
      '12+'
    ]);
    expect(v.bars.map((b) => b.count)).toEqual([0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1]);
    expect(v.bars[12].height).toBe(1);
    expect(v.actualLow).toBe(false);
    expect(v.theo).toBe('5,41%');
    expect(v.delta.startsWith('+')).toBe(true);
  });
});

describe('suggestion cache', () => {
  it('draws again only when the history or the tracked list changes', () => {
    const s = appSessionForTest();
    let draws = 0;
    const cached = suggestionCache(() => ++draws);
    expect(cached(s.state)).toBe(1);
    expect(cached(s.state)).toBe(1);
    s.update((st) => void st.trackedNumbers.push({ n: 3, chips: 1, tour: 0 }));
    expect(cached(s.state)).toBe(2);
    s.update((st) => {
      st.history = [4];
      st.tour = 1;
    });
    expect(cached(s.state)).toBe(3);
  });
});

describe('analysis view', () => {
  it('shows cards and no tracker panel on a fresh session', () => {
    const v = analysisView(appSessionForTest().state);
    expect(v).toMatchObject({
      spins: 0,
      profitText: '+0,00 €',
      confidence: '0%',
      targets: 0,
      signature: null,
      markov: null,
      convergence: null
    });
  });
});
