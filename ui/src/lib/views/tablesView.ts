// The "Tables" screen: one line per table of the lobby, strongest evidence
// first, from a `rank_tables` ranking and what the journal keeps of each table.
import type { LobbyRanking, TableRanking } from '$lib/records';

/** What the screen knows of one table besides its ranking. */
export interface TableFacts {
  name: string;
  /** Newest first. */
  lastNumbers: number[];
  /** Count of each number 0..36 in the window of evidence. */
  counts: number[];
}

export interface TableLine {
  name: string;
  spins: number;
  lastNumbers: number[];
  verdict: string;
  flagged: boolean;
  /** "Encore 1 234 spins pour repérer un numéro sorti 2 fois plus" or the word that it is reached. */
  needed: string;
  /** Each number's deviation from a fair wheel in standard deviations, 0..36, for the small picture. */
  deviations: number[];
}

export interface TablesScreen {
  lines: TableLine[];
  /** The lobby's line of the native ranking. */
  summary: string;
}

/** "0,003", "1,9": a figure with a decimal comma. */
function decimal(value: number, digits: number): string {
  return value.toFixed(digits).replace('.', ',');
}

/** "1 234": thousands apart with a narrow no-break space, as French writes them. */
export function wholeNumber(value: number): string {
  return Math.round(value)
    .toString()
    .replace(/\B(?=(\d{3})+(?!\d))/g, '\u202f');
}

function adjustedText(p: number): string {
  return p < 0.0005 ? 'p ajusté < 0,001' : `p ajusté ${decimal(p, 3)}`;
}

/** The plain-French verdict of one table's line. */
export function tableVerdict(t: TableRanking, lobby: LobbyRanking): string {
  if (t.spins < 100) return `Pas encore testée : ${t.spins}/100 spins`;
  if (!t.flagged) {
    const tables = lobby.tables.length;
    return `Rien d'anormal après correction pour ${tables} ${tables === 1 ? 'table' : 'tables'} et ${lobby.tests} tests`;
  }
  const n = t.strongest_number ?? 0;
  const ratio = decimal(t.strongest_ratio, 1);
  const how =
    t.strongest_ratio >= 1 ? `${ratio} fois plus que prévu` : `${ratio} fois ce qui est prévu`;
  return `${n} sort ${how} — ${adjustedText(t.adjusted_p_value)}`;
}

/** Each number's (count − E) / sd for a fair wheel; zeros without spins. */
export function deviations(counts: readonly number[]): number[] {
  const total = counts.reduce((a, b) => a + b, 0);
  if (total === 0) return Array.from({ length: 37 }, () => 0);
  const p = 1 / 37;
  const expected = total * p;
  const sd = Math.sqrt(total * p * (1 - p));
  return Array.from({ length: 37 }, (_, n) => ((counts[n] ?? 0) - expected) / sd);
}

function neededText(t: TableRanking): string {
  if (t.spins_for_detection === 0)
    return 'Assez de spins pour repérer un numéro sorti 2 fois plus souvent';
  return `Encore ${wholeNumber(t.spins_for_detection)} spins pour repérer un numéro sorti 2 fois plus souvent`;
}

/** The screen's lines in the ranking's order (strongest evidence first). */
export function tablesScreen(lobby: LobbyRanking, facts: readonly TableFacts[]): TablesScreen {
  const byName = new Map(facts.map((f) => [f.name, f]));
  const lines = lobby.tables.map((t): TableLine => {
    const f = byName.get(t.name);
    return {
      name: t.name,
      spins: t.spins,
      lastNumbers: f ? f.lastNumbers.slice(0, 12) : [],
      verdict: tableVerdict(t, lobby),
      flagged: t.flagged,
      needed: neededText(t),
      deviations: deviations(f?.counts ?? [])
    };
  });
  return { lines, summary: lobby.message };
}
