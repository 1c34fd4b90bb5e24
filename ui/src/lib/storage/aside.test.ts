import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../session/env';
import { COPIES_PER_KEY, freeableCopies, keepAside, listCopies, readCopyKey } from './aside';

const T0 = Date.UTC(2026, 2, 1, 9, 30);
const texts = (s: ReturnType<typeof memoryStorage>, key: string) =>
  listCopies(s, key, 'corrupt').map((c) => s.getItem(c.copyKey));

describe('copies set aside', () => {
  it('are dated, never replace an older one, keep the same text once and the newest few', () => {
    const s = memoryStorage();
    const first = keepAside(s, 'halvex_state', 'corrupt', 'A', T0);
    expect(first).toMatchObject({
      copyKey: 'halvex_state_corrupt_2026-03-01T09:30:00.000Z',
      fresh: true
    });
    // Again in the same millisecond with another text: a second key.
    expect(keepAside(s, 'halvex_state', 'corrupt', 'B', T0).copyKey).toBe(
      'halvex_state_corrupt_2026-03-01T09:30:00.000Z~2'
    );
    expect(keepAside(s, 'halvex_state', 'corrupt', 'B', T0 + 5)).toMatchObject({ fresh: false });
    for (const [i, t] of ['C', 'D'].entries())
      keepAside(s, 'halvex_state', 'corrupt', t, T0 + 10 + i);
    expect(texts(s, 'halvex_state')).toEqual(['B', 'C', 'D'].slice(-COPIES_PER_KEY));
    // Other keys and kinds keep their own.
    keepAside(s, 'sniperV4', 'corrupt', 'S', T0);
    keepAside(s, 'halvex_state', 'backup', 'K', T0);
    expect(texts(s, 'sniperV4')).toEqual(['S']);
    expect(texts(s, 'halvex_state')).toHaveLength(3);
  });

  it('are given up backups first, damaged records last (the newest of each key after all)', () => {
    const s = memoryStorage();
    keepAside(s, 'halvex_state', 'corrupt', 'old', T0);
    keepAside(s, 'halvex_state', 'corrupt', 'new', T0 + 2);
    keepAside(s, 'sniperV4', 'corrupt', 'memory', T0 + 1);
    keepAside(s, 'halvex_state', 'remote', 'other computer', T0 + 3);
    keepAside(s, 'halvex_state', 'backup', 'before', T0 + 4);
    s.setItem('halvex_state_backup', 'undated');
    s.setItem('someone_else_backup', 'not ours');
    expect(freeableCopies(s).map((k) => s.getItem(k))).toEqual([
      'undated',
      'before',
      'other computer',
      'old',
      'memory',
      'new'
    ]);
    expect(freeableCopies(s, 'remote').map((k) => s.getItem(k))).toEqual(['undated', 'before']);
  });

  it('make room by giving up lesser copies only, and say when they could not be kept', () => {
    const data = memoryStorage();
    let room = 2;
    const s = {
      ...data,
      key: data.key,
      get length() {
        return data.length;
      },
      setItem(k: string, v: string) {
        if (data.getItem(k) === null && data.length! >= room) throw new Error('QuotaExceededError');
        data.setItem(k, v);
      }
    };
    keepAside(s, 'halvex_state', 'backup', 'before', T0);
    keepAside(s, 'sniperV4', 'corrupt', 'memory', T0);
    const kept = keepAside(s, 'halvex_state', 'corrupt', 'state', T0 + 1);
    expect(kept.removed).toEqual(['halvex_state_backup_2026-03-01T09:30:00.000Z']);
    expect(texts(s, 'halvex_state')).toEqual(['state']);
    room = 2;
    const refused = keepAside(s, 'halvex_calibration', 'corrupt', 'points', T0 + 2);
    expect(refused.copyKey).toBeNull();
    expect(texts(s, 'sniperV4')).toEqual(['memory']);
  });

  it('read their key back, and take no other key for a copy', () => {
    expect(readCopyKey('ql_daily_gain_pct_corrupt_2026-03-01T09:30:00.000Z~3')).toEqual({
      copyKey: 'ql_daily_gain_pct_corrupt_2026-03-01T09:30:00.000Z~3',
      key: 'ql_daily_gain_pct',
      kind: 'corrupt',
      at: T0
    });
    expect(readCopyKey('halvex_sessions_corrupt')).toMatchObject({ key: 'halvex_sessions', at: 0 });
    for (const k of ['halvex_state', 'other_backup', 'halvex_state_part_m0_a', 'halvex_state_x'])
      expect(readCopyKey(k)).toBeNull();
  });
});
