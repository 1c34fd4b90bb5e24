// The "DETECTION BIAIS" indicator: the native chi-square verdict (or the same
// test computed here when the native side does not answer), its display, and
// one line of statistical evidence from `bias_evidence` under the verdict.
//
//   const bias = createBiasIndicator({ native, logger });
//   bias.subscribe(s => ...)          { record, evidence } after every answer
//   bias.update(history)              recompute for a changed history (late answers are dropped)
//   biasDisplay(record) / evidenceLine(evidence)
import { valueStore } from '$lib/valueStore';
import type { Logger, NativeCaller } from '../session/env';
import type { BiasEvidence, BiasResult } from '../records';
import { numberColor } from '../wheel';

export type BiasIndicatorLevel = 'STRONG' | 'MODERATE' | 'WEAK' | 'NONE' | 'INSUFFICIENT_DATA';

export interface HotBiasNumber {
  number: number;
  /** Percent above the fair count, rounded. */
  deviation: number;
}

export interface BiasIndicatorRecord {
  level: BiasIndicatorLevel;
  chiSquare: number;
  spins: number;
  /** Spins still to collect before the test speaks. */
  spinsNeeded: number;
  hotNumbers: HotBiasNumber[];
}

export const BIAS_SPINS_REQUIRED = 100;
const MAX_HOT = 5;

const LEVELS: Record<string, BiasIndicatorLevel> = {
  Strong: 'STRONG',
  Moderate: 'MODERATE',
  Weak: 'WEAK',
  None: 'NONE',
  InsufficientData: 'INSUFFICIENT_DATA'
};

/** Reads the native chi-square record by its own fields. */
export function fromNativeBias(result: BiasResult): BiasIndicatorRecord {
  const spins = Number(result.total_spins) || 0;
  const hot = (Array.isArray(result.biased_numbers) ? result.biased_numbers : [])
    .filter((b) => b.direction === 'Hot')
    .map((b) => ({ number: b.number, deviation: Math.round(Number(b.deviation_percent) || 0) }))
    .sort((a, b) => b.deviation - a.deviation)
    .slice(0, MAX_HOT);
  return {
    level: LEVELS[result.bias_level] ?? 'INSUFFICIENT_DATA',
    chiSquare: Number(result.chi_square_value) || 0,
    spins,
    spinsNeeded: BIAS_SPINS_REQUIRED - spins,
    hotNumbers: hot
  };
}

/** The same chi-square test computed in the page. */
export function localBias(history: readonly number[]): BiasIndicatorRecord {
  const spins = history.length;
  if (spins < BIAS_SPINS_REQUIRED) {
    return {
      level: 'INSUFFICIENT_DATA',
      chiSquare: 0,
      spins,
      spinsNeeded: BIAS_SPINS_REQUIRED - spins,
      hotNumbers: []
    };
  }
  const e = spins / 37;
  const counts = new Array<number>(37).fill(0);
  for (const n of history) if (Number.isInteger(n) && n >= 0 && n <= 36) counts[n]++;
  let chi = 0;
  const hot: HotBiasNumber[] = [];
  counts.forEach((count, number) => {
    const term = (count - e) ** 2 / e;
    chi += term;
    if (term > 3.841 && count > e)
      hot.push({ number, deviation: Math.round(((count - e) / e) * 100) });
  });
  const chiSquare = Math.round(chi * 100) / 100;
  const level: BiasIndicatorLevel =
    chiSquare > 67.985
      ? 'STRONG'
      : chiSquare > 58.619
        ? 'MODERATE'
        : chiSquare > 50.998
          ? 'WEAK'
          : 'NONE';
  hot.sort((a, b) => Math.abs(b.deviation) - Math.abs(a.deviation));
  return { level, chiSquare, spins, spinsNeeded: 0, hotNumbers: hot.slice(0, MAX_HOT) };
}

/** Native verdict, or the local test (logged) when the native call fails. */
export async function computeBias(
  history: readonly number[],
  native: NativeCaller,
  logger: Logger
): Promise<BiasIndicatorRecord> {
  if (history.length === 0) {
    return {
      level: 'INSUFFICIENT_DATA',
      chiSquare: 0,
      spins: 0,
      spinsNeeded: BIAS_SPINS_REQUIRED,
      hotNumbers: []
    };
  }
  try {
    const result = await native('detect_bias_chi_square', { spins: [...history] });
    if (!result || typeof result !== 'object') throw new Error('réponse invalide');
    return fromNativeBias(result);
  } catch (e) {
    logger.warn(
      '[BIAS] Test natif indisponible, calcul local utilisé:',
      e instanceof Error ? e.message : String(e)
    );
    return localBias(history);
  }
}

export type BiasTone = 'strong' | 'moderate' | 'weak' | 'none' | 'collecting';

export interface BiasDisplay {
  label: string;
  /** "(72,4)" when the chi-square is above 0, else "". */
  chiText: string;
  tone: BiasTone;
  collecting: boolean;
  /** Progress bar width in percent while collecting. */
  progress: number;
  spinsText: string;
  hotNumbers: { number: number; color: 'green' | 'red' | 'grey'; text: string }[];
}

const LABELS: Record<BiasIndicatorLevel, [string, BiasTone]> = {
  STRONG: ['BIAIS FORT', 'strong'],
  MODERATE: ['BIAIS MODERE', 'moderate'],
  WEAK: ['BIAIS FAIBLE', 'weak'],
  NONE: ['PAS DE BIAIS', 'none'],
  INSUFFICIENT_DATA: ['COLLECTE EN COURS', 'collecting']
};

export function biasDisplay(record: BiasIndicatorRecord | null): BiasDisplay {
  const [label, tone] = LABELS[record?.level ?? 'INSUFFICIENT_DATA'];
  const spins = record?.spins ?? 0;
  const chi = record?.chiSquare ?? 0;
  return {
    label,
    chiText: chi > 0 ? `(${chi.toFixed(1).replace('.', ',')})` : '',
    tone,
    collecting: tone === 'collecting',
    progress: Math.min(100, (spins / BIAS_SPINS_REQUIRED) * 100),
    spinsText: `${spins} / ${BIAS_SPINS_REQUIRED} spins`,
    hotNumbers: (record?.hotNumbers ?? []).map((h) => {
      const c = numberColor(h.number);
      return {
        number: h.number,
        color: c === 'black' ? 'grey' : c,
        text: `${h.deviation}% vs attendu`
      };
    })
  };
}

function pText(p: number): string {
  return p > 0 ? `p=${String(p).replace('.', ',')}` : 'p<0,0001';
}

/**
 * One short line of evidence under the verdict: the χ² p-value and the numbers
 * that stay significant after the correction for 37 tests, or, while
 * collecting, the sample a real 1.5× bias on one number would need.
 */
export function evidenceLine(evidence: BiasEvidence | null): string {
  if (!evidence) return '';
  if (!evidence.sufficient_data) {
    return `Un biais réel de 1,5× sur un numéro demande environ ${evidence.spins_for_detection} spins pour être repéré.`;
  }
  const head = `χ² ${pText(evidence.chi_square_p_value)} · `;
  const sig = evidence.significant_numbers ?? [];
  return sig.length === 0
    ? head + 'aucun numéro significatif après correction (37 tests)'
    : head + `significatifs après correction (37 tests): ${sig.join(', ')}`;
}

export interface BiasIndicatorState {
  record: BiasIndicatorRecord | null;
  evidence: BiasEvidence | null;
}

export interface BiasIndicator {
  readonly state: BiasIndicatorState;
  subscribe(run: (s: BiasIndicatorState) => void): () => void;
  update(history: readonly number[]): Promise<void>;
}

export function createBiasIndicator(deps: { native: NativeCaller; logger: Logger }): BiasIndicator {
  const store = valueStore<BiasIndicatorState>({ record: null, evidence: null });
  let latest = 0;
  return {
    get state() {
      return store.get();
    },
    subscribe: store.subscribe,
    async update(history) {
      const ticket = ++latest;
      const spins = [...history];
      const evidence =
        spins.length === 0
          ? Promise.resolve(null)
          : deps.native('bias_evidence', { spins }).catch((e) => {
              deps.logger.warn('[BIAS] Preuves statistiques indisponibles:', e);
              return null;
            });
      const [record, ev] = await Promise.all([
        computeBias(spins, deps.native, deps.logger),
        evidence
      ]);
      if (ticket !== latest) return;
      store.set({ record, evidence: ev && typeof ev === 'object' ? ev : null });
    }
  };
}
