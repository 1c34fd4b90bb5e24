import { describe, expect, it } from 'vitest';
import {
  autoPauseAfterLosses,
  enterObservationMode,
  observationQuality,
  pauseAndObserve,
  recordObservedSpin,
  resetLossCounters,
  resumeFromObservation,
  updateLossAlert
} from './observation';
import { defaultStakingState } from './state';

function lines() {
  const out: string[] = [];
  return { out, logger: { log: (...a: unknown[]) => void out.push(a.map(String).join(' ')) } };
}

const observing = (over: Record<string, unknown> = {}) => ({
  ...defaultStakingState(),
  observationMode: true,
  paused: true,
  consecutiveLosses: 0,
  ...over
});

describe('observation window', () => {
  it('keeps the newest 10 spins: the eleventh observed spin drops the first', () => {
    const s = observing();
    const covered = [1, 2, 3];
    for (const n of [1, 5, 6, 7, 8, 9, 10, 11, 12, 2]) recordObservedSpin(s, n, covered);
    expect(s.observedSpins).toEqual([2, 12, 11, 10, 9, 8, 7, 6, 5, 1]);
    expect(s.observedHits).toBe(2);
    recordObservedSpin(s, 13, covered);
    expect(s.observedSpins).toHaveLength(10);
    expect(s.observedSpins.at(-1)).toBe(5);
    expect(s.observedHits).toBe(1); // 1 left the window
  });

  it('never takes the hits below 0 when the coverage changed since the spins fell', () => {
    const s = observing({ observationSpins: 5 });
    for (const n of [1, 2, 3, 4, 5]) recordObservedSpin(s, n, []);
    expect(s.observedHits).toBe(0);
    // the coverage now holds the spins that are about to leave
    for (const n of [20, 21]) recordObservedSpin(s, n, [1, 2]);
    expect(s.observedHits).toBe(0);
    expect(s.observedSpins).toEqual([21, 20, 5, 4, 3]);
  });

  it('records nothing outside observation mode', () => {
    const s = observing({ observationMode: false });
    recordObservedSpin(s, 4, [4]);
    expect([s.observedSpins, s.observedHits]).toEqual([[], 0]);
  });

  it.each([
    { mode: false, spins: 8, hits: 8, covered: 10, q: 'inactive' },
    { mode: true, spins: 4, hits: 4, covered: 10, q: 'waiting' },
    // r = 10/37 = 0.27: good from 0.216, neutral from 0.135
    { mode: true, spins: 10, hits: 3, covered: 10, q: 'good' },
    { mode: true, spins: 10, hits: 2, covered: 10, q: 'neutral' },
    { mode: true, spins: 10, hits: 1, covered: 10, q: 'bad' },
    { mode: true, spins: 5, hits: 0, covered: 0, q: 'good' }
  ])('quality with $hits/$spins observed hits on $covered numbers: $q', (c) => {
    const s = observing({
      observationMode: c.mode,
      observedSpins: Array.from({ length: c.spins }, (_, i) => i),
      observedHits: c.hits
    });
    expect(observationQuality(s, c.covered)).toBe(c.q);
  });
});

describe('entering and leaving observation', () => {
  it('the pause button pauses, then observation starts from an empty window', () => {
    const s = {
      ...observing({ observationMode: false, observedSpins: [3], observedHits: 1 }),
      paused: false
    };
    const { out, logger } = lines();
    pauseAndObserve(s, logger);
    expect(s).toMatchObject({
      paused: true,
      observationMode: true,
      observedSpins: [],
      observedHits: 0
    });
    expect(out).toEqual(['[Quillet] Mode observation activé - observez sans miser']);
    enterObservationMode(s);
    expect(s.observationMode).toBe(true);
  });

  it('leaving resets the losses, the level, the loss sum and the banner, and resumes betting', () => {
    const s = {
      ...observing({
        observedSpins: [1, 2],
        observedHits: 1,
        martingaleLossSum: 14,
        lossAlert: true
      }),
      paused: true,
      consecutiveLosses: 6,
      martingaleLevel: 4,
      capitalCurrent: 287.4,
      lastCapital: 300,
      lastReturn: 3.6,
      lastBet: 1.3
    };
    const { out, logger } = lines();
    resumeFromObservation(s, logger);
    expect(s).toMatchObject({
      observationMode: false,
      observedSpins: [],
      observedHits: 0,
      consecutiveLosses: 0,
      martingaleLevel: 1,
      martingaleLossSum: 0,
      lossAlert: false,
      paused: false,
      lastCapital: 287.4,
      lastReturn: 0,
      lastBet: 0
    });
    expect(out).toEqual([
      '[SYNC] 🔄 Synchronisation post-pause: lastCapital=287.4',
      '[Quillet] Mode observation désactivé - reprise des mises'
    ]);
  });
});

describe('loss management', () => {
  it.each([
    { before: 3, after: 4, flag: false, raised: true },
    { before: 2, after: 3, flag: false, raised: false },
    // a dismissed banner stays down while the run goes on
    { before: 4, after: 5, flag: false, raised: false },
    { before: 4, after: 0, flag: true, raised: false } // a win lowers it
  ])('alert at 4: losses $before → $after, raised $raised', ({ before, after, flag, raised }) => {
    const s = { consecutiveLosses: after, lossAlert: flag, lossAlertAfter: 4 };
    updateLossAlert(s, before);
    expect(s.lossAlert).toBe(raised);
  });

  it('"Reset Compteurs" zeroes both runs and lowers the banner', () => {
    const s = { consecutiveLosses: 5, consecutiveWins: 0, lossAlert: true };
    resetLossCounters(s);
    expect(s).toEqual({ consecutiveLosses: 0, consecutiveWins: 0, lossAlert: false });
  });

  it.each([
    { enabled: false, losses: 9, paused: false, acts: false },
    { enabled: true, losses: 3, paused: false, acts: false },
    { enabled: true, losses: 4, paused: false, acts: true },
    { enabled: true, losses: 7, paused: false, acts: true },
    { enabled: true, losses: 7, paused: true, acts: false }
  ])('auto-pause at 4 (on: $enabled) with $losses losses, paused $paused', (c) => {
    const s = observing({
      observationMode: false,
      autoPauseEnabled: c.enabled,
      autoPauseAfter: 4,
      consecutiveLosses: c.losses,
      paused: c.paused
    });
    const { out, logger } = lines();
    expect(autoPauseAfterLosses(s, logger)).toBe(c.acts);
    expect(s.observationMode).toBe(c.acts);
    if (c.acts) {
      expect(s.paused).toBe(true);
      expect(out[0]).toMatch(/^\[LIMITE\] ⏸️ Pause auto après \d+ pertes consécutives/);
    } else expect(out).toEqual([]);
  });
});
