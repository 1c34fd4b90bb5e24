// What the main screen shows, computed from the live session state. Pure:
// the page recomputes it after every change the session reports.
import { formatChip, formatMoney, formatSignedMoney } from '$lib/format/money';
import { netProfit } from '$lib/staking/money';
import { chipsPerNumber, placedStakePreview, stakePerSpin } from '$lib/staking/stake';
import { fromCents, toCents } from '$lib/format/money';
import type { SessionState } from '$lib/session/flow';
import type { SectorStatsResult } from '$lib/session/types';
import { finiteOrZero } from '$lib/guards';

export type Tone = 'normal' | 'warning' | 'danger';

export interface SectorLine {
  key: keyof SectorStatsResult;
  label: string;
  pct: number;
  deviation: number;
  expected: number;
  hits: number;
}

export interface ScreenView {
  chipLabel: string;
  chipIndex: number;
  balance: string;
  netProfit: number;
  netProfitText: string;
  stakeText: string;
  /** "Placé x €" / "Miser x €" when what is (or would be) on the layout differs from "Mise". */
  placedText: string | null;
  tour: number;
  martingaleLevel: number;
  martingaleTone: Tone;
  limitLabel: string;
  history: number[];
  lastSpun: number | null;
  covered: ReadonlySet<number>;
  /** Amount staked on each number that carries chips, already formatted. */
  chipBadges: ReadonlyMap<number, string>;
  paused: boolean;
  hotNumbers: number[];
  dormantNumbers: number[];
  manyDormant: boolean;
  sectors: SectorLine[];
}

export const SECTOR_LABELS: readonly [keyof SectorStatsResult, string][] = [
  ['voisins', 'VOISINS'],
  ['tier', 'TIERS'],
  ['orphelins', 'ORPHELINS'],
  ['zero', 'ZÉRO']
];

// The stake figures are the bankroll's own (the booking uses the same rules).
export {
  netProfit as netProfitOf,
  chipsPerNumber as chipsPerNumberOf,
  stakePerSpin as stakePerSpinOf
};

export function martingaleTone(level: number): Tone {
  if (level >= 4) return 'danger';
  if (level >= 3) return 'warning';
  return 'normal';
}

/**
 * The second stake figure: what "Miser" placed for the coming spin, or else
 * what it would place with the limits, when it differs from the booked "Mise".
 */
export function placedTextOf(s: SessionState): string | null {
  if (s.paused) return null;
  const nominal = toCents(stakePerSpin(s));
  const bet = s.placedBet && s.placedBet.tour === s.tour ? s.placedBet : null;
  const placed = bet
    ? Object.values(bet.cents).reduce((a, c) => a + c, 0)
    : toCents(placedStakePreview(s));
  if (placed === nominal) return null;
  return `${bet ? 'Placé' : 'Miser'} ${formatMoney(fromCents(placed))} €`;
}

export function screenView(s: SessionState): ScreenView {
  const profit = netProfit(s);
  const chips = chipsPerNumber(s);
  const chipBadges = new Map<number, string>();
  chips.forEach((count, n) => {
    if (count > 0) chipBadges.set(n, formatChip(count * s.chipValue));
  });
  return {
    chipLabel: formatChip(s.chipValue),
    chipIndex: s.chipIndex,
    balance: `${formatMoney(s.capitalCurrent)} €`,
    netProfit: profit,
    netProfitText: `${formatSignedMoney(profit)} €`,
    stakeText: `${formatMoney(stakePerSpin(s))} €`,
    placedText: placedTextOf(s),
    tour: s.tour,
    martingaleLevel: s.martingaleLevel,
    martingaleTone: martingaleTone(s.martingaleLevel),
    limitLabel: s.limitHistory ? String(s.maxHistorySize) : '∞',
    history: s.history.slice(),
    lastSpun: s.lastSpun,
    covered: new Set(s.coveredNumbers),
    chipBadges,
    paused: s.paused,
    hotNumbers: s.hotNumbers.slice(),
    dormantNumbers: s.dormantNumbers.slice(),
    manyDormant: s.manyDormant,
    sectors: SECTOR_LABELS.map(([key, label]) => {
      const st = s.sectorStats[key];
      return {
        key,
        label,
        pct: finiteOrZero(st?.pct),
        deviation: finiteOrZero(st?.deviation),
        expected: finiteOrZero(st?.expected),
        hits: finiteOrZero(st?.hits)
      };
    })
  };
}

/** One decimal with a decimal comma; signed adds "+" for values that are not negative. */
export function formatPercent(x: number, signed = false): string {
  const text = (Math.round(x * 10) / 10)
    .toFixed(1)
    .replace('.', ',')
    .replace(/^-0,0$/, '0,0');
  return signed && !text.startsWith('-') ? `+${text}` : text;
}
