import { describe, expect, it } from 'vitest';
import { assessBankrollRisk } from './risk';

describe('bankroll risk', () => {
  it.each([
    {
      stake: 1.3,
      capital: 300,
      risk: 'safe',
      msg: 'Risque OK',
      suggestion: 'Mise à 0,4% du capital. Vous pouvez jouer ~76 spins.'
    },
    {
      stake: 15,
      capital: 300,
      risk: 'safe',
      msg: 'Risque OK',
      suggestion: 'Mise à 5,0% du capital. Vous pouvez jouer ~6 spins.'
    },
    {
      stake: 15.03,
      capital: 300,
      risk: 'warning',
      msg: 'Risque MODÉRÉ',
      suggestion: 'Mise à 5,0% du capital. Prudence recommandée.'
    },
    {
      stake: 30,
      capital: 300,
      risk: 'warning',
      msg: 'Risque MODÉRÉ',
      suggestion: 'Mise à 10,0% du capital. Prudence recommandée.'
    },
    {
      stake: 45,
      capital: 300,
      risk: 'danger',
      msg: 'Risque ÉLEVÉ',
      suggestion: 'Mise trop élevée (15,0% du capital). Réduisez le jeton.'
    },
    { stake: 0, capital: 300, risk: 'safe', msg: 'Risque OK', suggestion: 'Aucune mise en cours' },
    { stake: 0, capital: 0, risk: 'safe', msg: 'Risque OK', suggestion: 'Aucune mise en cours' },
    {
      stake: 1.3,
      capital: -4,
      risk: 'danger',
      msg: 'Risque ÉLEVÉ',
      suggestion: 'Mise trop élevée (capital épuisé). Réduisez le jeton.'
    }
  ])('stake $stake on $capital → $risk', ({ stake, capital, ...expected }) => {
    expect(assessBankrollRisk(stake, capital)).toEqual(expected);
  });
});
