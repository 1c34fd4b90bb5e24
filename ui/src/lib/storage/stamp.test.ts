import { describe, expect, it } from 'vitest';
import {
  CLOCK_ALLOWANCE_MS,
  nextSavedAt,
  remoteIsNewer,
  remoteIsOlder,
  stampedInFuture
} from './stamp';

const NOW = Date.UTC(2026, 0, 10, 12, 0);
const at = (savedAt: number, revision = 1) => ({ savedAt, revision, sessionId: 's1' });

describe('which copy is newer', () => {
  it.each([
    ['the same save', at(NOW - 500, 3), at(NOW - 500, 3), false, false],
    ['the same time, a higher revision', at(NOW - 500, 4), at(NOW - 500, 3), true, false],
    ['a later save', at(NOW - 400), at(NOW - 500, 9), true, false],
    ['an earlier save', at(NOW - 600, 9), at(NOW - 500), false, true],
    ['no stamp against a stamped copy', {}, at(NOW - 500), false, true],
    ['a stamp against an unstamped copy', at(NOW - 500), {}, true, false],
    ['a save within the clock allowance', at(NOW + CLOCK_ALLOWANCE_MS), at(NOW), true, false],
    ['a save beyond the clock allowance', at(NOW + CLOCK_ALLOWANCE_MS + 1), at(NOW), false, false],
    ['a save at the end of time', at(8.64e15), at(NOW - 86_400_000), false, false],
    // A local copy stamped in the future (an older version adopted one) counts as saved now + allowance.
    ['anything against a local copy from the future', at(NOW), at(8.64e15 + 1), false, true]
  ])('%s', (_, remote, local, newer, older) => {
    expect(remoteIsNewer(remote, local, NOW)).toBe(newer);
    expect(remoteIsOlder(remote, local, NOW)).toBe(older);
  });

  it('a copy whose session starts in the future is from the future too', () => {
    expect(stampedInFuture({ savedAt: NOW, sessionStart: NOW + 3_600_000 }, NOW)).toBe(true);
    expect(stampedInFuture({ savedAt: NOW, sessionStart: NOW - 1 }, NOW)).toBe(false);
    expect(stampedInFuture({ savedAt: 'demain' }, NOW)).toBe(false);
    expect(remoteIsNewer({ ...at(NOW), sessionStart: 9e15 }, null, NOW)).toBe(false);
  });
});

describe('the time of the next save', () => {
  it.each([
    ['after an older save: now', NOW - 10_000, NOW],
    ['after a save in this millisecond: one later', NOW, NOW + 1],
    ['after one within the allowance: one later', NOW + 60_000, NOW + 60_001],
    ['never beyond the allowance', NOW + CLOCK_ALLOWANCE_MS, NOW + CLOCK_ALLOWANCE_MS],
    ['after a save from the future: the end of the range', 8.64e15, NOW + CLOCK_ALLOWANCE_MS]
  ])('%s', (_, previous, next) => {
    expect(nextSavedAt(previous, NOW)).toBe(next);
  });
});
