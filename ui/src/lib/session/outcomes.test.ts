import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { method, testEnv, useFakeClock, type TestEnv } from '$test/sessionEnv';
import { createLiveSession, type LiveSession } from '../live';
import { outcomeStreak, spinOutcomeOf, type SpinOutcome } from './outcomes';

let env: TestEnv;
beforeEach(() => {
  useFakeClock();
  env = testEnv();
});
afterEach(() => vi.useRealTimers());

/** A page over `env`: the stored state loaded, the automatic SNIPER off. */
function page(): LiveSession {
  const live = createLiveSession(env, {
    fields: {
      methods: [
        method('SNIPER', 'sniperAI', [], false),
        method('Tiers', 'fixed13', [5, 8, 10], false),
        method('Voisins', 'fixed13', [24, 16, 33], false)
      ],
      playZero: false,
      playRepetition: false
    }
  });
  live.persistence.mount();
  live.update((s) => void (s.autoSniper = false));
  return live;
}

function setEnabled(live: LiveSession, name: string, on: boolean) {
  live.update((s) => {
    s.methods.find((m) => m.name === name)!.enabled = on;
    s.methodsRevision += 1;
  });
}

const exportLines = (live: LiveSession) => live.persistence.exportHistoryCsv().text.split('\n');

describe('spin records: what each spin did, as it was booked', () => {
  // Spin 1 with nothing on the table; 8 won and 24 lost on "Tiers"; then the player
  // switches to "Voisins" (which holds 24, not 8) and pauses: 33 is only observed.
  function played(): LiveSession {
    const live = page();
    live.onNumber(3);
    setEnabled(live, 'Tiers', true);
    live.onNumber(8);
    live.onNumber(24);
    setEnabled(live, 'Tiers', false);
    setEnabled(live, 'Voisins', true);
    live.staking.togglePause();
    live.onNumber(33);
    return live;
  }

  const expected = [
    'Spin,Numéro,Couleur,Méthodes Actives,Résultat',
    '4,33,Noir,Voisins,OBSERVÉ',
    '3,24,Noir,Tiers,PERDU',
    '2,8,Noir,Tiers,GAGNÉ',
    '1,3,Rouge,,SANS MISE'
  ];

  it('the export reads each spin from its record, not from the methods of now', () => {
    const live = played();
    expect(exportLines(live)).toEqual(expected);
    const [won, lost] = [live.state.spinOutcomes[2], live.state.spinOutcomes[1]];
    expect(won).toMatchObject({ tour: 2, spin: 8, covered: [5, 8, 10], result: 'won' });
    expect(won.stake).toBeGreaterThan(0);
    expect(lost).toMatchObject({ tour: 3, spin: 24, result: 'lost', net: -lost.stake });
  });

  it('the records survive a restart; a stored state without them still loads', () => {
    played();
    const restarted = page();
    expect(restarted.state.history).toEqual([33, 24, 8, 3]);
    expect(exportLines(restarted)).toEqual(expected);

    // Stored again as one record under the one key, as older versions kept it.
    const record = restarted.persistence.readLocalRecord()!;
    delete record.spinOutcomes;
    env.storage.setItem('halvex_state', JSON.stringify(record));
    const old = page();
    expect(old.state.history).toEqual([33, 24, 8, 3]);
    expect(exportLines(old)[1]).toBe('4,33,Noir,,');
  });

  it('an undone spin takes its record with it; the spin entered in its place has its own', () => {
    const live = played();
    live.undoLastSpin();
    live.staking.togglePause();
    live.onNumber(16);
    expect(exportLines(live).slice(1, 3)).toEqual([
      '4,16,Rouge,Voisins,GAGNÉ',
      '3,24,Noir,Tiers,PERDU'
    ]);
  });

  it('spins imported behind the session have no record; a new session forgets the records', () => {
    const live = played();
    live.persistence.importCsv('1\n2');
    expect(exportLines(live).slice(-3)).toEqual([
      '3,3,Rouge,,SANS MISE',
      '2,2,Noir,,',
      '1,1,Rouge,,'
    ]);
    live.startNewSession({
      capitalOrigin: 300,
      stopGain: 10,
      stopLoss: -100,
      chipIndex: 0,
      keepHistory: false
    });
    expect(live.state.spinOutcomes).toEqual([]);
  });
});

describe('widget streak from the records', () => {
  const rec = (tour: number, spin: number, result: SpinOutcome['result']): SpinOutcome => ({
    tour,
    spin,
    methods: [],
    covered: [],
    stake: result === 'won' || result === 'lost' ? 1 : 0,
    net: 0,
    result
  });
  // History newest first: spin i entered at tour 6 − i.
  const history = [1, 2, 3, 4, 5, 6];
  const at = (results: SpinOutcome['result'][]) => results.map((r, i) => rec(6 - i, history[i], r));

  it.each([
    { results: at(['won', 'won', 'lost']), streak: { kind: 'win', count: 2 } },
    {
      results: at(['lost', 'none', 'observed', 'lost', 'won']),
      streak: { kind: 'loss', count: 2 }
    },
    { results: at(['none']), streak: { kind: null, count: 0 } },
    // Records that name another number than the history (a stale or foreign record) are not read.
    { results: [rec(6, 9, 'won'), rec(5, 2, 'won')], streak: { kind: null, count: 0 } },
    { results: [], streak: { kind: null, count: 0 } }
  ])('$results.length records → $streak.kind $streak.count', ({ results, streak }) => {
    expect(outcomeStreak({ history, tour: 6, spinOutcomes: results })).toEqual(streak);
  });

  it('a lost spin followed by a win on a method switched on later is still a loss', () => {
    // The old streak read the last enabled method's numbers now: both spins counted as hits.
    const live = page();
    setEnabled(live, 'Tiers', true);
    live.onNumber(24);
    setEnabled(live, 'Voisins', true);
    live.onNumber(16);
    expect(outcomeStreak(live.state)).toEqual({ kind: 'win', count: 1 });
    expect(live.state.spinOutcomes[1].result).toBe('lost');
  });
});

describe('spinOutcomeOf', () => {
  it('covers the union of the bets, sorted; an observed spin stakes nothing', () => {
    const bets = [
      { name: 'A', full: [9, 1] },
      { name: 'B', full: [1, 4] }
    ];
    const base = { tour: 3, spin: 4, bets, stake: 0.6, net: 3, won: true };
    expect(spinOutcomeOf({ ...base, live: true })).toEqual({
      tour: 3,
      spin: 4,
      methods: ['A', 'B'],
      covered: [1, 4, 9],
      stake: 0.6,
      net: 3,
      result: 'won'
    });
    expect(spinOutcomeOf({ ...base, live: false })).toMatchObject({
      stake: 0,
      net: 0,
      result: 'observed'
    });
  });
});
