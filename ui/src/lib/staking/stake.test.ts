import { describe, expect, it } from 'vitest';
import { method } from '$test/sessionEnv';
import type { MethodRecord } from '../session/types';
import { methodNumbers } from '../session/methods';
import { bookSpin } from './money';
import {
  advanceStakeLevel,
  aggressiveLevel,
  chipsPerNumber,
  defensiveCheck,
  limitPlacedMultiplier,
  preBetDefensiveReset,
  resetStakeLevel,
  stakePerSpin,
  suggestRecoveryMultiplier,
  type MonitorReadings
} from './stake';

function lines() {
  const out: string[] = [];
  const push = (...a: unknown[]) => void out.push(a.map(String).join(' '));
  return { out, logger: { log: push, error: push } };
}

function levelState(over: Record<string, unknown> = {}) {
  return {
    methods: [] as MethodRecord[],
    trackedNumbers: [],
    playZero: false,
    playRepetition: false,
    lastSpun: null as number | null,
    martingaleLevel: 1,
    martingaleType: 'classic',
    martingaleLossSum: 0,
    martingaleMax: 4,
    chipValue: 1,
    ...over
  };
}

const pick = (n: number) => Array.from({ length: n }, (_, i) => i + 1);
const LOSS = { stake: 5, payout: 0, won: false };
const WIN = { stake: 5, payout: 36, won: true };
const CALM: MonitorReadings = { logLR: 0.5, lowerBound: 0.3, confidence: 60 };

describe('classic martingale', () => {
  it('climbs 2, 3, 4, 4 on a 5-number pick with the default maximum, then a win resets to 1', () => {
    const s = levelState();
    const levels: number[] = [];
    for (let i = 0; i < 4; i++) {
      advanceStakeLevel(s, LOSS, { nextPick: pick(5), readMonitors: () => CALM });
      levels.push(s.martingaleLevel);
    }
    expect(levels).toEqual([2, 3, 4, 4]);
    expect(s.martingaleLossSum).toBe(20);
    advanceStakeLevel(s, WIN, { nextPick: pick(5) });
    expect([s.martingaleLevel, s.martingaleLossSum]).toEqual([1, 0]);
  });

  it.each([
    { size: 13, cap: 2 },
    { size: 18, cap: 2 },
    { size: 10, cap: 3 },
    { size: 12, cap: 3 },
    { size: 9, cap: 4 }
  ])('a pick of $size numbers never takes the level above $cap', ({ size, cap }) => {
    const s = levelState();
    let highest = 0;
    for (let i = 0; i < 8; i++) {
      advanceStakeLevel(s, LOSS, { nextPick: pick(size) });
      highest = Math.max(highest, s.martingaleLevel);
    }
    expect(highest).toBe(cap);
  });

  it('without a pick, caps by the stored numbers of the enabled methods (duplicates once)', () => {
    const s = levelState({
      methods: [
        method('A', 'fixed13', [1, 2, 3, 4, 5, 5, 5]),
        method('B', 'fixed13', [6, 7, 8, 9, 10]),
        method('Off', 'fixed13', pick(20), false)
      ]
    });
    const { out, logger } = lines();
    for (let i = 0; i < 4; i++) advanceStakeLevel(s, LOSS, { nextPick: [], logger });
    expect(s.martingaleLevel).toBe(3); // 5 + 5 = 10 numbers
    expect(out.at(-1)).toBe('[MARTINGALE CLASSIC] ❌ Perte | Niveau: x3 (cap x3 pour 10 nums)');
  });

  it('never goes above a martingale maximum that is below the size cap', () => {
    const s = levelState({ martingaleMax: 2 });
    const { out, logger } = lines();
    for (let i = 0; i < 4; i++) advanceStakeLevel(s, LOSS, { nextPick: pick(11), logger });
    expect(s.martingaleLevel).toBe(2);
    expect(out.at(-1)).toBe('[MARTINGALE CLASSIC] ❌ Perte | Niveau: x2');
  });

  it('a win whose payout does not exceed the stake counts as a loss', () => {
    const s = levelState();
    advanceStakeLevel(s, { stake: 7.2, payout: 3.6, won: true }, { nextPick: pick(5) });
    expect([s.martingaleLevel, s.martingaleLossSum]).toEqual([2, 7.2]);
    advanceStakeLevel(s, { stake: 3.6, payout: 3.6, won: true }, { nextPick: pick(5) });
    expect([s.martingaleLevel, s.martingaleLossSum]).toEqual([3, 10.8]);
  });

  it('a spin that staked nothing changes nothing', () => {
    const s = levelState({ martingaleLevel: 3, martingaleLossSum: 4 });
    advanceStakeLevel(s, { stake: 0, payout: 0, won: false }, { nextPick: pick(5) });
    expect([s.martingaleLevel, s.martingaleLossSum]).toEqual([3, 4]);
  });

  it('an unknown type acts as classic', () => {
    const s = levelState({ martingaleType: 'fibonacci' });
    advanceStakeLevel(s, LOSS, { nextPick: pick(5) });
    expect(s.martingaleLevel).toBe(2);
  });
});

describe('defensive check', () => {
  // pick of 5: r = 0.1351, 0.8 r = 0.1081
  it.each([
    { logLR: -0.1, lowerBound: 0.1, confidence: 80, signal: 'STRONG RANDOM' },
    { logLR: -0.1, lowerBound: 0.12, confidence: 24, signal: 'LOW CONF' },
    { logLR: -0.1, lowerBound: 0.12, confidence: 25, signal: null },
    { logLR: -0.1, lowerBound: 0.14, confidence: 10, signal: null },
    { logLR: 0, lowerBound: 0.01, confidence: 0, signal: null }
  ])('logLR $logLR, LB $lowerBound, conf $confidence → $signal', (m) => {
    expect(defensiveCheck(5, m)).toBe(m.signal);
  });

  it('resets the classic level and the loss sum when it fires', () => {
    const s = levelState({ martingaleLevel: 3, martingaleLossSum: 15 });
    const { out, logger } = lines();
    advanceStakeLevel(s, LOSS, {
      nextPick: [],
      readMonitors: () => ({ logLR: -1, lowerBound: 0.05, confidence: 50 }),
      logger
    });
    expect([s.martingaleLevel, s.martingaleLossSum]).toEqual([1, 0]);
    expect(out[0]).toMatch(/^\[MARTINGALE DEFENSIVE\] ⚠️ STRONG RANDOM → x1 \(logLR=-1\.00/);
  });

  it('a failing monitor read is logged and the normal step runs', () => {
    const s = levelState({ martingaleLevel: 2 });
    const { out, logger } = lines();
    advanceStakeLevel(s, LOSS, {
      nextPick: pick(5),
      readMonitors: () => {
        throw new Error('no posterior');
      },
      logger
    });
    expect(s.martingaleLevel).toBe(3);
    expect(out[0]).toBe('[MARTINGALE DEFENSIVE] Error: Error: no posterior');
  });

  it.each([
    { observations: 19, decision: 'undecided', fires: false },
    { observations: 20, decision: 'edge', fires: false },
    { observations: 20, decision: 'undecided', fires: true }
  ] as const)(
    'pre-bet reset with $observations observations and $decision → $fires',
    ({ observations, decision, fires }) => {
      const s = { martingaleLevel: 4, martingaleLossSum: 30 };
      const { out, logger } = lines();
      const read = () => ({ observations, decision, logLR: -0.5, lowerBound: 0.1, confidence: 40 });
      expect(preBetDefensiveReset(s, pick(5), read, logger)).toBe(fires ? 'STRONG RANDOM' : null);
      expect(s).toEqual(
        fires
          ? { martingaleLevel: 1, martingaleLossSum: 0 }
          : { martingaleLevel: 4, martingaleLossSum: 30 }
      );
      if (fires)
        expect(out[0]).toMatch(/^\[DEFENSIVE v12\.2\] ⚠️ STRONG RANDOM .*→ martingale RESET x1$/);
    }
  );

  it('an empty pick counts as 7 numbers before the bet; a read error changes nothing', () => {
    // LB 0.16: between 0.8 × 7/37 and 7/37 (LOW CONF with conf 20), above 5/37
    const s = { martingaleLevel: 4, martingaleLossSum: 30 };
    const read = () => ({
      observations: 30,
      decision: 'undecided' as const,
      logLR: -0.2,
      lowerBound: 0.16,
      confidence: 20
    });
    expect(preBetDefensiveReset({ ...s }, [1, 2, 3, 4, 5], read)).toBe(null);
    expect(preBetDefensiveReset(s, [], read)).toBe('LOW CONF');
    const t = { martingaleLevel: 4, martingaleLossSum: 30 };
    const { out, logger } = lines();
    expect(
      preBetDefensiveReset(
        t,
        [],
        () => {
          throw new Error('x');
        },
        logger
      )
    ).toBe(null);
    expect(t.martingaleLevel).toBe(4);
    expect(out[0]).toBe('[DEFENSIVE] Error: Error: x');
  });
});

describe('aggressive martingale', () => {
  it.each([
    { lossSum: 8, k: 8, level: 3 }, // k' 7, unit 29: ceil(9.6 / 29) = 1 → first ladder value
    { lossSum: 120, k: 8, level: 6 }, // ceil(144 / 29) = 5 → 6
    { lossSum: 1, k: 31, level: 50 }, // k' = 30
    { lossSum: 1, k: 37, level: 50 },
    { lossSum: 1500, k: 8, level: 63 }, // need above 50 is taken as it is
    { lossSum: 0.5, k: 0, level: 3 } // k' at least 1
  ])('loss sum $lossSum, coverage sum $k → x$level', ({ lossSum, k, level }) => {
    expect(aggressiveLevel(lossSum, k, 1)).toBe(level);
  });

  it('reads the coverage of every enabled method for the next spin, zero and repetition included', () => {
    const s = levelState({
      martingaleType: 'aggressive',
      playZero: true,
      playRepetition: true,
      lastSpun: 36,
      martingaleLossSum: 112,
      martingaleMax: 2, // not a limit for the aggressive mode
      // 3 + 0 + 36 = 5 and 3 + 0 = 4 (its 0 counted again): k = 9 → k' 8, unit 28
      methods: [method('A', 'fixed13', [1, 2, 3]), method('B', 'fixed13', [4, 0, 5])]
    });
    const { out, logger } = lines();
    advanceStakeLevel(s, { stake: 8, payout: 0, won: false }, { nextPick: null, logger });
    // ceil(120 × 1.2 / 28) = 6
    expect(s.martingaleLevel).toBe(6);
    expect(out[0]).toBe('[MARTINGALE ULTRA] ❌ Perte -8.00€ | Total pertes: 120.00€ | Niveau: x6');
    advanceStakeLevel(s, WIN, { nextPick: null, logger });
    expect(out[1]).toBe('[MARTINGALE AGGRESSIVE] ✅ Gain! +31.00€ | Reset à x1');
  });
});

describe('stake figures', () => {
  it('"Annuler" sets the level to 1 and leaves the loss sum', () => {
    const s = { martingaleLevel: 4, martingaleLossSum: 9 };
    resetStakeLevel(s);
    expect(s).toEqual({ martingaleLevel: 1, martingaleLossSum: 9 });
  });

  it('stakePerSpin is what bookSpin books for the same bets', () => {
    let seed = 7;
    const rnd = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
    const chips = [0.1, 0.2, 0.5, 1, 2, 5, 25, 100];
    for (let round = 0; round < 200; round++) {
      const methods = Array.from({ length: 1 + Math.floor(rnd() * 4) }, (_, i) =>
        i === 0 && rnd() < 0.3
          ? method('Suiveuse Pro', 'suiveusePro', [], true)
          : method(`M${i}`, 'fixed13', pick(Math.floor(rnd() * 20)), rnd() < 0.8)
      );
      const s = {
        methods,
        trackedNumbers: [5, 17, 30].map((n) => ({ n, chips: 1 + Math.floor(rnd() * 5), tour: 0 })),
        playZero: rnd() < 0.5,
        playRepetition: rnd() < 0.5,
        lastSpun: 33,
        martingaleLevel: 1 + Math.floor(rnd() * 6),
        paused: false,
        chipValue: chips[Math.floor(rnd() * 8)]
      };
      const snapshot = methods
        .filter((m) => m.enabled)
        .map((m) => ({ method: m, full: methodNumbers(m, s), base: [] }));
      const booked = bookSpin(
        { ...s, totalReturn: 0, bonusMultiplier: 1 },
        36,
        snapshot,
        s.martingaleLevel,
        {
          chipValue: s.chipValue,
          payout: 36,
          previousSpin: null
        }
      );
      expect(stakePerSpin(s)).toBe(booked.stake);
      const perNumber = chipsPerNumber(s).reduce((a, b) => a + b, 0);
      expect(Math.round(perNumber * s.chipValue * 100)).toBe(Math.round(booked.stake * 100));
    }
  });
});

describe('limits at placement', () => {
  const limits = (consecutiveLosses: number, totalStakeCap = 50) => ({
    consecutiveLosses,
    totalStakeCap
  });

  it.each([
    { losses: 11, level: 4, expected: 2 },
    { losses: 10, level: 4, expected: 4 },
    { losses: 15, level: 1, expected: 1 },
    { losses: 12, level: 5, expected: 2 }
  ])('$losses consecutive losses at x$level → x$expected', ({ losses, level, expected }) => {
    expect(limitPlacedMultiplier(level, 0.1, 1, limits(losses))).toBe(expected);
  });

  it('lowers the multiplier to the total cap: 0.10 × 4 on 13 numbers (5.20) with a 2 € cap → x1', () => {
    const { out, logger } = lines();
    expect(limitPlacedMultiplier(4, 0.1, 13, limits(0, 2), logger)).toBe(1);
    expect(out).toEqual([
      '[LIMITE] Mise totale réduite pour respecter le plafond de 2.00€',
      '[LIMITE] Multiplicateur: 4x → 1x | Total: 1.30€'
    ]);
  });

  it.each([
    { m: 10, chip: 0.1, n: 2, cap: 2, expected: 10 }, // exactly the cap: untouched
    { m: 11, chip: 0.1, n: 2, cap: 2, expected: 10 }, // floor(11 × 2 / 2.2)
    { m: 7, chip: 0.2, n: 3, cap: 2, expected: 3 }, // floor(7 × 2 / 4.2)
    { m: 1, chip: 5, n: 13, cap: 2, expected: 1 } // one chip per number is the floor
  ])('x$m of $chip on $n numbers, cap $cap → x$expected', ({ m, chip, n, cap, expected }) => {
    expect(limitPlacedMultiplier(m, chip, n, limits(0, cap))).toBe(expected);
  });
});

describe('suggested multiplier', () => {
  const table = { coverage: 7, basePayout: 36, chipValue: 1 };
  it.each([
    { losses: 20, quality: 0.7, gap: 10, x: 1 },
    { losses: 100, quality: 0.7, gap: 10, x: 4 },
    { losses: 100, quality: 0.9, gap: 10, x: 5 },
    { losses: 100, quality: 0.5, gap: 10, x: 3 }, // round(4 × 0.8)
    { losses: 100, quality: 0.7, gap: 56, x: 5 }, // round(4 × 1.3)
    { losses: 0, quality: 0.9, gap: 0, x: 1 },
    { losses: 100000, quality: 1, gap: 99, x: 100 }
  ])('losses $losses, quality $quality, gap $gap → x$x', ({ losses, quality, gap, x }) => {
    const r = suggestRecoveryMultiplier(losses, quality, gap, table);
    expect(r.multiplier).toBe(x);
    expect(r.amount).toBe(7 * x);
  });

  it('stays at 1 when the coverage leaves no margin on the base payout', () => {
    expect(suggestRecoveryMultiplier(50, 0.7, 0, { ...table, coverage: 36 }).multiplier).toBe(1);
    expect(suggestRecoveryMultiplier(50, 0.7, 0, { ...table, coverage: 0 }).multiplier).toBe(1);
  });
});
