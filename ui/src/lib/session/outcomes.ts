// What each spin did, recorded when it is booked: the methods on the table,
// the numbers they covered, the stake and the result. The export and the
// widget's streak read these records instead of recomputing a spin from the
// methods as they are now.
import type { SessionFields, SpinOutcome } from './types';
import { UNLIMITED_HISTORY_SIZE } from './state';

export type { SpinOutcome };

/** What the record of one spin is made from (the booking stage's results). */
export interface OutcomeInputs {
  tour: number;
  spin: number;
  /** The methods of the pre-spin snapshot with their full number sets. */
  bets: readonly { name: string; full: readonly number[] }[];
  /** The spin was booked (false: observed while paused). */
  live: boolean;
  stake: number;
  net: number;
  won: boolean;
}

export function spinOutcomeOf(o: OutcomeInputs): SpinOutcome {
  const covered = new Set<number>();
  for (const b of o.bets) for (const n of b.full) covered.add(n);
  const result: SpinOutcome['result'] = !o.live
    ? 'observed'
    : o.won
      ? 'won'
      : o.stake > 0
        ? 'lost'
        : 'none';
  return {
    tour: o.tour,
    spin: o.spin,
    methods: o.bets.map((b) => b.name),
    covered: [...covered].sort((a, b) => a - b),
    stake: o.live ? o.stake : 0,
    net: o.live ? o.net : 0,
    result
  };
}

type OutcomeState = Pick<SessionFields, 'history' | 'tour' | 'spinOutcomes'>;

/**
 * The record of the spin at history index `i`, or null when there is none:
 * the spin at index i is the one entered at tour `tour − i` (spins imported
 * behind the session's own have no tour and no record), and the record must
 * name the same number.
 */
export function outcomeLookup(s: OutcomeState): (i: number) => SpinOutcome | null {
  const byTour = new Map<number, SpinOutcome>();
  for (const o of s.spinOutcomes) if (!byTour.has(o.tour)) byTour.set(o.tour, o);
  return (i) => {
    const o = byTour.get(s.tour - i);
    return o !== undefined && o.spin === s.history[i] ? o : null;
  };
}

/**
 * The records that still describe a spin of the history, newest first, at
 * most `limit` of them (a withdrawn spin's record and those of spins the
 * history dropped go).
 */
export function currentOutcomes(s: OutcomeState, limit = UNLIMITED_HISTORY_SIZE): SpinOutcome[] {
  const n = Math.min(s.history.length, limit);
  const out: SpinOutcome[] = [];
  let last = Infinity;
  for (const o of s.spinOutcomes) {
    const i = s.tour - o.tour;
    // Newest first, one record per tour.
    if (i < 0 || i >= n || o.tour >= last || o.spin !== s.history[i]) continue;
    out.push(o);
    last = o.tour;
  }
  return out;
}

/** Adds the record of the spin just entered (its tour is the session's `tour`). */
export function recordOutcome(s: OutcomeState, outcome: SpinOutcome): void {
  const kept = currentOutcomes(s).filter((o) => o.tour < outcome.tour);
  s.spinOutcomes = [outcome, ...kept];
}

export interface OutcomeStreak {
  kind: 'win' | 'loss' | null;
  count: number;
}

/**
 * The run of won (or else lost) spins at the newest end of the history, as
 * they were booked. Spins without a stake (no method, paused) neither extend
 * nor break it; a spin without a record ends it.
 */
export function outcomeStreak(s: OutcomeState): OutcomeStreak {
  const at = outcomeLookup(s);
  let kind: 'win' | 'loss' | null = null;
  let count = 0;
  for (let i = 0; i < s.history.length; i++) {
    const o = at(i);
    if (!o) break;
    if (o.result !== 'won' && o.result !== 'lost') continue;
    const k = o.result === 'won' ? 'win' : 'loss';
    if (kind === null) kind = k;
    else if (k !== kind) break;
    count++;
  }
  return { kind, count };
}
