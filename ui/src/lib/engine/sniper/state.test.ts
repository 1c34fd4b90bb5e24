import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../../session/env';
import {
  advanceDealerKey,
  createSniperState,
  LEGACY_MEMORY_KEY,
  loadSniperMemory,
  MEMORY_KEY,
  saveSniperMemory
} from './state';

function logger() {
  const lines: string[] = [];
  const push = (...a: unknown[]) => void lines.push(a.map(String).join(' '));
  return { lines, log: push, warn: push, error: push };
}

function load(records: Record<string, string>) {
  const storage = memoryStorage();
  for (const [k, v] of Object.entries(records)) storage.setItem(k, v);
  const state = createSniperState();
  const log = logger();
  loadSniperMemory(state, storage, log);
  return { state, log };
}

describe('SNIPER memory', () => {
  it('saves the five learned keys and reads them back', () => {
    const s = createSniperState();
    s.modeWeights.sector = 2.1;
    s.followPatterns = { '3': { '7': 2 } };
    s.dealerProfiles = { Z0: { wins: 4, losses: 9 } };
    s.successByMode.sector = 4;
    s.totalByMode.sector = 13;
    s.sessionWins = 99; // not stored
    const storage = memoryStorage();
    saveSniperMemory(s, storage);
    expect(Object.keys(JSON.parse(storage.getItem(MEMORY_KEY)!))).toEqual([
      'modeWeights',
      'followPatterns',
      'dealerProfiles',
      'successByMode',
      'totalByMode'
    ]);
    const t = createSniperState();
    loadSniperMemory(t, storage, logger());
    expect([
      t.modeWeights,
      t.followPatterns,
      t.dealerProfiles,
      t.successByMode,
      t.totalByMode
    ]).toEqual([s.modeWeights, s.followPatterns, s.dealerProfiles, s.successByMode, s.totalByMode]);
    expect(t.sessionWins).toBe(0);
  });

  it('merges the weights key by key and lets "sniperMemory" win over "sniperV4"', () => {
    const { state, log } = load({
      [MEMORY_KEY]: JSON.stringify({
        modeWeights: { sector: 2, repeat: 0.4 },
        followPatterns: { '1': { '2': 5 } },
        totalByMode: { sector: 8 }
      }),
      [LEGACY_MEMORY_KEY]: JSON.stringify({
        modeWeights: { sector: 1.1 },
        followPatterns: { '9': { '9': 1 } },
        optimalCount: 6,
        sequences: { a: 1 }
      })
    });
    expect(state.modeWeights).toMatchObject({ sector: 1.1, repeat: 0.4, momentum: 1.2 });
    expect(state.followPatterns).toEqual({ '9': { '9': 1 } });
    expect(state.totalByMode.sector).toBe(8);
    expect(state.extra).toEqual({ optimalCount: 6, sequences: { a: 1 } });
    expect(log.lines).toEqual([
      '[SNIPER v5.2] 📂 Mémoire chargée',
      '[SNIPER v5.0] 📂 Mémoire chargée'
    ]);
  });

  it.each([
    { name: 'not JSON', v4: '{oops', legacy: 'nope', v4Read: false },
    { name: 'JSON but not an object', v4: '[1,2]', legacy: 'null', v4Read: false },
    {
      name: 'wrong shapes',
      v4: '{"modeWeights":5,"followPatterns":{"3":7},"dealerProfiles":{"Z0":"x"}}',
      legacy: '"x"',
      v4Read: true
    }
  ])('a record that does not parse is treated as absent ($name)', ({ v4, legacy, v4Read }) => {
    const { state, log } = load({ [MEMORY_KEY]: v4, [LEGACY_MEMORY_KEY]: legacy });
    const fresh = createSniperState();
    expect(state.modeWeights).toEqual(fresh.modeWeights);
    expect(state.dealerProfiles).toEqual({});
    expect(Object.keys(state.followPatterns).length).toBe(0);
    expect(log.lines.some((l) => l.startsWith('[SNIPER] Erreur chargement:'))).toBe(true);
    expect(log.lines.some((l) => l.startsWith('[SNIPER v5.2] Mémoire illisible ignorée'))).toBe(
      !v4Read
    );
  });

  it('ignores a "__proto__" key and non-numeric counts', () => {
    const { state } = load({
      [MEMORY_KEY]:
        '{"followPatterns":{"__proto__":{"1":1},"4":{"5":"x","6":2}},"modeWeights":{"sector":"2"}}'
    });
    expect(Object.getPrototypeOf(state.followPatterns)).toBe(Object.prototype);
    expect(state.followPatterns).toEqual({ '4': { '6': 2 } });
    expect(state.modeWeights.sector).toBe(1.3);
  });

  it('a failing storage neither saves nor throws', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('full');
      },
      removeItem: () => {}
    };
    const s = createSniperState();
    expect(() => saveSniperMemory(s, broken)).not.toThrow();
    const log = logger();
    expect(() => loadSniperMemory(s, broken, log)).not.toThrow();
    expect(log.lines.at(-1)).toBe('[SNIPER] Erreur chargement: Error: denied');
  });
});

describe('dealer profiles', () => {
  it('a new key per dealer epoch; quality unknown until the new profile holds 5 outcomes', () => {
    const s = createSniperState();
    expect(s.currentDealerKey).toBe('Z0');
    s.dealerQuality = 'bad';
    s.dealerWinRate = 10;
    advanceDealerKey(s);
    expect([s.currentDealerKey, s.dealerQuality, s.dealerWinRate]).toEqual(['Z1', 'unknown', 0]);
  });
});
