// Bankroll state that lives only in memory: the martingale loss sum, the
// observation window, the loss-alert flag and the loss-management settings.
// None of it is part of the stored session record; it starts from these
// defaults with each page load.

// The shape is part of the session state, declared by the session.
import type { StakingState } from '../session/types';
export type { StakingState };

export function defaultStakingState(): StakingState {
  return {
    martingaleLossSum: 0,
    martingaleMax: 4,
    totalStakeCap: 2,
    observationMode: false,
    observedSpins: [],
    observedHits: 0,
    observationSpins: 10,
    lossAlert: false,
    lossAlertAfter: 4,
    autoPauseEnabled: false,
    autoPauseAfter: 4,
    sessionMaxLossEnabled: false,
    sessionMaxLoss: -50,
    placedBet: null
  };
}

/** A numeric setting of the loss-management panel: its range and step. */
export interface SettingRange {
  min: number;
  max: number;
  step: number;
}

export const STAKING_SETTINGS = {
  martingaleMax: { min: 2, max: 15, step: 1 },
  totalStakeCap: { min: 0.1, max: 50, step: 0.1 },
  observationSpins: { min: 5, max: 30, step: 1 },
  lossAlertAfter: { min: 2, max: 10, step: 1 },
  autoPauseAfter: { min: 3, max: 15, step: 1 },
  // The panel's slider spans −1000..0; a typed value only has to be at most 0.
  sessionMaxLoss: { min: -1000, max: 0, step: 10 }
} as const satisfies Record<string, SettingRange>;

export type StakingSettingName = keyof typeof STAKING_SETTINGS;

/** The lowest value a player may type: the range's, none for `sessionMaxLoss`. */
export function typedSettingMin(name: StakingSettingName): number {
  return name === 'sessionMaxLoss' ? -Infinity : STAKING_SETTINGS[name].min;
}

/**
 * Reads a setting value typed or slid by the player: a number within the
 * setting's range, snapped to its step (cents for the stake cap). Returns
 * null for anything that does not read as a number, so the caller keeps the
 * old value. `sessionMaxLoss` has no lower bound.
 */
export function readSetting(name: StakingSettingName, value: unknown): number | null {
  const x =
    typeof value === 'number' ? value : typeof value === 'string' ? parseDecimal(value) : NaN;
  if (!Number.isFinite(x)) return null;
  const r: SettingRange = STAKING_SETTINGS[name];
  const clamped = Math.min(r.max, Math.max(typedSettingMin(name), x));
  if (name === 'totalStakeCap') return Math.round(clamped * 10) / 10;
  if (name === 'sessionMaxLoss') return Math.round(clamped * 100) / 100;
  return Math.round(clamped);
}

/** "2,5" and "2.5" both read as 2.5; blank text reads as nothing. */
function parseDecimal(text: string): number {
  const t = text.trim().replace(',', '.');
  return t === '' ? NaN : Number(t);
}
