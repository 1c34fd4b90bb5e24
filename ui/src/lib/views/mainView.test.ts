import { describe, expect, it } from 'vitest';
import {
  chipsPerNumberOf,
  formatPercent,
  martingaleTone,
  netProfitOf,
  screenView,
  stakePerSpinOf
} from './mainView';
import { appSessionForTest } from '$test/appSession';

const method = (over: Record<string, unknown>) => ({
  name: 'M',
  kind: 'fixed13',
  fixedNumbers: [],
  enabled: true,
  hits: 0,
  misses: 0,
  stakeSpent: 0,
  followTarget: null,
  currentGap: 0,
  maxGap: 0,
  lastHitTour: 0,
  ...over
});

const base = {
  methods: [] as ReturnType<typeof method>[],
  totalReturn: 0,
  trackedNumbers: [] as { n: number; chips: number; tour: number }[],
  playZero: false,
  playRepetition: false,
  lastSpun: null as number | null,
  martingaleLevel: 1,
  chipValue: 0.1,
  paused: false
};

describe('screen figures', () => {
  it('net profit is formed in cents, without float drift', () => {
    const s = {
      ...base,
      totalReturn: 0.3,
      methods: [method({ stakeSpent: 0.1 }), method({ stakeSpent: 0.2 })]
    };
    expect(netProfitOf(s)).toBe(0);
    expect(netProfitOf({ ...base, totalReturn: 3.6, methods: [method({ stakeSpent: 1.3 })] })).toBe(
      2.3
    );
  });

  it('stake and chips follow the enabled methods, the level and the tracked numbers', () => {
    const s = {
      ...base,
      martingaleLevel: 2,
      playZero: true,
      methods: [
        method({ fixedNumbers: [1, 2, 3] }),
        method({ fixedNumbers: [3, 4], enabled: false }),
        method({ kind: 'suiveusePro' })
      ],
      trackedNumbers: [
        { n: 3, chips: 2, tour: 0 },
        { n: 9, chips: 1, tour: 0 }
      ]
    };
    const chips = chipsPerNumberOf(s);
    expect({ 0: chips[0], 1: chips[1], 3: chips[3], 4: chips[4], 9: chips[9] }).toEqual({
      0: 2,
      1: 2,
      3: 4,
      4: 0,
      9: 1
    });
    // (1, 2, 3, 0) × 0.10 × 2 + (2 + 1) chips × 0.10
    expect(stakePerSpinOf(s)).toBe(1.1);
    expect(stakePerSpinOf({ ...s, paused: true })).toBe(0);
  });

  it.each([
    [1, 'normal'],
    [2, 'normal'],
    [3, 'warning'],
    [4, 'danger'],
    [9, 'danger']
  ] as const)('martingale x%i is %s', (level, tone) => expect(martingaleTone(level)).toBe(tone));

  it.each([
    [0, false, '0,0'],
    [46, false, '46,0'],
    [0.1, true, '+0,1'],
    [-45.9, true, '-45,9'],
    [-0.04, true, '+0,0'],
    [0, true, '+0,0']
  ])('percent %f (signed %s) → %s', (x, signed, text) =>
    expect(formatPercent(x, signed)).toBe(text)
  );
});

describe('screenView', () => {
  it('shows the chip without ",00", the limit and the sector lines in order', () => {
    const session = appSessionForTest();
    session.update((s) => {
      s.chipIndex = 3;
      s.limitHistory = false;
    });
    const v = screenView(session.state);
    expect(v.chipLabel).toBe('1');
    expect(v.limitLabel).toBe('∞');
    expect(v.balance).toBe('300,00 €');
    expect(v.netProfitText).toBe('+0,00 €');
    expect(v.sectors.map((l) => l.label)).toEqual(['VOISINS', 'TIERS', 'ORPHELINS', 'ZÉRO']);
  });
});
