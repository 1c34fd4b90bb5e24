// What the bankroll screens show, computed from the live session state. Pure:
// the page recomputes it after every change the session reports.
import { formatChip, formatMoney, formatSignedMoney } from '../format/money';
import { nounFor } from '../format/decimal';
import type { SessionState } from '../session/flow';
import { ROULETTE_TYPES } from '../session/state';
import { methodStats } from '../engine/methods/methods';
import type { MethodRecord } from '../session/types';
import { AlertTracker, currentStreak, type AlertRow, type MethodGapStats } from '../staking/alerts';
import { netProfit, readThreshold } from '../staking/money';
import { observationQuality, type ObservationQuality } from '../staking/observation';
import { assessBankrollRisk, RISK_EMOJI, type RiskLevel } from '../staking/risk';
import { stakePerSpin, suggestRecoveryMultiplier } from '../staking/stake';

export type FigureTone = 'normal' | 'good' | 'danger';

export interface BankrollView {
  risk: RiskLevel;
  riskEmoji: string;
  riskMsg: string;
  riskSuggestion: string;
  capitalText: string;
  stakeText: string;
  stopGainText: string;
  stopLossText: string;

  consecutiveLosses: number;
  lossesTone: FigureTone;
  consecutiveWins: number;
  winsTone: FigureTone;
  martingaleLevel: number;
  martingaleTone: FigureTone;
  observing: boolean;
  modeText: 'Observation' | 'Actif';
  observationQuality: ObservationQuality;
  observedCount: number;
  observationSpins: number;

  lossAlert: boolean;
  sessionText: string;

  alerts: AlertRow[];

  profitValue: number;
  profitText: string;
  spins: number;
  streakCount: number;
  streakLabel: string;

  suggestionText: string;
  suggestionCoverageText: string;
  suggestionStakeText: string;

  settings: Pick<
    SessionState,
    | 'lossAlertAfter'
    | 'autoPauseEnabled'
    | 'autoPauseAfter'
    | 'totalStakeCap'
    | 'martingaleMax'
    | 'sessionMaxLossEnabled'
    | 'sessionMaxLoss'
    | 'observationSpins'
  >;
}

const euros = (x: number) => `${formatMoney(x)} €`;

/** Threshold as shown: the number in euros, or "—" for a stop that is off. */
function thresholdText(value: unknown, plus: boolean): string {
  const t = readThreshold(value);
  if (t === null) return '—';
  return plus ? `+${euros(t)}` : euros(t);
}

/** Gap statistics of a method on the current history. */
export function gapStatsOf(s: SessionState): (m: MethodRecord) => MethodGapStats {
  return (m) => methodStats(m, s);
}

/** The alert list as the screens show it: recomputed after each change of a non-empty history. */
export function createAlertTracker(): (s: SessionState) => AlertRow[] {
  const tracker = new AlertTracker();
  return (s) => tracker.update(s, gapStatsOf(s));
}

export function bankrollView(s: SessionState, alerts: AlertRow[]): BankrollView {
  const stake = stakePerSpin(s);
  const risk = assessBankrollRisk(stake, s.capitalCurrent);
  const profit = netProfit(s);
  const streak = currentStreak(s);
  const first = s.methods[0];
  const gap = first ? methodStats(first, s).currentGap : 0;
  const variant = ROULETTE_TYPES[s.rouletteType] ?? ROULETTE_TYPES.classic;
  const suggestion = suggestRecoveryMultiplier(-profit, s.coverageQuality, gap, {
    coverage: s.coveredNumbers.length,
    basePayout: variant.basePayout,
    chipValue: s.chipValue
  });
  return {
    risk: risk.risk,
    riskEmoji: RISK_EMOJI[risk.risk],
    riskMsg: risk.msg,
    riskSuggestion: risk.suggestion,
    capitalText: euros(s.capitalCurrent),
    stakeText: euros(stake),
    stopGainText: thresholdText(s.stopGain, true),
    stopLossText: thresholdText(s.stopLoss, false),

    consecutiveLosses: s.consecutiveLosses,
    lossesTone: s.consecutiveLosses >= s.lossAlertAfter ? 'danger' : 'normal',
    consecutiveWins: s.consecutiveWins,
    winsTone: s.consecutiveWins >= 3 ? 'good' : 'normal',
    martingaleLevel: s.martingaleLevel,
    martingaleTone: s.martingaleLevel >= s.martingaleMax ? 'danger' : 'normal',
    observing: s.observationMode,
    modeText: s.observationMode ? 'Observation' : 'Actif',
    observationQuality: observationQuality(s, s.coveredNumbers.length),
    observedCount: s.observedSpins.length,
    observationSpins: s.observationSpins,

    // Raised and still true: a banner reading "Pertes: 0" has nothing to say.
    lossAlert: s.lossAlert && s.consecutiveLosses > 0,
    sessionText: `${formatSignedMoney(profit)} €`,

    alerts,

    profitValue: profit,
    profitText: `${formatSignedMoney(profit)} €`,
    spins: s.history.length,
    streakCount: streak.count,
    // "1 Perte", "2 Pertes": singular for a count of 0 or 1.
    streakLabel: nounFor(streak.count, streak.kind === 'loss' ? 'Perte' : 'Gain'),

    suggestionText: `x${suggestion.multiplier}`,
    suggestionCoverageText: `${suggestion.coverage} nums × ${formatChip(suggestion.chipValue)} €`,
    suggestionStakeText: `${formatMoney(suggestion.amount)} €`,

    settings: {
      lossAlertAfter: s.lossAlertAfter,
      autoPauseEnabled: s.autoPauseEnabled,
      autoPauseAfter: s.autoPauseAfter,
      totalStakeCap: s.totalStakeCap,
      martingaleMax: s.martingaleMax,
      sessionMaxLossEnabled: s.sessionMaxLossEnabled,
      sessionMaxLoss: s.sessionMaxLoss,
      observationSpins: s.observationSpins
    }
  };
}

/** Observation quality in the loss-management panel. */
export const QUALITY_LABELS: Readonly<Record<ObservationQuality, string>> = Object.freeze({
  inactive: '—',
  waiting: 'en attente',
  good: 'bonne',
  neutral: 'neutre',
  bad: 'mauvaise'
});
