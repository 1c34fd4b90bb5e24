// The signal validator (switches off signals whose stated confidence is badly
// calibrated) and the category maluses (lower the confidence of categories that
// fail at high confidence).
import type { Logger } from '../../session/env';
import { fixed } from '../fixed';
import { isCategory, THOMPSON_CATEGORIES, type Category } from './thompson';

export const VALIDATED_SIGNALS = [
  'repeat',
  'sector',
  'momentum',
  'neighbors',
  'hotzones',
  'signature',
  'markov'
] as const;
export type ValidatedSignal = (typeof VALIDATED_SIGNALS)[number];

export interface ValidatorEntry {
  brierSum: number;
  count: number;
  /** `tour` until which the signal stays off. */
  disabledUntil: number;
}

function hasEntry(name: unknown): name is ValidatedSignal {
  return typeof name === 'string' && (VALIDATED_SIGNALS as readonly string[]).includes(name);
}

export class SignalValidator {
  signals: Record<ValidatedSignal, ValidatorEntry> = SignalValidator.fresh();
  readonly brierThreshold = 0.3;
  /** Spins, measured in `tour`. */
  readonly disableDuration = 30;

  constructor(private readonly logger?: Logger) {}

  private static fresh(): Record<ValidatedSignal, ValidatorEntry> {
    const out = {} as Record<ValidatedSignal, ValidatorEntry>;
    for (const n of VALIDATED_SIGNALS) out[n] = { brierSum: 0, count: 0, disabledUntil: 0 };
    return out;
  }

  /** Adds the squared error of stated probability q against outcome y; unknown names are ignored. */
  update(name: unknown, q: number, y: number): void {
    if (!hasEntry(name)) return;
    const e = this.signals[name];
    e.brierSum += (q - y) * (q - y);
    e.count += 1;
    if (e.count > 50) {
      e.brierSum *= 0.98;
      e.count *= 0.98;
    }
  }

  /** Whether the signal may be used at this tour; may switch it off for 30 spins (and log it). */
  isEnabled(name: string, tour: number): boolean {
    if (!hasEntry(name)) return true;
    const e = this.signals[name];
    if (e.disabledUntil > tour) return false;
    if (e.count >= 20) {
      const score = e.brierSum / e.count;
      if (score > this.brierThreshold) {
        e.disabledUntil = tour + this.disableDuration;
        this.logger?.log(
          `[VALIDATOR v11.0] ${name} DISABLED for ${this.disableDuration} spins (Brier=${fixed(score, 4)} > ${this.brierThreshold})`
        );
        return false;
      }
    }
    return true;
  }

  reset(): void {
    this.signals = SignalValidator.fresh();
  }
}

export interface MalusEntry {
  multiplier: number;
  highConfFailures: number;
  hits: number;
}

/** Category of each SNIPER mode; any other mode counts as PATTERN. */
export function modeCategory(mode: string): Category {
  switch (mode) {
    case 'sector':
    case 'momentum':
      return 'SECTEUR';
    case 'neighbors':
      return 'VOISINS';
    case 'signature':
    case 'predictive':
      return 'SIGNATURE';
    default:
      return 'PATTERN';
  }
}

export class CategoryMalus {
  entries: Record<Category, MalusEntry> = CategoryMalus.fresh();

  constructor(private readonly logger?: Logger) {}

  private static fresh(): Record<Category, MalusEntry> {
    const out = {} as Record<Category, MalusEntry>;
    for (const c of THOMPSON_CATEGORIES) out[c] = { multiplier: 1, highConfFailures: 0, hits: 0 };
    return out;
  }

  multiplier(category: unknown): number {
    return isCategory(category) ? this.entries[category].multiplier : 1;
  }

  /** `updateCategoryMalus`: a miss at 70 % or more costs 7 % (floor 0.75), a hit gives back 0.25. */
  update(category: unknown, confidence: number, hit: boolean): void {
    if (!isCategory(category)) return;
    const e = this.entries[category];
    if (!hit && confidence >= 70) {
      e.highConfFailures += 1;
      e.multiplier = Math.max(0.75, e.multiplier * 0.93);
      this.logger?.log(
        `[MALUS] ${category} failure at ${confidence}% conf. Multiplier: x${fixed(e.multiplier, 2)} (${e.highConfFailures} failures)`
      );
    } else if (hit) {
      e.hits += 1;
      e.multiplier = Math.min(1, e.multiplier + 0.25);
      if (e.multiplier < 1)
        this.logger?.log(
          `[MALUS] ${category} hit! Multiplier recovered to x${fixed(e.multiplier, 2)}`
        );
    }
  }

  /** `resetCategoryMalus`. */
  reset(): void {
    this.entries = CategoryMalus.fresh();
    this.logger?.log('[MALUS] Category malus reset');
  }
}
