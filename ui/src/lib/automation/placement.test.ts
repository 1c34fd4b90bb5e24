import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CALIBRATION_KEY, type CalibrationStoreValue, type PointMap } from './calibration';
import {
  clickPlan,
  createBetPlacement,
  sessionBetPlacement,
  type LimitPlacedMultiplier,
  type PlacementSession
} from './placement';
import { valueStore } from '$lib/valueStore';
import { typedNative } from '$lib/session/env';
import { createSession } from '$lib/session/session';
import type { SessionState } from '$lib/session/flow';
import { method, testEnv, useFakeClock } from '$test/sessionEnv';
import { provideSubsystemState } from '$test/subsystems';
import { createLiveSession } from '$lib/live';
import { placedStakePreview, stakePerSpin } from '$lib/staking/stake';

// Every position is distinct so a click names its target: chips on y = 10,
// numbers on y = 500 + n, the doubler at (900, 900).
const chipAt = (v: number) => ({ x: Math.round(v * 10), y: 10 });
const numberAt = (n: number) => ({ x: 100 + n, y: 500 + n });
const DOUBLER = { x: 900, y: 900 };

function chipsFor(keys: string[]): PointMap {
  return Object.fromEntries(keys.map((k) => [k, chipAt(Number(k))]));
}

function allNumbers(except: number[] = []): PointMap {
  const out: PointMap = {};
  for (let n = 0; n <= 36; n++) if (!except.includes(n)) out[String(n)] = numberAt(n);
  return out;
}

function label(p: { x: number; y: number }): string {
  if (p.x === DOUBLER.x && p.y === DOUBLER.y) return 'doubler';
  if (p.y === 10) return `chip ${p.x / 10}`;
  return `n${p.y - 500}`;
}

const noLimits: LimitPlacedMultiplier = (m) => m;

interface Setup {
  calibration?: CalibrationStoreValue;
  session?: Partial<PlacementSession>;
  limit?: LimitPlacedMultiplier;
  native?: 'none' | ((cmd: string, args: Record<string, unknown>) => Promise<unknown>);
  random?: () => number;
}

function fixture(setup: Setup = {}) {
  const clicks: { at: string; t: number }[] = [];
  const start = Date.now();
  const env = testEnv(async (cmd, args) => {
    expect(cmd).toBe('click_at_position');
    clicks.push({ at: label(args as { x: number; y: number }), t: Date.now() - start });
    return null;
  });
  const store = valueStore<CalibrationStoreValue>(
    setup.calibration ?? { chips: {}, numbers: {}, evolutionOptimized: true }
  );
  const session: PlacementSession = {
    enabledMethodCount: 1,
    coveredNumbers: [1, 2, 3],
    chipValue: 1,
    martingaleLevel: 1,
    betting: 'live',
    stakePerSpin: 3,
    ...setup.session
  };
  const placement = createBetPlacement({
    native: setup.native === 'none' ? null : setup.native ? typedNative(setup.native) : env.native,
    random: setup.random ?? (() => 0.5),
    timers: env.timers,
    storage: env.storage,
    logger: env.logger,
    session: () => session,
    limitPlacedMultiplier: setup.limit ?? noLimits,
    store
  });
  const run = async () => {
    const done = placement.placeBets();
    await vi.runAllTimersAsync();
    return done;
  };
  return { env, store, placement, clicks, run, at: () => clicks.map((c) => c.at) };
}

const SEVEN = [32, 15, 19, 4, 21, 2, 25];
const sorted = (ns: number[]) => [...ns].sort((a, b) => a - b).map((n) => `n${n}`);

describe('click plan', () => {
  it.each([
    [1, true, { f: 1, d: 0, e: 0 }],
    [4, false, { f: 4, d: 0, e: 0 }],
    [2, true, { f: 1, d: 1, e: 0 }],
    [3, true, { f: 1, d: 1, e: 1 }],
    [8, true, { f: 1, d: 3, e: 0 }],
    [13, true, { f: 1, d: 3, e: 5 }]
  ])('k = %i, doubler %s', (k, doubler, plan) => {
    expect(clickPlan(k, doubler)).toEqual(plan);
    expect(plan.f * 2 ** plan.d + plan.e).toBe(k);
  });
});

describe('placeBets', () => {
  beforeEach(() => useFakeClock());
  afterEach(() => vi.useRealTimers());

  it.each([
    {
      name: 'chip 1, level 1, seven numbers, no doubler: the chip, then each number once',
      chips: ['1'],
      doubler: false,
      session: { coveredNumbers: SEVEN, martingaleLevel: 1 },
      expected: ['chip 1', ...sorted(SEVEN)]
    },
    {
      name: 'chip 1, level 4 with the doubler: each number once, then the doubler twice',
      chips: ['1'],
      doubler: true,
      session: { coveredNumbers: [5, 3], martingaleLevel: 4 },
      expected: ['chip 1', 'n3', 'n5', 'doubler', 'doubler']
    },
    {
      name: 'chip 1, level 3 with the doubler: once, doubler once, once more',
      chips: ['1'],
      doubler: true,
      session: { coveredNumbers: [5, 3], martingaleLevel: 3 },
      expected: ['chip 1', 'n3', 'n5', 'doubler', 'n3', 'n5']
    },
    {
      name: 'chip 1 not calibrated, 0.5 is: level 2 becomes four 0.5 chips per number',
      chips: ['0.5', '2'],
      doubler: false,
      session: { coveredNumbers: [7], martingaleLevel: 2 },
      expected: ['chip 0.5', 'n7', 'n7', 'n7', 'n7']
    },
    {
      name: 'chip 1 not calibrated, 0.1 and 0.5 are: the smallest divisor 0.1, ten per number',
      chips: ['0.5', '0.1'],
      doubler: false,
      session: { coveredNumbers: [7], martingaleLevel: 1 },
      expected: ['chip 0.1', ...Array(10).fill('n7')]
    },
    {
      name: 'a substitute with the doubler: 0.5 × 2 × level 3 = 6 = 1 × 2² + 2',
      chips: ['0.5'],
      doubler: true,
      session: { coveredNumbers: [7], martingaleLevel: 3 },
      expected: ['chip 0.5', 'n7', 'doubler', 'doubler', 'n7', 'n7']
    },
    {
      name: 'chip 5 not calibrated, only 2 is: no substitute, nothing clicked',
      chips: ['2'],
      doubler: true,
      session: { coveredNumbers: [7], chipValue: 5 },
      expected: []
    },
    {
      name: 'chip 0.1 stored under "0.1": found by the first lookup',
      chips: ['0.1'],
      doubler: false,
      session: { coveredNumbers: [7], chipValue: 0.1 },
      expected: ['chip 0.1', 'n7']
    }
  ])('$name', async ({ chips, doubler, session, expected }) => {
    const f = fixture({
      calibration: {
        chips: chipsFor(chips),
        numbers: allNumbers(),
        doubler: doubler ? DOUBLER : null,
        clickDelay: 0.2
      },
      session
    });
    await f.run();
    expect(f.at()).toEqual(expected);
    expect(f.placement.isBetting).toBe(false);
  });

  it('logs how the chip was found', async () => {
    const cases: [string[], number, string][] = [
      [['0.1'], 0.1, "[Quillet] ✅ Jeton 0.1€ trouvé avec clé '0.1'"],
      [['0.10'], 0.1, "[Quillet] ✅ Jeton 0.1€ trouvé avec clé '0.10'"],
      [['25.0'], 25, "[Quillet] ✅ Jeton 25€ trouvé avec clé '25.0'"],
      [['0.1000'], 0.1, "[Quillet] ✅ Jeton 0.1€ trouvé avec clé calibrée '0.1000'"],
      [['0.5'], 1, '[Quillet] ✅ Fallback: 0.5€ x2 = 1€'],
      [['2'], 5, '[Quillet] ❌ Aucun jeton disponible pour 5€']
    ];
    for (const [keys, chipValue, line] of cases) {
      const chips = Object.fromEntries(keys.map((k) => [k, { x: 1, y: 10 }]));
      const f = fixture({
        calibration: { chips, numbers: allNumbers(), doubler: null, clickDelay: 0.2 },
        session: { chipValue, coveredNumbers: [1] }
      });
      await f.run();
      expect(f.env.lines, keys.join()).toContain(line);
    }
  });

  it('paces the clicks: 2D after the chip, D + jitter between numbers, 1.5D and 2D around the doubler, D before the extras', async () => {
    const draws = [0, 0.2, 0.4, 0.6, 0.8, 0.999];
    const f = fixture({
      calibration: {
        chips: chipsFor(['1']),
        numbers: allNumbers(),
        doubler: DOUBLER,
        clickDelay: 0.2
      },
      session: { coveredNumbers: [3, 1, 2], martingaleLevel: 3 },
      random: () => draws.shift() ?? 0
    });
    await f.run();
    // D = 200 ms; the jitter after each number click is draw × 100 ms.
    expect(f.clicks).toEqual([
      { at: 'chip 1', t: 0 },
      { at: 'n1', t: 400 },
      { at: 'n2', t: 600 }, // + 200 + 0
      { at: 'n3', t: 820 }, // + 200 + 20
      { at: 'doubler', t: 820 + 240 + 300 }, // jitter 40, then 1.5D
      { at: 'n1', t: 1360 + 400 + 200 }, // 2D after the doubler, D before the extras
      { at: 'n2', t: 1960 + 260 },
      { at: 'n3', t: 2220 + 280 }
    ]);
  });

  it('takes 0.3 s as the delay when the record has none', async () => {
    const f = fixture({
      calibration: { chips: chipsFor(['1']), numbers: allNumbers(), doubler: null },
      session: { coveredNumbers: [1, 2] },
      random: () => 0
    });
    await f.run();
    expect(f.clicks.map((c) => c.t)).toEqual([0, 600, 900]);
  });

  it('skips an uncalibrated number, logs it once and still clicks the others', async () => {
    const f = fixture({
      calibration: {
        chips: chipsFor(['1']),
        numbers: allNumbers([17]),
        doubler: DOUBLER,
        clickDelay: 0.05
      },
      session: { coveredNumbers: [17, 0, 20], martingaleLevel: 3 }
    });
    await f.run();
    expect(f.at()).toEqual(['chip 1', 'n0', 'n20', 'doubler', 'n0', 'n20']);
    expect(f.env.lines.filter((l) => l.includes('non calibré'))).toEqual([
      '[Quillet] ⚠️ Numéro 17 non calibré'
    ]);
    expect(f.env.lines).toContain('[Quillet] ✅ Mise terminée: 4 clics numéros 1 doublements');
  });

  it('passes level × q, the chip used and the number count to the limits, and clicks what they leave', async () => {
    const calls: [number, number, number][] = [];
    const f = fixture({
      calibration: {
        chips: chipsFor(['0.5']),
        numbers: allNumbers(),
        doubler: DOUBLER,
        clickDelay: 0.05
      },
      session: { coveredNumbers: [1, 2, 3], martingaleLevel: 3 },
      limit: (m, chip, count) => {
        calls.push([m, chip, count]);
        return 1;
      }
    });
    await f.run();
    expect(calls).toEqual([[6, 0.5, 3]]);
    expect(f.at()).toEqual(['chip 0.5', 'n1', 'n2', 'n3']);
  });

  it('a rejected click ends the sequence with its error logged', async () => {
    let n = 0;
    const f = fixture({
      calibration: { chips: chipsFor(['1']), numbers: allNumbers(), doubler: null },
      session: { coveredNumbers: [1, 2, 3, 4] },
      native: async () => {
        if (++n === 3)
          throw 'Coordinates out of bounds: (12000, 35). Must be between -10000 and 10000';
        return null;
      }
    });
    await f.run();
    expect(n).toBe(3);
    expect(f.env.lines).toContain(
      '[Quillet] ❌ Erreur mise: Coordinates out of bounds: (12000, 35). Must be between -10000 and 10000'
    );
    expect(f.env.lines.at(-1)).toBe('[Quillet] === FIN MISE ===');
    expect(f.placement.isBetting).toBe(false);
  });

  it('a second press while placing is refused and clicks nothing more', async () => {
    const f = fixture({
      calibration: { chips: chipsFor(['1']), numbers: allNumbers(), doubler: null },
      session: { coveredNumbers: [1, 2] }
    });
    const states: boolean[] = [];
    f.placement.subscribe((b) => states.push(b));
    const first = f.placement.placeBets();
    await vi.advanceTimersByTimeAsync(100);
    expect(f.placement.isBetting).toBe(true);
    await f.placement.placeBets();
    expect(f.env.lines).toContain('[Quillet] ❌ Mise déjà en cours...');
    await vi.runAllTimersAsync();
    await first;
    expect(f.at()).toEqual(['chip 1', 'n1', 'n2']);
    expect(states).toEqual([false, true, false]);
    // Idle again: the next press places again.
    await f.run();
    expect(f.clicks).toHaveLength(6);
  });

  it.each([
    {
      name: 'without the native bridge',
      setup: { native: 'none' } as Setup,
      line: '[Quillet] invoke disponible: false',
      message: /n’est disponible que dans l’application/
    },
    {
      name: 'while the session is paused',
      setup: { session: { betting: 'paused' } } as Setup,
      line: '[Quillet] ❌ Session non misée (paused): aucun clic.',
      message: /en pause/
    },
    {
      name: 'in observation mode',
      setup: { session: { betting: 'observation' } } as Setup,
      line: '[Quillet] ❌ Session non misée (observation): aucun clic.',
      message: /mode observation/
    },
    {
      name: 'after the stop gain',
      setup: { session: { betting: 'stop-gain' } } as Setup,
      line: '[Quillet] ❌ Session non misée (stop-gain): aucun clic.',
      message: /stop gain atteint/
    },
    {
      name: 'after the stop loss',
      setup: { session: { betting: 'stop-loss' } } as Setup,
      line: '[Quillet] ❌ Session non misée (stop-loss): aucun clic.',
      message: /stop loss atteint/
    },
    {
      name: 'with no enabled method',
      setup: { session: { enabledMethodCount: 0 } },
      line: '[Quillet] ❌ Aucune méthode activée.',
      message: /aucune méthode activée/
    },
    {
      name: 'with a stake of 0,00 €',
      setup: {
        calibration: { chips: chipsFor(['1']), numbers: allNumbers() },
        session: { stakePerSpin: 0 }
      },
      line: '[Quillet] ❌ Mise de 0,00 €: aucun clic.',
      message: /la mise est de 0,00 €/
    },
    {
      name: 'without a calibration',
      setup: {},
      line: '[Quillet] ❌ Calibration manquante. {} 0',
      message: /calibration manquante/
    },
    {
      name: 'with no number to play',
      setup: {
        calibration: { chips: chipsFor(['1']), numbers: {} },
        session: { coveredNumbers: [] }
      },
      line: '[Quillet] ❌ Aucun numéro à jouer.',
      message: /aucun numéro à jouer/
    },
    {
      name: 'without a chip that makes the value',
      setup: {
        calibration: { chips: chipsFor(['2']), numbers: allNumbers() },
        session: { chipValue: 5 }
      },
      line: '[Quillet] ❌ Aucun jeton disponible pour 5€',
      message: /aucun jeton calibré pour 5 €/
    }
  ])('stops early $name, clicking nothing, and says why', async ({ setup, line, message }) => {
    const f = fixture(setup);
    const states: boolean[] = [];
    f.placement.subscribe((b) => states.push(b));
    const outcome = await f.run();
    expect(f.clicks).toEqual([]);
    expect(f.env.lines).toContain(line);
    expect(states).toEqual([false]);
    expect(outcome.kind).toBe('refused');
    expect(outcome.message).toMatch(/^Aucune mise placée : /);
    expect(outcome.message).toMatch(message);
  });

  it('tells the player what was placed, what was left out and where a refused click stopped it', async () => {
    const calibration = (except: number[] = []): CalibrationStoreValue => ({
      chips: chipsFor(['0.5']),
      numbers: allNumbers(except),
      doubler: null,
      clickDelay: 0.05
    });
    const done = await fixture({
      calibration: calibration(),
      session: { coveredNumbers: [4, 8], chipValue: 1 }
    }).run();
    expect(done).toEqual({
      kind: 'done',
      message: 'Mise placée : 2 numéros × 2 jetons de 0,50 €.'
    });

    const partial = await fixture({
      calibration: calibration([17, 20]),
      session: { coveredNumbers: [17, 0, 20], chipValue: 0.5 }
    }).run();
    expect(partial).toEqual({
      kind: 'partial',
      message: 'Mise partielle : 1 numéro × 1 jeton de 0,50 € ; non calibrés, non misés : 17, 20.'
    });

    let n = 0;
    const moved = await fixture({
      calibration: calibration(),
      session: { coveredNumbers: [1, 2, 3], chipValue: 0.5 },
      native: async () => {
        if (++n === 3)
          throw 'The pointer moved away from (102, 502) before the click: nothing was clicked';
        return null;
      }
    }).run();
    expect(moved.kind).toBe('partial');
    expect(moved.message).toBe(
      'Mise interrompue : le pointeur a bougé pendant la mise, le clic a été annulé. Des jetons ont pu rester sur la table : vérifiez-la avant le prochain spin.'
    );
  });

  it('reads the stored record when the shared store has no chips, and publishes it', async () => {
    const f = fixture({ session: { coveredNumbers: [9] } });
    f.env.storage.setItem(
      CALIBRATION_KEY,
      JSON.stringify({ chips: chipsFor(['1']), numbers: allNumbers(), doubler: null })
    );
    await f.run();
    expect(f.at()).toEqual(['chip 1', 'n9']);
    expect(f.store.get().chips).toEqual(chipsFor(['1']));
    expect(f.env.lines).toContain('[Quillet] Store vide, lecture localStorage...');

    const g = fixture();
    g.env.storage.setItem(CALIBRATION_KEY, '{oops');
    await g.run();
    expect(g.clicks).toEqual([]);
    expect(g.env.lines.some((l) => l.startsWith('[Quillet] Erreur lecture localStorage:'))).toBe(
      true
    );
  });

  it('fixes the numbers and positions at the start: later changes do not alter the running placement', async () => {
    const covered = [1, 2];
    const calibration: CalibrationStoreValue = {
      chips: chipsFor(['1']),
      numbers: allNumbers(),
      doubler: null,
      clickDelay: 0.1
    };
    const f = fixture({ calibration, session: { coveredNumbers: covered } });
    const done = f.placement.placeBets();
    await vi.advanceTimersByTimeAsync(50);
    covered.push(3);
    f.store.set({ chips: {}, numbers: {} });
    await vi.runAllTimersAsync();
    await done;
    expect(f.at()).toEqual(['chip 1', 'n1', 'n2']);
  });
});

describe('placement on a live session', () => {
  beforeEach(() => useFakeClock());
  afterEach(() => vi.useRealTimers());

  // A session with one fixed method on `numbers` (zero and repetition off).
  function livePlacement(
    numbers: number[],
    fields: { chipIndex: number; martingaleLevel: number; consecutiveLosses?: number }
  ) {
    const clicks: string[] = [];
    const env = testEnv(async (_cmd, args) => {
      clicks.push(label(args as { x: number; y: number }));
      return null;
    });
    const session = createSession(env, {
      fields: { methods: [method('M', 'fixed13', numbers)], playZero: false, playRepetition: false }
    });
    provideSubsystemState(session);
    session.update((s) => {
      s.chipIndex = fields.chipIndex;
      s.martingaleLevel = fields.martingaleLevel;
      s.consecutiveLosses = fields.consecutiveLosses ?? 0;
    });
    const store = valueStore<CalibrationStoreValue>({
      chips: chipsFor(['0.1', '1']),
      numbers: allNumbers(),
      doubler: DOUBLER,
      clickDelay: 0.05
    });
    const placement = sessionBetPlacement(session, env, env.native, store);
    return {
      env,
      session,
      clicks,
      run: async () => {
        const done = placement.placeBets();
        await vi.runAllTimersAsync();
        return done;
      }
    };
  }

  it.each([
    {
      name: 'more than 10 consecutive losses at level 3: one chip per number',
      numbers: [4, 8],
      fields: { chipIndex: 3, martingaleLevel: 3, consecutiveLosses: 11 },
      expected: ['chip 1', 'n4', 'n8'],
      line: '[LIMITE] 🛡️ SÉCURITÉ 10+ PERTES: Mise divisée par 2 (3x → 1x)'
    },
    {
      name: 'exactly 10 consecutive losses: the level stands (3 with the doubler)',
      numbers: [4, 8],
      fields: { chipIndex: 0, martingaleLevel: 3, consecutiveLosses: 10 },
      expected: ['chip 0.1', 'n4', 'n8', 'doubler', 'n4', 'n8'],
      line: '[Quillet] Multiplicateur total: 3 (f=1, d=1, e=1)'
    },
    {
      name: 'chip 0.10, level 4 on 13 numbers (5.20 €) under the 2 € cap: one chip each (1.30 €)',
      numbers: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13],
      fields: { chipIndex: 0, martingaleLevel: 4 },
      expected: ['chip 0.1', ...Array.from({ length: 13 }, (_, i) => `n${i + 1}`)],
      line: '[LIMITE] Multiplicateur: 4x → 1x | Total: 1.30€'
    }
  ])('$name', async ({ numbers, fields, expected, line }) => {
    const p = livePlacement(numbers, fields);
    await p.run();
    expect(p.clicks).toEqual(expected);
    expect(p.env.lines).toContain(line);
  });

  it.each([
    {
      name: 'after "Pause"',
      change: (s: SessionState) => void (s.paused = true),
      message: /en pause/
    },
    {
      name: 'in observation mode',
      change: (s: SessionState) => {
        s.paused = true;
        s.observationMode = true;
      },
      message: /mode observation/
    },
    {
      name: 'once the stop loss paused it',
      change: (s: SessionState) => {
        s.stopLoss = -5;
        s.methods[0].stakeSpent = 5;
        s.paused = true;
      },
      message: /stop loss atteint/
    },
    {
      name: 'once "Perte session max" stopped it',
      change: (s: SessionState) => {
        s.sessionMaxLossEnabled = true;
        s.sessionMaxLoss = -20;
        s.currentSessionProfit = -25;
        s.paused = true;
      },
      message: /stop loss atteint/
    },
    {
      name: 'when the enabled method covers nothing (stake 0,00 €)',
      change: (s: SessionState) => void (s.methods[0].fixedNumbers = []),
      message: /0,00 €/
    }
  ])('clicks nothing $name', async ({ change, message }) => {
    const p = livePlacement([4, 8, 15], { chipIndex: 3, martingaleLevel: 1 });
    p.session.update(change);
    const outcome = await p.run();
    expect(p.clicks).toEqual([]);
    expect(outcome.kind).toBe('refused');
    expect(outcome.message).toMatch(message);
  });

  it('reads the numbers covered by the enabled methods, with zero and the repeated number', async () => {
    const p = livePlacement([20, 5], { chipIndex: 3, martingaleLevel: 1 });
    p.session.update((s) => {
      s.playZero = true;
      s.playRepetition = true;
      s.lastSpun = 17;
    });
    await p.run();
    expect(p.clicks).toEqual(['chip 1', 'n0', 'n5', 'n17', 'n20']);
  });
});

describe('the bet placed is the bet booked', () => {
  beforeEach(() => useFakeClock());
  afterEach(() => vi.useRealTimers());

  /** A live session (booking included) with the given methods, and its placement. */
  function played(methods: [string, number[]][], fields: Partial<SessionState> = {}) {
    const clicks: string[] = [];
    const env = testEnv(async (cmd, args) => {
      if (cmd !== 'click_at_position') throw new Error(`no ${cmd}`);
      clicks.push(label(args as { x: number; y: number }));
      return null;
    });
    const live = createLiveSession(env, {
      fields: {
        methods: methods.map(([name, ns]) => method(name, 'fixed13', ns)),
        playZero: false,
        playRepetition: false
      }
    });
    live.update((s) => {
      s.autoSniper = false;
      s.stopGain = 1000;
      s.stopLoss = -1000;
      Object.assign(s, fields);
    });
    const store = valueStore<CalibrationStoreValue>({
      chips: chipsFor(['0.1', '1']),
      numbers: allNumbers(),
      doubler: DOUBLER,
      clickDelay: 0.05
    });
    const placement = sessionBetPlacement(live, env, env.native, store);
    return {
      env,
      live,
      clicks,
      place: async () => {
        const done = placement.placeBets();
        await vi.runAllTimersAsync();
        return done;
      }
    };
  }

  it('two methods on one number: it gets both chips, and 8 returns what the table pays', async () => {
    const p = played(
      [
        ['A', [4, 8]],
        ['B', [8, 15]]
      ],
      // A cap above the 4 € booked (the default 2 € would lower the chips).
      { chipIndex: 3, totalStakeCap: 10 }
    );
    expect(stakePerSpin(p.live.state)).toBe(4);
    const outcome = await p.place();
    expect(p.clicks).toEqual(['chip 1', 'n4', 'n8', 'n8', 'n15']);
    expect(outcome).toEqual({
      kind: 'done',
      message: 'Mise placée : 4 jetons de 1 € sur 3 numéros, 2 sur 8.'
    });
    p.live.onNumber(8);
    // 4 € staked, 2 chips of 1 € on 8 paid 36 to 1: 72 €, as the booking says.
    expect(p.live.state.currentSessionProfit).toBe(68);
    expect(p.live.state.totalReturn).toBe(72);
  });

  it('with the doubler, each number ends with its own count', async () => {
    const p = played(
      [
        ['A', [4, 8]],
        ['B', [8, 15]]
      ],
      { chipIndex: 3, martingaleLevel: 2, totalStakeCap: 10 }
    );
    await p.place();
    // 2, 4 and 2 chips: one each, doubled, then two more on 8.
    expect(p.clicks).toEqual(['chip 1', 'n4', 'n8', 'n15', 'doubler', 'n8', 'n8']);
  });

  it.each([
    {
      name: 'one method at x2 on 13 numbers (2,60 €) under the 2 € cap: 1,30 € placed and booked',
      methods: [['M', [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]]] as [string, number[]][],
      fields: { chipIndex: 0, martingaleLevel: 2 },
      nominal: 2.6,
      placed: 1.3,
      clicks: 13,
      spin: 20,
      net: -1.3
    },
    {
      name: 'two methods, 25 chips of 0,10 € on 20 numbers (2,50 €) under the 2 € cap: 2,00 € placed and booked',
      methods: [
        ['A', [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]],
        ['B', [9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20]]
      ] as [string, number[]][],
      fields: { chipIndex: 0 },
      nominal: 2.5,
      placed: 2,
      clicks: 20,
      spin: 10,
      // one chip on 10 pays 3,60 €
      net: 1.6
    }
  ])('$name', async ({ methods, fields, nominal, placed, clicks, spin, net }) => {
    const p = played(methods, fields);
    expect(stakePerSpin(p.live.state)).toBe(nominal);
    expect(placedStakePreview(p.live.state)).toBe(placed);
    await p.place();
    expect(p.clicks.filter((c) => c.startsWith('n'))).toHaveLength(clicks);
    const capital = p.live.state.capitalCurrent;
    p.live.onNumber(spin);
    expect(p.live.state.currentSessionProfit).toBe(net);
    expect(p.live.state.capitalCurrent).toBeCloseTo(capital + net, 10);
    const spent = p.live.state.methods.reduce((a, m) => a + m.stakeSpent, 0);
    expect(spent).toBeCloseTo(placed, 10);
    expect(
      p.env.lines.some((l) => l.startsWith('[MISE PLACÉE] Spin compté à la mise placée'))
    ).toBe(true);
    // The next spin, with nothing placed for it, is booked at the nominal stake again.
    const next = stakePerSpin(p.live.state);
    p.live.onNumber(36);
    expect(p.live.state.spinOutcomes[0].stake).toBe(next);
  });

  it('a placement stopped by a refused click books what reached the layout', async () => {
    let n = 0;
    const p = played([['M', [4, 8, 15]]], { chipIndex: 3 });
    p.env.native = typedNative(async () => {
      if (++n === 3) throw new Error('pointer moved away');
      return null;
    });
    // The placement reads the bridge it was given: build a new one over the failing side.
    const store = valueStore<CalibrationStoreValue>({
      chips: chipsFor(['1']),
      numbers: allNumbers(),
      clickDelay: 0.05
    });
    const placement = sessionBetPlacement(p.live, p.env, p.env.native, store);
    const done = placement.placeBets();
    await vi.runAllTimersAsync();
    expect((await done).kind).toBe('partial');
    p.live.onNumber(15); // only 4 got its chip
    expect(p.live.state.currentSessionProfit).toBe(-1);
  });
});
