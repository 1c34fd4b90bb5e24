import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { testEnv, useFakeClock, type TestEnv } from '$test/sessionEnv';
import { createLiveSession, type LiveSession } from '../../live';
import { sniperCardView } from '../../views/sniperView';
import { restoreSniperSession, sniperSessionRecord } from './sessionRecord';
import { createSniperState } from './state';
import { EdgeMonitors } from './monitors';

let env: TestEnv;
beforeEach(() => {
  useFakeClock();
  env = testEnv();
});
afterEach(() => vi.useRealTimers());

function page(): LiveSession {
  const live = createLiveSession(env);
  live.persistence.mount();
  return live;
}

/** Spins of a small linear congruential generator: the same list on every run. */
function spins(count: number, seed: number): number[] {
  const out: number[] = [];
  let x = seed;
  for (let i = 0; i < count; i++) {
    x = (x * 1103515245 + 12345) % 2 ** 31;
    out.push(x % 37);
  }
  return out;
}

const seen = (live: LiveSession) => ({
  card: sniperCardView(live.sniper.state, live.state),
  posterior: [live.sniper.monitors.posterior.alpha, live.sniper.monitors.posterior.beta],
  llr: live.sniper.monitors.sprt.logLR,
  arms: live.sniper.monitors.thompson.arms,
  consecutive: [live.state.consecutiveLosses, live.state.consecutiveWins],
  lossSum: live.state.martingaleLossSum,
  ghosts: live.state.pendingGhostNumbers,
  locked: [live.state.lastSniperSpin, live.state.lastSniperNumbers]
});

describe('a restart restores the SNIPER session', () => {
  it('score, confidence, mode, streak, the stop warning and the monitors come back', () => {
    const a = page();
    for (const n of spins(120, 7)) a.onNumber(n);
    const before = seen(a);
    expect(before.card.sessionScoreValue).toBeLessThanOrEqual(-15);
    expect(before.card.banner?.text).toBe('🛑 SESSION LIMIT ATTEINT - STOP RECOMMANDÉ');
    expect(before.card.confidence).toBeGreaterThan(0);
    expect(before.card.mode).not.toBe('');

    a.persistence.flush(); // the window closes
    const b = page();
    expect(seen(b)).toEqual(before);
  });

  it('a stored state without the SNIPER session leaves a fresh one; bad fields keep their value', () => {
    const a = page();
    for (const n of spins(30, 3)) a.onNumber(n);
    a.persistence.flush();
    // Stored again as one record under the one key, as older versions kept it.
    const record = JSON.parse(JSON.stringify(a.persistence.readLocalRecord()));
    const { sniperSession } = record;
    delete record.sniperSession;
    env.storage.setItem('halvex_state', JSON.stringify(record));
    const b = page();
    expect(b.state.history).toEqual(a.state.history);
    expect(b.sniper.state.sessionWins + b.sniper.state.sessionLosses).toBe(0);

    sniperSession.sniper.sessionLosses = 'many';
    sniperSession.sniper.positionHits = [1, 2];
    sniperSession.monitors.sprt.logLR = null;
    sniperSession.handler.lastSniperNumbers = [5, 99];
    const problems = b.sniper.restoreSession(sniperSession);
    expect(problems).toEqual([
      'sniperSession.sniper.sessionLosses',
      'sniperSession.sniper.positionHits',
      'sniperSession.monitors.sprt.logLR',
      'sniperSession.handler.lastSniperNumbers'
    ]);
    expect(b.sniper.state.sessionWins).toBe(a.sniper.state.sessionWins);
    expect(b.sniper.state.sessionLosses).toBe(0);
    expect(b.sniper.state.positionHits).toHaveLength(37);
    expect(b.sniper.monitors.sprt.logLR).toBe(0);
  });

  it('the record holds session values only, not the learned memory or constants', () => {
    const rec = sniperSessionRecord(createSniperState(), new EdgeMonitors(env.logger));
    for (const k of ['modeWeights', 'followPatterns', 'dealerProfiles', 'extra'])
      expect(rec.sniper).not.toHaveProperty(k);
    expect(Object.keys(rec.monitors.sprt)).toEqual(['logLR', 'observations']);
    // A record that is not an object changes nothing.
    const s = createSniperState();
    expect(restoreSniperSession(s, new EdgeMonitors(env.logger), 'x')).toEqual(['record']);
    expect(s).toEqual(createSniperState());
  });
});
