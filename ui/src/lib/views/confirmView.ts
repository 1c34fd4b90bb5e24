// What the actions that erase something say before they run, and the summary
// of a finished session shown once the next one has started.
import { formatMoney, formatSignedMoney } from '../format/money';
import { countOf } from '../format/decimal';
import type { ArchiveEntry } from '../storage/archive';
import { netProfitOf } from './mainView';
import type { SessionState } from '../session/flow';

export interface Question {
  title: string;
  lines: string[];
  kept?: string;
  confirmLabel: string;
}

type SessionFigures = Pick<
  SessionState,
  'history' | 'tour' | 'methods' | 'totalReturn' | 'capitalCurrent' | 'capitalOrigin'
>;

/** Whether the session holds anything that a reset would erase. */
export function sessionHasContent(s: SessionFigures): boolean {
  return (
    s.history.length > 0 ||
    s.tour > 0 ||
    s.totalReturn !== 0 ||
    s.methods.some((m) => m.stakeSpent !== 0 || m.hits > 0 || m.misses > 0)
  );
}

const ARCHIVED = "Une copie de la session est gardée dans l'historique des sessions (📜).";

function historyLine(s: SessionFigures): string {
  const n = s.history.length;
  return n === 0
    ? `Le tour (#${s.tour}) revient à #0`
    : `${n === 1 ? 'Le spin' : `Les ${n} spins`} de l'historique (tour #${s.tour})`;
}

/** "Réinitialiser les compteurs" (↻): null when the session holds nothing to erase. */
export function resetCountersQuestion(s: SessionFigures): Question | null {
  if (!sessionHasContent(s)) return null;
  return {
    title: 'Réinitialiser les compteurs ?',
    lines: [
      historyLine(s),
      `Le profit de la session (${formatSignedMoney(netProfitOf(s))} €)`,
      'Les compteurs des méthodes, la martingale et les séries'
    ],
    kept: `Le capital (${formatMoney(s.capitalCurrent)} €) reste. ${ARCHIVED}`,
    confirmLabel: 'Réinitialiser'
  };
}

/**
 * "Valider & démarrer": without "Conserver l'historique existant" the history
 * goes; null when there is none (the finished session's figures are then shown
 * in its summary once the new session has started).
 */
export function newSessionQuestion(s: SessionFigures, keepHistory: boolean): Question | null {
  if (keepHistory || (s.history.length === 0 && s.tour === 0)) return null;
  return {
    title: "Démarrer sans l'historique ?",
    lines: [
      `${historyLine(s)} ${s.history.length === 1 ? 'sera effacé' : 'seront effacés'}`,
      `La partie en cours se termine (profit ${formatSignedMoney(netProfitOf(s))} €)`
    ],
    kept: `Pour garder les spins, cochez « Conserver l'historique existant ». ${ARCHIVED}`,
    confirmLabel: 'Effacer et démarrer'
  };
}

export interface CalibrationCounts {
  chips: number;
  numbers: number;
  doubler: boolean;
  resultsArea: boolean;
}

/** The calibration's reset: null when nothing is calibrated. */
export function calibrationResetQuestion(c: CalibrationCounts): Question | null {
  const lines: string[] = [];
  const positions = (n: number, what: string) =>
    n === 1 ? `La position d'un ${what}` : `Les positions de ${n} ${what}s`;
  if (c.chips > 0) lines.push(positions(c.chips, 'jeton'));
  if (c.numbers > 0) lines.push(`${positions(c.numbers, 'numéro')} de la table`);
  if (c.doubler) lines.push('La position du bouton Doubler');
  if (c.resultsArea) lines.push('La zone des résultats lue à l’écran');
  if (lines.length === 0) return null;
  return {
    title: 'Effacer la calibration ?',
    lines,
    kept: 'Il faudra recalibrer la table avant de miser.',
    confirmLabel: 'Effacer'
  };
}

/** The finished session, as the notice after "Valider & démarrer" tells it. */
export function sessionSummaryText(e: ArchiveEntry): string {
  return (
    `Partie terminée : ${countOf(e.spins, 'spin')}, profit ${formatSignedMoney(e.profit)} €, ` +
    `capital ${formatMoney(e.capitalStart)} € → ${formatMoney(e.capitalEnd)} € ` +
    "(gardée dans l'historique des sessions)"
  );
}
