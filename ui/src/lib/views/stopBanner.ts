// Why the session books nothing: a stop reached, an automatic pause, the
// observation mode or the player's pause, said in one line under the header.
import type { SessionState } from '$lib/session/flow';
import { formatMoney, formatSignedMoney } from '$lib/format';
import { netProfit, reachedStop, readThreshold } from '$lib/staking/money';

export type StopBannerReason =
  'stop-gain' | 'stop-loss' | 'max-loss' | 'auto-pause' | 'observation' | 'paused';

export interface StopBannerView {
  reason: StopBannerReason;
  tone: 'good' | 'danger' | 'info';
  text: string;
}

type BannerState = Pick<
  SessionState,
  | 'paused'
  | 'tour'
  | 'methods'
  | 'totalReturn'
  | 'stopGain'
  | 'stopLoss'
  | 'currentSessionProfit'
  | 'observationMode'
  | 'observedSpins'
  | 'observationSpins'
  | 'consecutiveLosses'
  | 'autoPauseEnabled'
  | 'autoPauseAfter'
  | 'sessionMaxLossEnabled'
  | 'sessionMaxLoss'
>;

const eur = (x: number) => `${formatMoney(x)} €`;
const signed = (x: number) => `${formatSignedMoney(x)} €`;

/** The banner of a session that books nothing, or null while it plays. */
export function stopBannerView(s: BannerState): StopBannerView | null {
  if (!s.paused) return null;
  const at = `au spin #${s.tour}`;
  if (s.observationMode) {
    const seen = `${s.observedSpins.length}/${s.observationSpins} spins observés`;
    if (s.autoPauseEnabled && s.consecutiveLosses >= s.autoPauseAfter)
      return {
        reason: 'auto-pause',
        tone: 'danger',
        text: `⏸️ Pause auto après ${s.consecutiveLosses} pertes consécutives : mode observation, ${seen}, aucune mise.`
      };
    return {
      reason: 'observation',
      tone: 'info',
      text: `👁️ Mode observation : ${seen}, aucune mise.`
    };
  }
  const stop = reachedStop(s);
  const profit = netProfit(s);
  if (stop === 'stop-gain')
    return {
      reason: 'stop-gain',
      tone: 'good',
      text: `🎯 Stop gain atteint ${at} : P/L ${signed(profit)} (objectif ${signed(Number(s.stopGain))}). Session en pause.`
    };
  if (stop === 'stop-loss')
    return {
      reason: 'stop-loss',
      tone: 'danger',
      text: `🛑 Stop loss atteint ${at} : P/L ${signed(profit)} (limite ${eur(Number(s.stopLoss))}). Session en pause.`
    };
  const maxLoss = readThreshold(s.sessionMaxLoss);
  if (s.sessionMaxLossEnabled && maxLoss !== null && s.currentSessionProfit <= maxLoss)
    return {
      reason: 'max-loss',
      tone: 'danger',
      text: `🛑 Perte session max atteinte ${at} : ${signed(s.currentSessionProfit)} (limite ${eur(maxLoss)}). Session en pause.`
    };
  return {
    reason: 'paused',
    tone: 'info',
    text: '⏸️ Session en pause : les spins sont notés sans mise (« Reprendre » pour miser).'
  };
}
