// What the journal says about the wheel, over the window the player picks:
// "Session", "1 000 derniers" or "Tout" (the default, remembered). The bias
// verdict, its evidence line, the full analysis, the frequencies, sectors and
// distance heatmap of the "Analyse" panel all read one `journal_evidence`
// answer; the decision engine keeps reading the session's own history.
import type { KeyValueStorage } from '../session/env';
import type { JournalEvidence, JournalWindowKind } from '../records';
import type { SectorLine } from '../views/mainView';
import { SECTOR_LABELS } from '../views/mainView';
import { ORPHELINS, TIERS, VOISINS, ZERO_SECTOR } from '../wheel';
import { fromNativeBias, type BiasIndicatorState } from '../evaluation/biasIndicator';

export const EVIDENCE_WINDOW_KEY = 'halvex_evidence_window';

export type EvidenceWindow = 'session' | 'last' | 'all';

/** Spins of the "1 000 derniers" window. */
export const LAST_WINDOW_SPINS = 1000;

export const EVIDENCE_WINDOWS: readonly { key: EvidenceWindow; label: string }[] = [
  { key: 'session', label: 'Session' },
  { key: 'last', label: '1 000 derniers' },
  { key: 'all', label: 'Tout' }
];

export function readWindow(storage: KeyValueStorage): EvidenceWindow {
  try {
    const v = storage.getItem(EVIDENCE_WINDOW_KEY);
    return v === 'session' || v === 'last' || v === 'all' ? v : 'all';
  } catch {
    return 'all';
  }
}

export function writeWindow(storage: KeyValueStorage, w: EvidenceWindow): void {
  try {
    storage.setItem(EVIDENCE_WINDOW_KEY, w);
  } catch {
    // The choice then lasts until the page is closed.
  }
}

/** The arguments of `journal_evidence` for a window. */
export function evidenceArgs(
  table: string,
  w: EvidenceWindow,
  session: string
): { table: string; window: JournalWindowKind; session?: string; last?: number } {
  if (w === 'session') return { table, window: 'session', session };
  if (w === 'last') return { table, window: 'last', last: LAST_WINDOW_SPINS };
  return { table, window: 'all' };
}

const groupedInt = (n: number) => String(Math.round(n)).replace(/\B(?=(\d{3})+(?!\d))/g, '\u202f');

/** "1 234 spins": how many spins of the journal the window holds. */
export function spinsText(spins: number): string {
  return `${groupedInt(spins)} spin${spins === 1 ? '' : 's'}`;
}

/** "sur 1 234 spins · Tout": what a verdict of the window rests on. */
export function basisText(spins: number, w: EvidenceWindow): string {
  const label = EVIDENCE_WINDOWS.find((x) => x.key === w)?.label ?? 'Tout';
  return `sur ${spinsText(spins)} · ${label}`;
}

/** The bias card's verdict and evidence line from the journal's answer. */
export function biasStateOf(e: JournalEvidence): BiasIndicatorState {
  return { record: fromNativeBias(e.bias.chi_square), evidence: e.evidence };
}

/** The lines of the full analysis (both tests merged into one verdict). */
export function summaryLines(e: JournalEvidence | null): string[] {
  const text = e?.bias?.summary;
  return typeof text === 'string' && text !== '' ? text.split('\n') : [];
}

const SECTORS: Record<SectorLine['key'], readonly number[]> = {
  voisins: VOISINS,
  tier: TIERS,
  orphelins: ORPHELINS,
  zero: ZERO_SECTOR
};

const oneDecimal = (x: number) => (Math.sign(x) * Math.round(Math.abs(x) * 10)) / 10;

/** The four sectors over the window's counts: share of the spins and its gap to the sector's size. */
export function sectorLines(counts: readonly number[]): SectorLine[] {
  const total = counts.reduce((a, b) => a + b, 0);
  return SECTOR_LABELS.map(([key, label]) => {
    const pockets = SECTORS[key];
    const hits = pockets.reduce((a, n) => a + (counts[n] ?? 0), 0);
    const p = total > 0 ? (hits / total) * 100 : 0;
    const share = (pockets.length / 37) * 100;
    return {
      key,
      label,
      pct: oneDecimal(p),
      deviation: oneDecimal(p - share),
      expected: oneDecimal(share),
      hits
    };
  });
}

/**
 * The hot numbers of the window: fallen at least 3 times and more often than
 * their fair share, most often first (at most 10).
 */
export function frequentNumbers(counts: readonly number[]): number[] {
  const total = counts.reduce((a, b) => a + b, 0);
  const fair = total / 37;
  return counts
    .map((count, number) => ({ number, count }))
    .filter((x) => x.count >= 3 && x.count > fair)
    .sort((a, b) => b.count - a.count || a.number - b.number)
    .slice(0, 10)
    .map((x) => x.number);
}

/** What the bias card shows from the journal. */
export interface JournalBias {
  state: BiasIndicatorState;
  /** The full analysis, line by line. */
  summary: string[];
  /** "sur 1 234 spins · Tout". */
  basis: string;
}

/** Spins a window needs before its hot numbers and sectors are shown (as the session's statistics). */
export const MIN_STATS_SPINS = 5;

/** Everything the "Analyse" panel reads from one journal answer. */
export interface JournalAnalysis {
  bias: JournalBias;
  /** Null below `MIN_STATS_SPINS` (the session's own figures are shown then). */
  hotNumbers: number[] | null;
  sectors: SectorLine[] | null;
  heatmap: JournalEvidence['heatmap'];
  spins: number;
  /** "1 234 spins" beside the window picker. */
  count: string;
}

export function journalAnalysis(e: JournalEvidence, w: EvidenceWindow): JournalAnalysis {
  const basis = basisText(e.spins, w);
  return {
    bias: { state: biasStateOf(e), summary: summaryLines(e), basis },
    hotNumbers: e.spins >= MIN_STATS_SPINS ? frequentNumbers(e.counts) : null,
    sectors: e.spins >= MIN_STATS_SPINS ? sectorLines(e.counts) : null,
    heatmap: e.heatmap,
    spins: e.spins,
    count: spinsText(e.spins)
  };
}
