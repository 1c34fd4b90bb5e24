import { describe, expect, it } from 'vitest';
import type { SnapshotEntry } from '../session/flow';
import type { MethodRecord } from '../session/types';
import { method } from '$test/sessionEnv';
import {
  applySpinNet,
  bookSpin,
  capitalAlert,
  checkSessionMaxLoss,
  checkStopLimits,
  logBookedSpin,
  netProfit,
  readThreshold
} from './money';

const THIRTEEN = [0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13];

function entry(m: MethodRecord, full = m.fixedNumbers, base = full): SnapshotEntry {
  return { method: m, full, base };
}

function bookingState(over: Record<string, unknown> = {}) {
  return {
    trackedNumbers: [] as { n: number; chips: number; tour: number }[],
    totalReturn: 0,
    bonusMultiplier: 1,
    playRepetition: false,
    ...over
  };
}

function lines() {
  const out: string[] = [];
  return { out, logger: { log: (...a: unknown[]) => void out.push(a.join(' ')) } };
}

describe('bookSpin', () => {
  it.each([
    { name: 'spin not covered', spin: 5, stake: 1.3, payout: 0, net: -1.3, won: false },
    { name: 'spin covered', spin: 32, stake: 1.3, payout: 3.6, net: 2.3, won: true }
  ])('13 numbers at 0.10, level 1: $name', ({ spin, stake, payout, net, won }) => {
    const m = method('Diamant Zéro', 'fixed13', THIRTEEN);
    const s = bookingState({ bonusMultiplier: 1 });
    const r = bookSpin(s, spin, [entry(m)], 1, { chipValue: 0.1, payout: 36, previousSpin: null });
    expect(r).toEqual({ stake, payout, won, suiveuseProWon: false, net });
    expect(m.stakeSpent).toBe(1.3);
    expect(s.totalReturn).toBe(payout);
    expect(netProfit({ methods: [m], totalReturn: s.totalReturn })).toBe(net);
  });

  it('stakes coverage × chip × level and pays one number per method, each method separately', () => {
    const a = method('A', 'fixed13', [1, 2, 3, 4]);
    const b = method('B', 'fixed13', [4, 5]);
    const c = method('C', 'fixed13', [9]);
    const s = bookingState();
    const r = bookSpin(s, 4, [entry(a), entry(b), entry(c)], 3, {
      chipValue: 0.2,
      payout: 36,
      previousSpin: null
    });
    // stakes 4×0.2×3 + 2×0.2×3 + 1×0.2×3 = 2.40 + 1.20 + 0.60; A and B each pay 36×0.2×3
    expect(r.stake).toBe(4.2);
    expect(r.payout).toBe(43.2);
    expect(r.net).toBe(39);
    expect([a.stakeSpent, b.stakeSpent, c.stakeSpent]).toEqual([2.4, 1.2, 0.6]);
  });

  it('an enabled method whose pre-spin coverage is empty stakes nothing', () => {
    const empty = method('SNIPER', 'sniperAI', []);
    const s = bookingState();
    const r = bookSpin(s, 0, [entry(empty)], 2, { chipValue: 1, payout: 36, previousSpin: null });
    expect(r).toEqual({ stake: 0, payout: 0, won: false, suiveuseProWon: false, net: 0 });
    expect(empty.stakeSpent).toBe(0);
  });

  // A fixed method, and Suiveuse Pro (paid on its tracked numbers' chips).
  it.each([
    { name: 'a fixed method', m: () => method('M', 'fixed13', [7]), tracked: [] },
    {
      name: 'Suiveuse Pro',
      m: () => method('Suiveuse Pro', 'suiveusePro', []),
      tracked: [{ n: 7, chips: 1, tour: 0 }]
    }
  ])('$name pays the bonus payout and sets the multiplier back to 1 on a win only', (c) => {
    const m = c.m();
    const book = (spin: number) => {
      const s = bookingState({
        bonusMultiplier: 50,
        trackedNumbers: c.tracked.map((t) => ({ ...t }))
      });
      const r = bookSpin(s, spin, [entry(m, [7])], 1, {
        chipValue: 1,
        payout: 1500,
        previousSpin: null
      });
      return { s, r };
    };
    expect(book(8).s.bonusMultiplier).toBe(50);
    const { s, r } = book(7);
    expect(r.payout).toBe(1500);
    expect(s.bonusMultiplier).toBe(1);
  });

  it('Suiveuse Pro stakes each tracked number with its chips and is paid on the chips of the spin', () => {
    const pro = method('Suiveuse Pro', 'suiveusePro', []);
    const s = bookingState({
      trackedNumbers: [
        { n: 3, chips: 2, tour: 0 },
        { n: 9, chips: 1, tour: 0 },
        { n: 14, chips: 0, tour: 0 } // an unreadable count stands for one chip
      ]
    });
    // The counters run after the money: a winning number leaving the list is still paid.
    const counted: number[] = [];
    const r = bookSpin(s, 3, [entry(pro, [3, 9, 14, 0])], 4, {
      chipValue: 0.5,
      payout: 36,
      previousSpin: null,
      counters: (e, spin) => {
        counted.push(spin);
        s.trackedNumbers = s.trackedNumbers.filter((t) => t.n !== spin);
      }
    });
    expect(r).toEqual({ stake: 2, payout: 36, won: true, suiveuseProWon: true, net: 34 });
    expect(counted).toEqual([3]);
    // 0 is in the full set (zero option) but the Suiveuse Pro only plays its tracked numbers
    const miss = bookSpin(s, 0, [entry(pro, [9, 14, 0])], 1, {
      chipValue: 0.5,
      payout: 36,
      previousSpin: null
    });
    expect(miss).toMatchObject({ stake: 1, payout: 0, won: false, suiveuseProWon: false });
  });

  it('calls the counters once per snapshot entry in list order', () => {
    const names: string[] = [];
    const ms = [
      method('A', 'fixed13', [1]),
      method('B', 'sniperAI', []),
      method('C', 'fixed13', [2])
    ];
    bookSpin(
      bookingState(),
      2,
      ms.map((m) => entry(m)),
      1,
      {
        chipValue: 0.1,
        payout: 36,
        previousSpin: null,
        counters: (e) => void names.push(e.method.name)
      }
    );
    expect(names).toEqual(['A', 'B', 'C']);
  });

  it.each([
    { previousSpin: 7, playRepetition: true, note: true },
    { previousSpin: 7, playRepetition: false, note: false },
    { previousSpin: 8, playRepetition: true, note: false }
  ])(
    'logs the win, with the repetition note when the repeated number is played: $previousSpin/$playRepetition',
    ({ previousSpin, playRepetition, note }) => {
      const { out, logger } = lines();
      const m = method('M', 'fixed13', [7, 1]);
      bookSpin(bookingState({ playRepetition }), 7, [entry(m)], 1, {
        chipValue: 0.1,
        payout: 36,
        previousSpin,
        logger
      });
      expect(out).toHaveLength(1);
      expect(out[0].startsWith('[MONEY] Gain réel détecté')).toBe(true);
      expect(out[0].startsWith('[MONEY] Gain réel détecté [RÉPÉTITION x36]')).toBe(note);
    }
  );
});

describe('booked spin line and capital', () => {
  it.each([
    { stake: 1.3, won: false, prefix: '[FIX v35.0] ❌ PERTE RÉELLE COMPTABILISÉE: -1.30' },
    { stake: 1.3, won: true, prefix: '[FIX v35.0] ✅ GAIN RÉEL COMPTABILISÉ' },
    { stake: 0, won: false, prefix: null }
  ])('stake $stake won $won', ({ stake, won, prefix }) => {
    const { out, logger } = lines();
    logBookedSpin({ stake, won }, 5, 300, logger);
    if (prefix === null) expect(out).toEqual([]);
    else expect(out[0].startsWith(prefix)).toBe(true);
  });

  it('moves capital, session profit and the high and low marks by the net', () => {
    const s = { capitalCurrent: 300, currentSessionProfit: 0, capitalMax: 300, capitalMin: 300 };
    applySpinNet(s, -1.3);
    expect(s).toEqual({
      capitalCurrent: 298.7,
      currentSessionProfit: -1.3,
      capitalMax: 300,
      capitalMin: 298.7
    });
    applySpinNet(s, 2.3);
    applySpinNet(s, 0.1);
    expect(s).toEqual({
      capitalCurrent: 301.1,
      currentSessionProfit: 1.1,
      capitalMax: 301.1,
      capitalMin: 298.7
    });
  });

  it('logs the capital lines, the real-time line only in automatic SNIPER mode', () => {
    const s = () => ({
      capitalCurrent: 300,
      currentSessionProfit: 0,
      capitalMax: 300,
      capitalMin: 300
    });
    const manual = lines();
    applySpinNet(s(), -1.3, { autoSniper: false, logger: manual.logger });
    expect(manual.out.map((l) => l.split(':')[0])).toEqual([
      '[FIX v35.0] 💸 Capital après perte',
      '[COMPTA] Capital'
    ]);
    const auto = lines();
    applySpinNet(s(), 2.3, { autoSniper: true, logger: auto.logger });
    expect(auto.out[0].startsWith('[AUTO-SNIPER] 💰 MISE À JOUR TEMPS RÉEL: Capital =')).toBe(true);
    expect(auto.out[1]).toBe('[COMPTA] Capital: 302.30€ | Net Spin: +2.30€ | Session: +2.30€');
  });
});

describe('stop limits', () => {
  const stopState = (profit: number, stopGain: unknown, stopLoss: unknown) => ({
    methods: [method('M', 'fixed13', [1], true)].map((m) => ({ ...m, stakeSpent: 20 })),
    totalReturn: 20 + profit,
    stopGain: stopGain as number,
    stopLoss: stopLoss as number,
    paused: false,
    martingaleLevel: 4,
    martingaleLossSum: 12.5
  });

  it.each([
    { profit: 10, gain: 10, loss: -100, reason: 'stop-gain' },
    { profit: 9.99, gain: 10, loss: -100, reason: null },
    { profit: -100, gain: 10, loss: -100, reason: 'stop-loss' },
    { profit: -99.99, gain: 10, loss: -100, reason: null },
    // both reached: the gain is tested first
    { profit: -10, gain: -20, loss: 0, reason: 'stop-gain' },
    // thresholds that do not read as numbers never trigger; numeric text does
    { profit: 50, gain: 'abc', loss: -100, reason: null },
    { profit: 50, gain: '', loss: -100, reason: null },
    { profit: -500, gain: 10, loss: null, reason: null },
    { profit: 2.3, gain: '2.3', loss: -100, reason: 'stop-gain' },
    { profit: -5, gain: 10, loss: ' -5 ', reason: 'stop-loss' }
  ])('P/L $profit, gain $gain, loss $loss → $reason', ({ profit, gain, loss, reason }) => {
    const s = stopState(profit, gain, loss);
    expect(checkStopLimits(s)).toBe(reason);
    if (reason) expect(s).toMatchObject({ paused: true, martingaleLevel: 1, martingaleLossSum: 0 });
    else expect(s).toMatchObject({ paused: false, martingaleLevel: 4, martingaleLossSum: 12.5 });
  });

  it.each([
    [10, 10],
    ['2.3', 2.3],
    ['', null],
    ['  ', null],
    ['1,5', null],
    [Number.NaN, null],
    [Infinity, null],
    [undefined, null]
  ])('reads threshold %j as %j', (value, expected) => {
    expect(readThreshold(value)).toBe(expected);
  });

  it.each([
    { enabled: false, profit: -80, paused: false, stops: false },
    { enabled: true, profit: -49.99, paused: false, stops: false },
    { enabled: true, profit: -50, paused: false, stops: true },
    { enabled: true, profit: -80, paused: true, stops: false }
  ])(
    'session max loss −50 (on: $enabled) at $profit, paused $paused → stops $stops',
    ({ enabled, profit, paused, stops }) => {
      const s = {
        sessionMaxLossEnabled: enabled,
        sessionMaxLoss: -50,
        currentSessionProfit: profit,
        paused,
        martingaleLevel: 3,
        martingaleLossSum: 9
      };
      expect(checkSessionMaxLoss(s)).toBe(stops ? 'stop-loss' : null);
      expect(s.martingaleLevel).toBe(stops ? 1 : 3);
    }
  );

  it.each([
    { profit: -80, stopLoss: -100, row: 'Proche du stop loss! (-80,00€)' },
    { profit: -79.99, stopLoss: -100, row: null },
    { profit: -500, stopLoss: 'x', row: null }
  ])('capital alert at $profit with stop loss $stopLoss', ({ profit, stopLoss, row }) => {
    const a = capitalAlert({
      methods: [{ ...method('M', 'fixed13', []), stakeSpent: 1000 }],
      totalReturn: 1000 + profit,
      stopLoss: stopLoss as number
    });
    expect(a).toEqual(row === null ? null : { type: 'danger', method: 'Capital', message: row });
  });
});
