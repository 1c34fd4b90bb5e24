import { describe, expect, it } from 'vitest';
import { appSessionForTest } from '$test/appSession';
import { method } from '$test/sessionEnv';
import { bankrollView, createAlertTracker } from './stakingView';

function sessionWith(update: Parameters<ReturnType<typeof appSessionForTest>['update']>[0]) {
  const session = appSessionForTest();
  session.update(update);
  return session.state;
}

describe('bankroll view', () => {
  it('a session with nothing staked reads "Risque OK" with no spin estimate', () => {
    const v = bankrollView(
      sessionWith(() => {}),
      []
    );
    expect([v.riskEmoji, v.riskMsg, v.riskSuggestion]).toEqual([
      '🟢',
      'Risque OK',
      'Aucune mise en cours'
    ]);
    expect([v.capitalText, v.stakeText, v.stopGainText, v.stopLossText]).toEqual([
      '300,00 €',
      '0,00 €',
      '+10,00 €',
      '-100,00 €'
    ]);
  });

  it.each([
    { losses: 3, wins: 0, level: 3, tones: ['normal', 'normal', 'normal'] },
    { losses: 4, wins: 0, level: 4, tones: ['danger', 'normal', 'danger'] },
    { losses: 0, wins: 3, level: 1, tones: ['normal', 'good', 'normal'] }
  ])('state styles: $losses losses, $wins wins, x$level', ({ losses, wins, level, tones }) => {
    const v = bankrollView(
      sessionWith((s) => {
        s.consecutiveLosses = losses;
        s.consecutiveWins = wins;
        s.martingaleLevel = level;
      }),
      []
    );
    expect([v.lossesTone, v.winsTone, v.martingaleTone]).toEqual(tones);
  });

  it.each([
    { raised: true, losses: 4, shown: true },
    // "Valider & démarrer" zeroes the run while the flag stays: nothing to say.
    { raised: true, losses: 0, shown: false },
    { raised: false, losses: 6, shown: false }
  ])('loss banner: flag $raised with $losses losses shows: $shown', ({ raised, losses, shown }) => {
    const v = bankrollView(
      sessionWith((s) => {
        s.lossAlert = raised;
        s.consecutiveLosses = losses;
      }),
      []
    );
    expect(v.lossAlert).toBe(shown);
  });

  it('the suggestion line and the banner figures', () => {
    const s = sessionWith((st) => {
      st.chipIndex = 3;
      st.playZero = false;
      st.playRepetition = false;
      st.methods = [method('Quillet AI', 'fixedAI', [1, 2, 3, 4, 5, 6, 7])];
      st.methods[0].stakeSpent = 100;
      st.gapCounters['Quillet AI'] = 10;
    });
    const v = bankrollView(s, []);
    // losses 100, 7 numbers at 1 €, quality 0.5: ceil(110 / 29) = 4, × 0.8 → 3
    expect([v.suggestionText, v.suggestionCoverageText, v.suggestionStakeText]).toEqual([
      'x3',
      '7 nums × 1 €',
      '21,00 €'
    ]);
    expect(v.sessionText).toBe('-100,00 €');
    expect(v.riskSuggestion).toBe('Mise à 2,3% du capital. Vous pouvez jouer ~14 spins.');
  });

  it('the alert tracker reads the gap statistics of the session', () => {
    const s = sessionWith((st) => {
      st.methods = [method('Finale Ace', 'fixed13', [1, 11, 21, 31])];
      st.playZero = false;
      st.playRepetition = false;
      st.history = Array.from({ length: 12 }, () => 5);
    });
    expect(createAlertTracker()(s)).toEqual([
      { type: 'warning', method: 'Finale Ace', message: 'Écart de 12 spins sans gain!' }
    ]);
  });
});
