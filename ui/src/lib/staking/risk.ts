// Bankroll advice: the risk of the current stake against the capital. (The daily
// gain objective and loss limit of the settings screen are in storage/dailyObjectives.)

export type RiskLevel = 'danger' | 'warning' | 'safe';

export interface BankrollRisk {
  risk: RiskLevel;
  msg: string;
  suggestion: string;
}

/** One decimal with a decimal comma, halves upwards ("0,4"). */
function oneDecimal(x: number): string {
  return (Math.round(x * 10) / 10).toFixed(1).replace('.', ',');
}

/**
 * The risk of staking `stake` per spin from capital `capital`: the stake as a
 * share p of the capital, "danger" above 10 %, "warning" above 5 %. A stake of
 * 0 is safe with nothing to count; a positive stake on a capital that is gone
 * is the highest risk.
 */
export function assessBankrollRisk(stake: number, capital: number): BankrollRisk {
  if (!(stake > 0)) return { risk: 'safe', msg: 'Risque OK', suggestion: 'Aucune mise en cours' };
  if (!(capital > 0)) {
    return {
      risk: 'danger',
      msg: 'Risque ÉLEVÉ',
      suggestion: 'Mise trop élevée (capital épuisé). Réduisez le jeton.'
    };
  }
  const p = (stake / capital) * 100;
  if (p > 10) {
    return {
      risk: 'danger',
      msg: 'Risque ÉLEVÉ',
      suggestion: `Mise trop élevée (${oneDecimal(p)}% du capital). Réduisez le jeton.`
    };
  }
  if (p > 5) {
    return {
      risk: 'warning',
      msg: 'Risque MODÉRÉ',
      suggestion: `Mise à ${oneDecimal(p)}% du capital. Prudence recommandée.`
    };
  }
  const n = Math.floor(capital / (stake * 3));
  return {
    risk: 'safe',
    msg: 'Risque OK',
    suggestion: `Mise à ${oneDecimal(p)}% du capital. Vous pouvez jouer ~${n} spins.`
  };
}

export const RISK_EMOJI: Readonly<Record<RiskLevel, string>> = Object.freeze({
  danger: '🔴',
  warning: '🟡',
  safe: '🟢'
});
