// What the method screens show (Suiveuse panel, game-variant row, method
// statistics, the "Analyse" panel and its tracker panels), computed from the
// live session state. Pure: the page recomputes it after every change.
import { formatSignedMoney } from '$lib/format/money';
import { methodStats, riskTag, type RiskTag } from '$lib/engine/methods/methods';
import { localConvergence, markovTopNext } from '$lib/engine/methods/trackers';
import type { SessionState } from '$lib/session/flow';
import { ROULETTE_TYPES } from '$lib/session/state';
import type { MethodRecord } from '$lib/session/types';
import { netProfitOf } from './mainView';

/** "+1 jeton après" choices, in tours. */
export const SUIVEUSE_TOUR_CHOICES: readonly number[] = [3, 5, 7, 10, 15];
/** "Max jetons" choices. */
export const SUIVEUSE_MAX_CHIP_CHOICES: readonly number[] = [3, 5, 10, 15, 20];
export const KEEP_WINNERS_TOOLTIP = 'Garder les numéros gagnants (reset à 1 jeton)';

/** Bonus multiplier input per method tab. */
export const MULTIPLIER_INPUT = {
  suiveuse: { min: 1, max: 2500, placeholder: undefined },
  quillet: { min: 1, max: 2000, placeholder: '1' }
} as const;
export type VariantTab = keyof typeof MULTIPLIER_INPUT;

export const QUICK_READING_TITLE = 'Lecture rapide :';
export const QUICK_READING: readonly string[] = [
  '• Bloc 0 = la méthode passe immédiatement ; Bloc 1 = au 2ᵉ coup ; 12+ regroupe les écarts longs.',
  '• Courbe blanche = CDF observée ; courbe rouge = CDF théorique.',
  '• Si la blanche dépasse la rouge sur 0–3 et écart courant ≤ 3 → tendance favorable.',
  '• Écart courant élevé → prudence (attendre retour dans 0–3).'
];

/** A number with a decimal comma; signed adds "+" when not negative. */
export function formatDecimal(x: number, decimals: number, signed = false): string {
  const v = Number.isFinite(x) ? x : 0;
  let text = v.toFixed(decimals).replace('.', ',');
  if (/^-0(,0*)?$/.test(text)) text = text.slice(1);
  return signed && !text.startsWith('-') ? `+${text}` : text;
}

export interface TrackedChip {
  n: number;
  chips: number;
  /** Carries more than one chip: marked, with its count as a superscript. */
  multi: boolean;
}

export interface SuiveuseView {
  index: number;
  enabled: boolean;
  tracked: TrackedChip[];
  tours: number;
  maxChips: number;
  keepWinners: boolean;
}

export function suiveuseView(s: SessionState): SuiveuseView {
  const index = s.methods.findIndex((m) => m.kind === 'suiveusePro');
  return {
    index,
    enabled: index >= 0 && s.methods[index].enabled,
    tracked: s.trackedNumbers.map((t) => ({ n: t.n, chips: t.chips, multi: t.chips > 1 })),
    tours: s.suiveuseTours,
    maxChips: s.suiveuseMaxChips,
    keepWinners: s.suiveuseKeepWinners
  };
}

export interface VariantView {
  key: string;
  basePayout: number;
  hasMultipliers: boolean;
  bonusMultiplier: number;
  /** "=" and the effective payout, shown when the multiplier is above 1. */
  effectivePayout: number | null;
  options: { key: string; name: string }[];
}

export function variantView(s: SessionState): VariantView {
  const key = Object.hasOwn(ROULETTE_TYPES, s.rouletteType) ? s.rouletteType : 'classic';
  const v = ROULETTE_TYPES[key];
  return {
    key,
    basePayout: v.basePayout,
    hasMultipliers: v.hasMultipliers,
    bonusMultiplier: s.bonusMultiplier,
    effectivePayout: v.hasMultipliers && s.bonusMultiplier > 1 ? s.effectivePayout : null,
    options: Object.entries(ROULETTE_TYPES).map(([k, r]) => ({ key: k, name: r.name }))
  };
}

/**
 * The multiplier typed in the input: a number within the tab's range, or null
 * when the text is not a number (the input then keeps the current value).
 */
export function parseMultiplier(text: string, tab: VariantTab): number | null {
  const v = Number(String(text).replace(',', '.'));
  if (String(text).trim() === '' || !Number.isFinite(v)) return null;
  const { min, max } = MULTIPLIER_INPUT[tab];
  return Math.min(max, Math.max(min, v));
}

export interface HistogramBar {
  label: string;
  count: number;
  /** Height relative to the tallest bar, 0..1. */
  height: number;
}

export interface MethodStatsView {
  name: string;
  risk: RiskTag;
  currentGap: number;
  avgGap: string;
  maxGap: number;
  theo: string;
  actual: string;
  /** The actual rate is below the theoretical one (shown red). */
  actualLow: boolean;
  delta: string;
  hits: number;
  bars: HistogramBar[];
}

export function methodStatsView(method: MethodRecord, s: SessionState): MethodStatsView {
  const st = methodStats(method, s);
  const tallest = Math.max(0, ...st.gapDist);
  return {
    name: method.name,
    risk: riskTag(st.delta),
    currentGap: st.currentGap,
    avgGap: formatDecimal(st.avgGap, 2),
    maxGap: st.maxGap,
    theo: `${formatDecimal(st.theo, 2)}%`,
    actual: `${formatDecimal(st.actual, 2)}%`,
    actualLow: st.actual < st.theo,
    delta: `${formatDecimal(st.delta, 2, true)}%`,
    hits: st.hits,
    bars: st.gapDist.map((count, i) => ({
      label: i === 12 ? '12+' : String(i),
      count,
      height: tallest > 0 ? count / tallest : 0
    }))
  };
}

export interface SignaturePanel {
  avgDistance: string;
  stdDev: string;
  consistency: number;
  predicted: number[];
  samples: number;
}

export interface MarkovPanel {
  after: number;
  next: { number: number; probability: string }[];
}

export interface ConvergencePanel {
  entries: { number: number; score: number; sources: string[]; convergence: number }[];
}

export interface AnalysisView {
  spins: number;
  profit: number;
  profitText: string;
  confidence: string;
  targets: number;
  /** Shown once the tracker has its 10 distances. */
  signature: SignaturePanel | null;
  /** Shown when the transition table answers for the last number. */
  markov: MarkovPanel | null;
  /** Shown when any local signal names a number. */
  convergence: ConvergencePanel | null;
}

export function analysisView(s: SessionState): AnalysisView {
  const profit = netProfitOf(s);
  const sig = s.signatureTracker;
  const last = s.history[0];
  const next = last === undefined ? [] : markovTopNext(s.markovTable, last);
  const conv = localConvergence(s, s.history);
  return {
    spins: s.history.length,
    profit,
    profitText: `${formatSignedMoney(profit)} €`,
    confidence: `${Math.round(s.coverageQuality * 100)}%`,
    targets: s.coveredNumbers.length,
    signature:
      sig.distances.length >= sig.minSamples
        ? {
            avgDistance: formatDecimal(sig.avgDistance, 0, true),
            stdDev: formatDecimal(sig.stdDev, 1),
            consistency: sig.consistency,
            predicted: sig.predictedNumbers.slice(),
            samples: sig.distances.length
          }
        : null,
    markov:
      next.length > 0
        ? {
            after: last,
            next: next.map((r) => ({
              number: r.number,
              probability: `${formatDecimal(r.probability * 100, 1)}%`
            }))
          }
        : null,
    convergence: conv.length > 0 ? { entries: conv.slice(0, 8) } : null
  };
}

/**
 * The "+💤" suggestion, drawn again only when the history or the tracked list
 * changed, so that re-rendering does not move it (below 5 spins it is random).
 */
export function suggestionCache(suggest: () => number): (s: SessionState) => number {
  let key: string | null = null;
  let value = 0;
  return (s) => {
    const k = `${s.tour}|${s.history.length}|${s.history[0]}|${s.analysisCache.lastUpdate}|${s.trackedNumbers.map((t) => t.n).join(',')}`;
    if (k !== key) {
      key = k;
      value = suggest();
    }
    return value;
  };
}
