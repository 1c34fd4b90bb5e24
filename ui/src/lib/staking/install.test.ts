import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSession } from '../session/session';
import type { SniperGateReading } from '../session/flow';
import type { SessionFields } from '../session/types';
import { fromCents, toCents } from '../format/money';
import { method, testEnv, useFakeClock, type TestEnv } from '$test/sessionEnv';
import { installStaking, type StakingOptions } from './install';
import { netProfit } from './money';
import { createLiveSession } from '../live';
import { provideSubsystemState } from '$test/subsystems';

const THIRTEEN = [0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13];

let env: TestEnv;
beforeEach(() => {
  useFakeClock();
  env = testEnv();
});
afterEach(() => vi.useRealTimers());

function live(fields: Partial<SessionFields>, options: StakingOptions = {}) {
  const session = createSession(env, {
    // stops off unless a case sets them
    fields: { playZero: false, playRepetition: false, stopGain: Number.NaN, ...fields }
  });
  provideSubsystemState(session, { staking: false });
  const pnl: number[] = [];
  const controls = installStaking(session, env, { pnlSink: (net) => pnl.push(net), ...options });
  return { session, s: session.state, controls, pnl };
}

/** Stands in for the monitors: a hit zeroes the losses, a miss adds one. */
function countLosses(session: ReturnType<typeof live>['session']) {
  session.useStage('sniper', 'monitors', (ctx, s) => {
    if (ctx.booking.won) s.consecutiveLosses = 0;
    else s.consecutiveLosses += 1;
  });
}

describe('booking in the spin flow', () => {
  it('one method on 13 numbers at 0.10: a miss then a hit', () => {
    const { session, s, pnl } = live({ methods: [method('Diamant Zéro', 'fixed13', THIRTEEN)] });
    session.onNumber(5);
    expect([s.capitalCurrent, netProfit(s), s.currentSessionProfit]).toEqual([298.7, -1.3, -1.3]);
    vi.runAllTimers();
    expect(pnl).toEqual([-1.3]);
    expect(s.martingaleLevel).toBe(2);

    s.martingaleLevel = 1;
    session.onNumber(32);
    expect([s.capitalCurrent, netProfit(s)]).toEqual([301, 1]);
    vi.runAllTimers();
    expect(pnl).toEqual([-1.3, 2.3]);
    expect(s.capitalMin).toBe(298.7);
    expect(s.capitalMax).toBe(301);
    expect(env.lines).toContain(
      '[FIX v35.0] ❌ PERTE RÉELLE COMPTABILISÉE: -1.30€ | numéro 5 | Capital avant: 300.00€'
    );
  });

  it('a spin with no stake and no payout hands over no profit-and-loss entry', () => {
    const { session, s, pnl } = live({ methods: [method('SNIPER', 'sniperAI', [])] });
    session.onNumber(5);
    vi.runAllTimers();
    expect(pnl).toEqual([]);
    expect(s.capitalCurrent).toBe(300);
    expect(env.lines.some((l) => l.startsWith('[FIX v35.0]'))).toBe(false);
  });

  it.each([
    {
      name: 'throws',
      sink: () => {
        throw new Error('offline');
      }
    },
    { name: 'rejects', sink: () => Promise.reject(new Error('offline')) }
  ])(
    'a profit-and-loss hand-over that $name is logged and leaves the booking alone',
    async ({ sink }) => {
      const { session, s } = live({ methods: [method('M', 'fixed13', [1])] }, { pnlSink: sink });
      session.onNumber(5);
      await vi.runAllTimersAsync();
      expect(s.capitalCurrent).toBe(299.9);
      expect(env.lines).toContain(
        '[FIREBASE] Erreur PNL (ignorée, calcul local continue): Error: offline'
      );
    }
  );

  it('Lightning ×50 pays 1500 on a hit at chip 1, then the next spin has the base payout again', () => {
    const { session, s } = live({
      rouletteType: 'lightning',
      bonusMultiplier: 50,
      chipIndex: 3,
      methods: [method('M', 'fixed13', [7])]
    });
    expect(s.effectivePayout).toBe(1500);
    session.onNumber(7);
    expect(s.totalReturn).toBe(1500);
    expect(s.bonusMultiplier).toBe(1);
    expect(s.effectivePayout).toBe(30);
    session.onNumber(7);
    expect(s.totalReturn).toBe(1530);
  });

  it('books at the level in force when the spin was entered, even after the pre-bet reset', () => {
    const { session, s } = live({
      martingaleLevel: 3,
      methods: [method('M', 'fixed13', [1, 2])]
    });
    // step 7's defensive reset for the next spin
    session.useStage('sniper', 'sessionLearning', (_, st) => void (st.martingaleLevel = 1));
    session.onNumber(9);
    expect(s.methods[0].stakeSpent).toBe(0.6); // 2 × 0.10 × 3
    expect(s.martingaleLevel).toBe(2); // the loss climbs from the reset level
  });

  it('the pre-bet defensive reset on an undecided gate sets the next stake, not this booking', () => {
    const { session, s } = live({
      history: [10, 11, 12],
      tour: 3,
      martingaleLevel: 4,
      methods: [method('SNIPER', 'sniperAI', [7])]
    });
    let gate: SniperGateReading | null = null;
    // Stands in for the SNIPER: its selection runs on this spin and reads "undecided".
    session.useStage('sniper', 'autoSniper', (ctx) => void (ctx.sniper.run = true));
    session.useStage('sniper', 'sniperSelection', (ctx) => {
      ctx.sniper.numbers = [1, 2, 3, 4, 5];
      ctx.sniper.gate = gate = {
        decision: 'undecided' as const,
        observations: 30,
        logLR: -1,
        lowerBound90: 0.01,
        randomRate: 5 / 37,
        pickSize: 5,
        confidence: 10,
        defensive: null
      };
    });
    session.onNumber(20);
    expect(gate!.defensive).toBe('STRONG RANDOM');
    expect(s.methods[0].stakeSpent).toBe(0.4); // booked at x4
    expect(s.martingaleLevel).toBe(2); // reset to 1, then the loss climbs one step
    expect(env.lines.some((l) => l.startsWith('[DEFENSIVE v12.2] ⚠️ STRONG RANDOM'))).toBe(true);
  });

  it('calls the method counters once per snapshot entry in the booking pass', () => {
    const seen: string[] = [];
    const { session } = live(
      { methods: [method('A', 'fixed13', [1]), method('B', 'fixed13', [2], false)] },
      { counters: (e, spin) => void seen.push(`${e.method.name}:${spin}`) }
    );
    session.onNumber(1);
    expect(seen).toEqual(['A:1']);
  });

  it('feeds the classic defensive check from the monitors', () => {
    const { session, s } = live(
      { martingaleLevel: 3, methods: [method('M', 'fixed13', [1, 2])] },
      { readMonitors: () => ({ logLR: -1, lowerBound: 0.01, confidence: 10 }) }
    );
    session.onNumber(9);
    expect(s.martingaleLevel).toBe(1);
    expect(env.lines.some((l) => l.startsWith('[MARTINGALE DEFENSIVE] ⚠️ STRONG RANDOM'))).toBe(
      true
    );
  });

  it('with Suiveuse Pro enabled the level stays where it is', () => {
    const { session, s } = live({
      martingaleLevel: 3,
      trackedNumbers: [{ n: 4, chips: 2, tour: 0 }],
      methods: [method('Suiveuse Pro', 'suiveusePro', []), method('M', 'fixed13', [1])]
    });
    session.onNumber(9);
    session.onNumber(1);
    session.onNumber(30);
    expect(s.martingaleLevel).toBe(3);
    // 2 chips × 0.10 on 4, and 1 × 0.10 × 3 on 1, per spin
    expect(s.methods.map((m) => m.stakeSpent)).toEqual([0.6, 0.9]);
  });
});

describe('stops and observation in the flow', () => {
  it('a stop at equality pauses the session; spins are then observed, not booked', () => {
    const stops: string[] = [];
    const { session, s, controls } = live(
      { stopGain: 2.3, methods: [method('Diamant Zéro', 'fixed13', THIRTEEN)] },
      { onStop: (reason) => void stops.push(reason) }
    );
    session.onNumber(32); // +2.30
    vi.runAllTimers();
    expect(s.paused).toBe(true);
    expect(stops).toEqual(['stop-gain']);
    session.onNumber(5);
    expect(s.capitalCurrent).toBe(302.3);
    expect(s.tour).toBe(2);

    controls.togglePause();
    expect(s.paused).toBe(false);
    session.onNumber(5);
    expect(s.capitalCurrent).toBe(301);
  });

  it('a stop-loss resets the level and the loss sum', () => {
    const { session, s } = live({
      stopLoss: -2.6,
      methods: [method('Diamant Zéro', 'fixed13', THIRTEEN)]
    });
    session.onNumber(5); // −1.30, level 2
    expect(s.martingaleLevel).toBe(2);
    session.onNumber(5); // −2.60: stop
    expect([s.paused, s.martingaleLevel, s.martingaleLossSum]).toEqual([true, 1, 0]);
  });

  it('observation mode counts the observed spins against the covered numbers', () => {
    const { session, s, controls } = live({ methods: [method('M', 'fixed13', [1, 2, 3])] });
    controls.pauseAndObserve();
    for (const n of [1, 9, 2]) session.onNumber(n);
    expect(s.observedSpins).toEqual([2, 9, 1]);
    expect(s.observedHits).toBe(2);
    expect(s.capitalCurrent).toBe(300);
    controls.resumeFromObservation();
    expect([s.paused, s.observationMode, s.observedSpins]).toEqual([false, false, []]);
  });

  it('the loss alert rises when the losses reach the setting and falls on a win', () => {
    const { session, s, controls } = live({ methods: [method('M', 'fixed13', [1])] });
    countLosses(session);
    controls.setSetting('lossAlertAfter', 3);
    for (const n of [9, 9]) session.onNumber(n);
    expect(s.lossAlert).toBe(false);
    session.onNumber(9);
    expect(s.lossAlert).toBe(true);
    controls.dismissLossAlert();
    session.onNumber(9);
    expect(s.lossAlert).toBe(false); // dismissed for this run
    session.onNumber(1);
    for (const n of [9, 9, 9]) session.onNumber(n);
    expect(s.lossAlert).toBe(true);
    controls.resetLossCounters();
    expect([s.lossAlert, s.consecutiveLosses]).toEqual([false, 0]);
  });

  it('"Pause auto après pertes" acts only when switched on', () => {
    const { session, s, controls } = live({ methods: [method('M', 'fixed13', [1])] });
    countLosses(session);
    for (let i = 0; i < 5; i++) session.onNumber(9);
    expect(s.paused).toBe(false);
    controls.setAutoPause(true);
    controls.setSetting('autoPauseAfter', 6);
    session.onNumber(9);
    expect([s.paused, s.observationMode]).toEqual([true, true]);
    expect(env.lines.some((l) => l.startsWith('[LIMITE] ⏸️ Pause auto après 6'))).toBe(true);
  });

  it('"Perte session max (€)" acts only when switched on, as a stop-loss', () => {
    const stops: string[] = [];
    const { session, s, controls } = live(
      { chipIndex: 5, methods: [method('M', 'fixed13', [1, 2])] }, // 10 € a spin at x1
      { onStop: (r) => void stops.push(r) }
    );
    controls.setSetting('martingaleMax', 2);
    for (let i = 0; i < 3; i++) session.onNumber(9); // −10 −20 −20
    expect(s.paused).toBe(false);
    controls.setSessionMaxLoss(true);
    expect(controls.setSetting('sessionMaxLoss', '-60')).toBe(true);
    session.onNumber(9); // −70
    vi.runAllTimers();
    expect([s.paused, s.martingaleLevel, s.martingaleLossSum]).toEqual([true, 1, 0]);
    expect(stops).toEqual(['stop-loss']);
  });

  it('ignores settings that do not read as numbers and keeps them in range', () => {
    const { s, controls } = live({});
    expect(controls.setSetting('martingaleMax', 'abc')).toBe(false);
    expect(s.martingaleMax).toBe(4);
    controls.setSetting('martingaleMax', 40);
    controls.setSetting('totalStakeCap', '2,35');
    controls.setSetting('observationSpins', 1);
    expect([s.martingaleMax, s.totalStakeCap, s.observationSpins]).toEqual([15, 2.4, 5]);
  });
});

describe('no drift', () => {
  it('capital = origin + Σ nets, exactly in cents, over 10,000 random spins', () => {
    let seed = 12345;
    const rnd = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
    const pick = (k: number) => {
      const set = new Set<number>();
      while (set.size < k) set.add(Math.floor(rnd() * 37));
      return [...set];
    };
    const { session, s } = live({
      capitalOrigin: 123.45,
      capitalCurrent: 123.45,
      capitalMax: 123.45,
      capitalMin: 123.45,
      stopGain: Number.NaN,
      stopLoss: Number.NaN,
      martingaleType: 'aggressive',
      playZero: true,
      playRepetition: true,
      rouletteType: 'lightning',
      methods: [
        method('A', 'fixed13', pick(13)),
        method('B', 'fixed13', pick(7)),
        method('Suiveuse Pro', 'suiveusePro', [], false)
      ]
    });
    const nets: number[] = [];
    session.useStage('staking', 'applySpinNet', (ctx) => void nets.push(ctx.booking.net));
    for (let i = 0; i < 10_000; i++) {
      session.update((st) => {
        st.chipIndex = Math.floor(rnd() * 5);
        st.bonusMultiplier = rnd() < 0.05 ? 50 + Math.floor(rnd() * 450) : 1;
        if (rnd() < 0.1) st.methods[1].fixedNumbers = pick(1 + Math.floor(rnd() * 12));
        if (rnd() < 0.02) st.methods[2].enabled = !st.methods[2].enabled;
        if (st.trackedNumbers.length < 8 && rnd() < 0.2)
          st.trackedNumbers.push({
            n: Math.floor(rnd() * 37),
            chips: 1 + Math.floor(rnd() * 4),
            tour: 0
          });
        if (st.martingaleLevel > 40) st.martingaleLevel = 1;
      });
      session.onNumber(Math.floor(rnd() * 37));
    }
    expect(nets).toHaveLength(10_000);
    const sumCents = nets.reduce((a, n) => a + toCents(n), 0);
    expect(
      nets.every((n) => Number.isInteger(Math.round(n * 100)) && fromCents(toCents(n)) === n)
    ).toBe(true);
    expect(s.capitalCurrent).toBe(fromCents(toCents(123.45) + sumCents));
    expect(s.currentSessionProfit).toBe(fromCents(sumCents));
    expect(netProfit(s)).toBe(fromCents(sumCents));
    const spent = s.methods.reduce((a, m) => a + toCents(m.stakeSpent), 0);
    expect(toCents(s.totalReturn) - spent).toBe(sumCents);
    expect(s.capitalMax).toBeGreaterThanOrEqual(s.capitalCurrent);
    expect(s.capitalMin).toBeLessThanOrEqual(s.capitalCurrent);
  }, 60_000);
});

describe('the live session', () => {
  it('books and counts each method in one pass; a winning Suiveuse Pro number is paid, then leaves', () => {
    const session = createLiveSession(env, { fields: { playZero: false, playRepetition: false } });
    const s = session.state;
    const lucky = s.methods.find((m) => m.name === 'Lucky 13')!;
    const pro = s.methods.find((m) => m.kind === 'suiveusePro')!;
    session.update((st) => {
      lucky.enabled = true;
      pro.enabled = true;
      st.trackedNumbers = [{ n: 3, chips: 2, tour: 0 }];
    });
    session.onNumber(3);
    // "Lucky 13" is 13, 36, 11, 30, 8, 23, 10, 5, 24, 16, 33, 1, 20: a miss
    expect([lucky.hits, lucky.misses, lucky.stakeSpent]).toEqual([0, 1, 1.3]);
    expect([pro.hits, pro.stakeSpent]).toEqual([1, 0.2]);
    expect(s.totalReturn).toBe(7.2);
    expect(s.trackedNumbers.map((t) => t.n)).toEqual([]);
    expect(s.martingaleLevel).toBe(1);
    session.onNumber(8);
    expect(s.trackedNumbers.map((t) => t.n)).toEqual([8]); // the losing spin joins the list
  });
});
