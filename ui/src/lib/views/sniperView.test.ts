import { describe, expect, it } from 'vitest';
import { createSniperState } from '$lib/engine/sniper/state';
import { method } from '$test/sessionEnv';
import { confidenceClass, sniperBanner, sniperCardView } from './sniperView';

describe('SNIPER card', () => {
  it.each([
    [95, 'high'],
    [70, 'high'],
    [69, 'mid'],
    [50, 'mid'],
    [49, 'low'],
    [0, 'low']
  ] as const)('confidence %d is %s', (c, cls) => {
    expect(confidenceClass(c)).toBe(cls);
  });

  it.each([
    {
      name: 'stop advice first',
      set: { sessionStopped: true, dealerQuality: 'bad' as const },
      want: 'stop'
    },
    { name: 'bad dealer', set: { dealerQuality: 'bad' as const, dealerWinRate: 12 }, want: 'bad' },
    {
      name: 'good dealer from 30 %',
      set: { dealerQuality: 'good' as const, dealerWinRate: 30 },
      want: 'good'
    },
    {
      name: 'good dealer under 30 %',
      set: { dealerQuality: 'good' as const, dealerWinRate: 29 },
      want: null
    },
    { name: 'neutral', set: { dealerQuality: 'neutral' as const }, want: null }
  ])('banner: $name', ({ set, want }) => {
    const s = Object.assign(createSniperState(), set);
    expect(sniperBanner(s)?.kind ?? null).toBe(want);
  });

  it('shows the texts of the banners', () => {
    const s = createSniperState();
    s.dealerQuality = 'bad';
    s.dealerWinRate = 12;
    expect(sniperBanner(s)?.text).toBe('👤❌ MAUVAIS CROUPIER 12% wins');
    s.dealerQuality = 'good';
    s.dealerWinRate = 34;
    expect(sniperBanner(s)?.text).toBe('👤✅ BON CROUPIER 34%');
    s.sessionStopped = true;
    expect(sniperBanner(s)?.text).toBe('🛑 SESSION LIMIT ATTEINT - STOP RECOMMANDÉ');
  });

  it('reads the count, combo, streak and signed session score', () => {
    const s = createSniperState();
    Object.assign(s, { sniperConfidence: 72, sniperMode: 'sector', sniperSignalCount: 2 });
    s.sessionWins = 3;
    s.sessionLosses = 5;
    s.sniperStreak.losses = 2;
    const sniper = { ...method('SNIPER', 'sniperAI', [1, 2], true), maxNumbers: 7 };
    const ctx = { trackedNumbers: [], playZero: false, playRepetition: false, lastSpun: null };
    const v = sniperCardView(s, {
      methods: [sniper],
      autoSniper: false,
      isProcessingSpin: true,
      ...ctx
    });
    expect(v).toMatchObject({
      present: true,
      enabled: true,
      count: 7,
      auto: false,
      busy: true,
      confidence: 72,
      confidenceClass: 'high',
      mode: 'SECTOR',
      combo: 2,
      streak: { kind: 'loss', count: 2 },
      sessionScore: '-2'
    });
    s.sessionWins = 9;
    s.sniperSignalCount = 1;
    expect(
      sniperCardView(s, { methods: [], autoSniper: true, isProcessingSpin: false, ...ctx })
    ).toMatchObject({
      present: false,
      played: null,
      count: 5,
      combo: 0,
      sessionScore: '+4'
    });
  });

  it('shows the numbers actually played beside the count setting', () => {
    const pick = [3, 8, 11, 14, 17, 20, 23, 26, 29, 30, 32];
    const sniper = { ...method('SNIPER', 'sniperAI', pick, true), maxNumbers: 5 };
    const state = {
      methods: [sniper],
      autoSniper: true,
      isProcessingSpin: false,
      trackedNumbers: [],
      playZero: true,
      playRepetition: true,
      lastSpun: 5
    };
    // The setting reads 5; the count rule picked 11, plus 0 and the repeated 5.
    expect(sniperCardView(createSniperState(), state)).toMatchObject({ count: 5, played: 13 });
    sniper.enabled = false;
    expect(sniperCardView(createSniperState(), state).played).toBeNull();
  });
});
