// The spin records of a stored state, read field by field: a record that
// cannot be one is dropped and reported, the others are kept.
import type { SpinOutcome } from '../session/types';
import { UNLIMITED_HISTORY_SIZE } from '../session/state';
import { isSpinNumber } from '../wheel';
import { isAbsent, isRecord } from './values';
import { isFiniteNumber } from '$lib/guards';

const RESULTS: readonly SpinOutcome['result'][] = ['won', 'lost', 'observed', 'none'];
/** Names kept per record, and their length (a remote method name can be anything). */
const METHODS_MAX = 64;
const NAME_MAX = 200;

function readOne(e: unknown): SpinOutcome | null {
  if (!isRecord(e)) return null;
  const { tour, spin, methods, covered, stake, net, result } = e;
  if (!Number.isSafeInteger(tour) || (tour as number) < 1 || !isSpinNumber(spin)) return null;
  if (!Array.isArray(methods) || !Array.isArray(covered)) return null;
  if (!isFiniteNumber(stake) || stake < 0 || !isFiniteNumber(net)) return null;
  if (!RESULTS.includes(result as SpinOutcome['result'])) return null;
  return {
    tour: tour as number,
    spin,
    methods: methods
      .slice(0, METHODS_MAX)
      .filter((m): m is string => typeof m === 'string')
      .map((m) => m.slice(0, NAME_MAX)),
    covered: [...new Set(covered.filter(isSpinNumber))].sort((a, b) => a - b),
    stake,
    net,
    result: result as SpinOutcome['result']
  };
}

/**
 * `spinOutcomes` of a stored record, newest first (a record written before
 * spins were recorded has none: an empty list). Unusable entries are left out
 * and named in `problems`.
 */
export function readSpinOutcomes(v: unknown, problems: string[]): SpinOutcome[] {
  if (isAbsent(v)) return [];
  if (!Array.isArray(v)) {
    problems.push('spinOutcomes');
    return [];
  }
  const out: SpinOutcome[] = [];
  let bad = 0;
  for (let i = 0; i < v.length && out.length < UNLIMITED_HISTORY_SIZE; i++) {
    const o = readOne(v[i]);
    if (o) out.push(o);
    else if (bad++ < 5) problems.push(`spinOutcomes[${i}]`);
  }
  return out;
}
