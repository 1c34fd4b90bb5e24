import { describe, expect, it } from 'vitest';
import { appSessionForTest } from '$test/appSession';
import { typedNative } from '$lib/session/env';
import { UNLIMITED_HISTORY_SIZE } from '$lib/session/state';
import { historyRoom, tableHistory, takeTableHistory } from './playTable';

describe('"Jouer cette table"', () => {
  it('fills the history from the table, newest first, within its limit; the rest carries on', async () => {
    const session = appSessionForTest();
    session.update((s) => {
      s.history = [1, 2, 3];
      s.tour = 3;
      s.capitalCurrent = 140;
      s.limitHistory = true;
      s.maxHistorySize = 4;
    });
    const asked: unknown[] = [];
    const native = typedNative(async (_cmd, args) => {
      asked.push(args);
      return {
        spins: [
          { id: 9, number: 17, withdrawn: false },
          { id: 8, number: 5, withdrawn: true },
          { id: 7, number: 0, withdrawn: false },
          { id: 6, number: 40, withdrawn: false }
        ]
      };
    });
    expect(historyRoom({ limitHistory: false, maxHistorySize: 4 })).toBe(UNLIMITED_HISTORY_SIZE);
    const history = await tableHistory(native, 'Salon 2', session.state);
    expect(asked).toEqual([{ table: 'Salon 2', newest: 4 }]);
    expect(history).toEqual([17, 0]);
    takeTableHistory(session, history);
    expect(session.state.history).toEqual([17, 0]);
    expect(session.state.lastSpun).toBe(17);
    expect([session.state.tour, session.state.capitalCurrent]).toEqual([3, 140]);
  });
});
