// "Démarrer une partie": the panel's options are drafts until "Valider &
// démarrer"; the capital, stops and chip change the session values at once.
import { formatDecimal } from '$lib/format/decimal';
import type { SessionState } from '$lib/session/flow';
import type { NewSessionOptions } from '$lib/session/lifecycle';

export interface NewSessionDraft {
  capital: string;
  stopGain: string;
  stopLoss: string;
  limitHistory: boolean;
  maxHistorySize: number;
  playZero: boolean;
  playRepetition: boolean;
  martingaleType: string;
}

type DraftSource = Pick<
  SessionState,
  | 'capitalOrigin'
  | 'stopGain'
  | 'stopLoss'
  | 'chipIndex'
  | 'limitHistory'
  | 'maxHistorySize'
  | 'playZero'
  | 'playRepetition'
  | 'martingaleType'
>;

/** A stored amount in its field: a decimal comma; text typed earlier stays as typed. */
export function fieldText(v: number | string): string {
  return typeof v === 'number' ? formatDecimal(v) : v;
}

/** The panel's fields as the session stands when it opens. */
export function newSessionDraft(s: DraftSource): NewSessionDraft {
  return {
    capital: fieldText(s.capitalOrigin),
    stopGain: fieldText(s.stopGain),
    stopLoss: fieldText(s.stopLoss),
    limitHistory: s.limitHistory,
    maxHistorySize: s.maxHistorySize,
    playZero: s.playZero,
    playRepetition: s.playRepetition,
    martingaleType: s.martingaleType
  };
}

/** What the validated panel starts: the draft's options, the stops and chip the session holds. */
export function newSessionOptions(
  s: DraftSource,
  draft: NewSessionDraft,
  keepHistory: boolean
): NewSessionOptions {
  return {
    capitalOrigin: draft.capital,
    stopGain: s.stopGain,
    stopLoss: s.stopLoss,
    chipIndex: s.chipIndex,
    keepHistory,
    playZero: draft.playZero,
    playRepetition: draft.playRepetition,
    martingaleType: draft.martingaleType,
    limitHistory: draft.limitHistory,
    maxHistorySize: draft.maxHistorySize
  };
}
