import { describe, expect, it } from 'vitest';
import { method } from '$test/sessionEnv';
import { aiCardView } from './aiView';

function cardState(history: number[], numbers: number[], enabled = true) {
  return {
    methods: [method('Quillet AI', 'fixedAI', numbers, enabled)],
    history,
    trackedNumbers: [],
    playZero: true,
    playRepetition: true,
    lastSpun: history[0] ?? null,
    gapCounters: { 'Quillet AI': 4 },
    aiAutoRefresh: false,
    aiLearningEnabled: true,
    isProcessingSpin: false
  };
}

describe('"IA" card', () => {
  it.each([
    // Every spin hit with 2 of 37 numbers: delta ≈ +94.6, the bar is full.
    { history: [1, 2, 1], numbers: [1, 2], trend: 100, arrow: '↑', rate: '100,0%' },
    // No hit with 13 + 0 + the last number: delta = −40.5.
    {
      history: [5, 24, 16],
      numbers: [0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13].filter((n) => n !== 0),
      trend: 50 - (14 / 37) * 100 + (1 / 3) * 100,
      arrow: '↓',
      rate: '33,3%'
    },
    { history: [], numbers: [3], trend: 50 - (2 / 37) * 100, arrow: '↓', rate: '0,0%' }
  ])('trend, arrow and rate for $history', ({ history, numbers, trend, arrow, rate }) => {
    const v = aiCardView({ numberCount: 13 }, cardState(history, numbers));
    expect(v.trend).toBeCloseTo(trend);
    expect(v.arrow).toBe(arrow);
    expect(v.rate).toBe(rate);
  });

  it('shows the gap counter, the set size minus one and the marked count', () => {
    const v = aiCardView({ numberCount: 17 }, cardState([9], [1, 2, 3]));
    // 1, 2, 3, then 0 and the last number 9 for the enabled method.
    expect(v).toMatchObject({ gap: 4, size: 4, count: 17, countMarked: true, learning: true });
    expect(aiCardView({ numberCount: 13 }, cardState([9], [1, 2, 3])).countMarked).toBe(false);
  });
});
