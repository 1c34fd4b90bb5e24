// What the SNIPER card shows, computed from the engine and the session state.
import type { SessionState } from '$lib/session/flow';
import { findSniper, methodNumbers, type NumberSetContext } from '$lib/session/methods';
import type { SniperState } from '$lib/engine/sniper/state';

export type ConfidenceClass = 'high' | 'mid' | 'low';

export interface SniperCardView {
  /** The SNIPER method exists in the method list. */
  present: boolean;
  enabled: boolean;
  /** The count setting shown on the count button (5, 6 or 7). */
  count: number;
  /**
   * Numbers the SNIPER actually plays on the next spin (its pick with the zero
   * and repetition options): the count rule may go past the setting. Null
   * while the method is off.
   */
  played: number | null;
  auto: boolean;
  busy: boolean;
  /** Percent, integer. */
  confidence: number;
  confidenceClass: ConfidenceClass;
  /** Dominant mode in capitals; empty before the first run. */
  mode: string;
  /** Signal count when at least 2, else 0. */
  combo: number;
  /** The current winning or losing run; null when both are 0. */
  streak: { kind: 'win' | 'loss'; count: number } | null;
  cycle: 'hot' | 'cold' | 'neutral';
  /** `sessionWins` − `sessionLosses`, signed ("+3", "-2", "0"). */
  sessionScore: string;
  sessionScoreValue: number;
  /** The first banner that applies, or null. */
  banner: { kind: 'stop' | 'bad' | 'good'; text: string } | null;
}

export const AUTO_BET_TOOLTIP = 'Auto-Bet: Injection automatique des numéros Sniper à chaque spin';
export const PLAYED_TOOLTIP =
  'Numéros réellement joués au prochain spin : la sélection peut dépasser le réglage';

export function confidenceClass(confidence: number): ConfidenceClass {
  if (confidence >= 70) return 'high';
  if (confidence >= 50) return 'mid';
  return 'low';
}

export function sniperBanner(s: SniperState): SniperCardView['banner'] {
  if (s.sessionStopped) return { kind: 'stop', text: '🛑 SESSION LIMIT ATTEINT - STOP RECOMMANDÉ' };
  if (s.dealerQuality === 'bad')
    return { kind: 'bad', text: `👤❌ MAUVAIS CROUPIER ${s.dealerWinRate}% wins` };
  if (s.dealerQuality === 'good' && s.dealerWinRate >= 30)
    return { kind: 'good', text: `👤✅ BON CROUPIER ${s.dealerWinRate}%` };
  return null;
}

export function sniperCardView(
  sniper: SniperState,
  state: Pick<SessionState, 'methods' | 'autoSniper' | 'isProcessingSpin'> & NumberSetContext
): SniperCardView {
  const method = findSniper(state.methods);
  const count = [5, 6, 7].includes(method?.maxNumbers as number)
    ? (method!.maxNumbers as number)
    : 5;
  const diff = sniper.sessionWins - sniper.sessionLosses;
  const { wins, losses } = sniper.sniperStreak;
  return {
    present: method !== undefined,
    enabled: method?.enabled === true,
    count,
    played: method?.enabled ? methodNumbers(method, state).length : null,
    auto: state.autoSniper,
    busy: state.isProcessingSpin,
    confidence: sniper.sniperConfidence,
    confidenceClass: confidenceClass(sniper.sniperConfidence),
    mode: sniper.sniperMode ? sniper.sniperMode.toUpperCase() : '',
    combo: sniper.sniperSignalCount >= 2 ? sniper.sniperSignalCount : 0,
    streak:
      wins > 0 ? { kind: 'win', count: wins } : losses > 0 ? { kind: 'loss', count: losses } : null,
    cycle: sniper.cycleState,
    sessionScore: diff > 0 ? `+${diff}` : String(diff),
    sessionScoreValue: diff,
    banner: sniperBanner(sniper)
  };
}
