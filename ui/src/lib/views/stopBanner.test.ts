import { describe, expect, it } from 'vitest';
import { method } from '$test/sessionEnv';
import { stopBannerView } from './stopBanner';

/** A session at spin 11 whose one method spent 10 € and got `ret` back. */
function state(over: Record<string, unknown> = {}, ret = 22.4) {
  return {
    paused: true,
    tour: 11,
    methods: [{ ...method('Tiers', 'fixed13', [5, 8]), stakeSpent: 10 }],
    totalReturn: ret,
    stopGain: 10,
    stopLoss: -100,
    currentSessionProfit: ret - 10,
    observationMode: false,
    observedSpins: [] as number[],
    observationSpins: 10,
    consecutiveLosses: 0,
    autoPauseEnabled: false,
    autoPauseAfter: 4,
    sessionMaxLossEnabled: false,
    sessionMaxLoss: -50,
    ...over
  };
}

describe('stop banner', () => {
  it.each([
    {
      name: 'stop gain',
      s: state(),
      reason: 'stop-gain',
      text: '🎯 Stop gain atteint au spin #11 : P/L +12,40 € (objectif +10,00 €). Session en pause.'
    },
    {
      name: 'stop loss',
      s: state({ stopLoss: -5 }, 0),
      reason: 'stop-loss',
      text: '🛑 Stop loss atteint au spin #11 : P/L -10,00 € (limite -5,00 €). Session en pause.'
    },
    {
      name: 'session max loss',
      s: state({ sessionMaxLossEnabled: true, sessionMaxLoss: -10 }, 0),
      reason: 'max-loss',
      text: '🛑 Perte session max atteinte au spin #11 : -10,00 € (limite -10,00 €). Session en pause.'
    },
    {
      name: 'automatic pause',
      s: state(
        {
          observationMode: true,
          observedSpins: [4, 9],
          autoPauseEnabled: true,
          consecutiveLosses: 4
        },
        0
      ),
      reason: 'auto-pause',
      text: '⏸️ Pause auto après 4 pertes consécutives : mode observation, 2/10 spins observés, aucune mise.'
    },
    {
      name: 'observation asked for',
      s: state({ observationMode: true, observedSpins: [4] }, 0),
      reason: 'observation',
      text: '👁️ Mode observation : 1/10 spins observés, aucune mise.'
    },
    {
      name: 'the player’s pause',
      s: state({}, 5),
      reason: 'paused',
      text: '⏸️ Session en pause : les spins sont notés sans mise (« Reprendre » pour miser).'
    }
  ])('$name', ({ s, reason, text }) => {
    expect(stopBannerView(s)).toMatchObject({ reason, text });
  });

  it('says nothing while the session plays, even past a stop', () => {
    expect(stopBannerView(state({ paused: false }))).toBeNull();
  });
});
