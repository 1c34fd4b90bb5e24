import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSession, type Session } from './session';
import { STAGE_NAMES, type StageName } from './flow';
import { method, testEnv, useFakeClock, type TestEnv } from '$test/sessionEnv';

let env: TestEnv;
beforeEach(() => {
  useFakeClock();
  env = testEnv();
});
afterEach(() => vi.useRealTimers());

/** Registers a recorder on every stage and returns the list of stages that ran. */
function traceStages(session: Session): StageName[] {
  const ran: StageName[] = [];
  for (const name of STAGE_NAMES) session.useStage(name, () => void ran.push(name));
  return ran;
}

function seeded(history: number[], extra: Parameters<typeof createSession>[1] = {}) {
  const session = createSession(env, {
    ...extra,
    fields: { history, tour: history.length, ...extra.fields }
  });
  return session;
}

describe('per-spin flow order', () => {
  it.each([
    {
      name: 'live spin with an enabled method and automatic SNIPER',
      paused: false,
      expected: [
        'sniperAttributes',
        'methodSnapshot',
        'recordSpin',
        'localTrackers',
        'nativeRefresh',
        'sessionLearning',
        'autoSniper',
        'sniperSelection',
        'bookOrObserve',
        'bookSpin',
        'advanceStakeLevel',
        'applySpinNet',
        'checkStopLimits',
        'monitors',
        'promoteGhosts',
        'recordOutcome',
        'suiveuseFollow',
        'remoteRecords'
      ]
    },
    {
      name: 'paused spin: observation branch only',
      paused: true,
      expected: [
        'sniperAttributes',
        'methodSnapshot',
        'recordSpin',
        'localTrackers',
        'nativeRefresh',
        'sessionLearning',
        'autoSniper',
        'sniperSelection',
        'bookOrObserve',
        'observeSpin',
        'pausedGapCounters',
        'promoteGhosts',
        'recordOutcome',
        'suiveuseFollow',
        'remoteRecords'
      ]
    }
  ])('$name', ({ paused, expected }) => {
    const session = seeded([1, 2, 3], {
      fields: {
        paused,
        methods: [
          method('SNIPER', 'sniperAI', [], false),
          method('Douzaine Or', 'fixed13', [1, 2, 3])
        ]
      }
    });
    const ran = traceStages(session);
    session.onNumber(7);
    expect(ran).toEqual(expected);
  });

  it('runs the conditional stages only when their condition holds', () => {
    const session = seeded([4, 5, 6, 7, 8, 9, 10, 11, 12], {
      fields: {
        methods: [
          method('SNIPER', 'sniperAI', [1]),
          method('Remote AI', 'halvexAI', []),
          method('Suiveuse Pro', 'suiveusePro', [])
        ]
      }
    });
    session.update((s) => {
      s.aiLearningEnabled = true;
      s.aiAutoRefresh = true;
      s.autoSniper = false;
    });
    const ran = traceStages(session);
    session.useStage('applySpinNet', (ctx) => void (ctx.booking.net = -1.3));
    session.onNumber(0); // 10th spin
    expect(ran).toEqual([
      'sniperAttributes',
      'aiPrediction',
      'methodSnapshot',
      'aiLearning',
      'recordSpin',
      'localTrackers',
      'nativeRefresh',
      'sessionLearning',
      'bookOrObserve',
      'bookSpin',
      'applySpinNet',
      'checkStopLimits',
      'queuePnlEntry',
      'monitors',
      'suiveuseProTracking',
      'promoteGhosts',
      'recordOutcome',
      'suiveuseFollow',
      'remoteRecords',
      'aiAutoRefresh',
      'sniperFollowUp'
    ]);
  });

  it('takes the booking snapshot before the spin is recorded and keeps it whatever the flow changes', () => {
    const session = seeded([5, 9, 14], {
      fields: {
        playZero: false,
        playRepetition: true,
        lastSpun: 5,
        methods: [method('Finale Ace', 'fixed13', [1, 11])]
      }
    });
    let booked: number[] = [];
    session.useStage('sessionLearning', (_, s) => void (s.methods[0].enabled = false));
    session.useStage('bookSpin', (ctx) => void (booked = ctx.snapshot.map((e) => e.full).flat()));
    session.onNumber(11);
    expect(booked).toEqual([1, 11, 5]);
    expect(session.state.history.slice(0, 2)).toEqual([11, 5]);
  });
});

describe('busy flag', () => {
  it('drops a spin entered while one is being processed', () => {
    const session = seeded([]);
    let inner = 0;
    session.useStage('bookSpin', () => {
      inner++;
      session.onNumber(22);
    });
    session.onNumber(3);
    expect(session.state.history).toEqual([3]);
    expect(inner).toBe(1);
    expect(session.state.isProcessingSpin).toBe(false);
  });

  it('is released when a stage throws; earlier steps stay done and later ones do not run', () => {
    const session = seeded([]);
    const later = vi.fn();
    session.useStage('sessionLearning', () => {
      throw new Error('boom');
    });
    session.useStage('suiveuseFollow', later);
    session.onNumber(17);
    expect(session.state.isProcessingSpin).toBe(false);
    expect(session.state.history).toEqual([17]);
    expect(session.state.tour).toBe(1);
    expect(later).not.toHaveBeenCalled();
    expect(env.lines.some((l) => l.includes('boom'))).toBe(true);
    session.onNumber(18);
    expect(session.state.history).toEqual([18, 17]);
  });

  it.each([37, -1, 2.5, Number.NaN, '5' as unknown as number])(
    'ignores the invalid spin %s',
    (bad) => {
      const session = seeded([1]);
      session.onNumber(bad);
      expect(session.state.history).toEqual([1]);
      expect(session.state.tour).toBe(1);
    }
  );
});

describe('deferred work', () => {
  it('starts after the handler returns, and its failures stay out of the flow', async () => {
    const session = seeded([1, 2, 3], {
      fields: { methods: [method('Douzaine Or', 'fixed13', [1, 2, 3])] }
    });
    const order: string[] = [];
    session.useStage('remoteRecords', (ctx) => {
      ctx.defer(() => void order.push('sync task'));
      ctx.defer(() => Promise.reject(new Error('offline')));
      ctx.defer(() => {
        throw new Error('broken');
      });
    });
    session.onNumber(5);
    order.push('handler returned');
    expect(order).toEqual(['handler returned']);
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(['handler returned', 'sync task']);
    expect(env.lines.filter((l) => l.startsWith('[onNumber] Deferred task error:'))).toHaveLength(
      2
    );
    expect(session.state.history[0]).toBe(5);
  });
});

describe('automatic SNIPER step', () => {
  const selector = (numbers: number[], ghost: number[] = []) =>
    vi.fn(
      (ctx: {
        sniper: { numbers: number[] | null; ghostNumbers: number[]; confidence: number };
      }) => {
        ctx.sniper.numbers = numbers;
        ctx.sniper.ghostNumbers = ghost;
        ctx.sniper.confidence = 0;
      }
    );

  it('injects the selection, and a repeated number reuses it without running the selection', () => {
    const session = seeded([1, 2, 3], { fields: { methods: [method('SNIPER', 'sniperAI', [])] } });
    const select = selector([4, 21, 2]);
    session.useStage('sniperSelection', select);
    session.onNumber(9);
    const sniper = session.state.methods[0];
    expect(sniper.fixedNumbers).toEqual([4, 21, 2]);
    expect(sniper.enabled).toBe(true);
    expect(session.state.lastSniperSpin).toBe(9);
    expect(env.lines).toContain(
      '[AUTO] ✅ Injection SYNCHRONE terminée - 3 numéros prêts pour Kelly'
    );
    expect(
      env.lines.some(
        (l) => l.startsWith('[AUTO] 🎯 Cible verrouillée: 4, 21, 2') && l.includes('50')
      )
    ).toBe(true);

    const revision = session.state.methodsRevision;
    let stepNumbers: number[] | null = null;
    session.useStage('bookSpin', (ctx) => void (stepNumbers = ctx.sniper.numbers));
    session.onNumber(9);
    expect(select).toHaveBeenCalledTimes(1);
    expect(stepNumbers).toEqual([4, 21, 2]);
    // only the Suiveuse step bumps the revision on the repeated spin
    expect(session.state.methodsRevision).toBe(revision + 1);
  });

  it('needs three spins and the automatic mode', () => {
    const select = selector([1]);
    const short = seeded([1], { fields: { methods: [method('SNIPER', 'sniperAI', [])] } });
    short.useStage('sniperSelection', select);
    short.onNumber(5);
    expect(select).not.toHaveBeenCalled();
    expect(short.state.lastSniperSpin).toBe(-1);
  });

  it('scores ghost numbers at the following spin only, and drops them while paused', () => {
    const session = seeded([1, 2, 3], {
      fields: {
        methods: [method('SNIPER', 'sniperAI', [7, 8]), method('Douzaine Or', 'fixed13', [1, 2])]
      }
    });
    session.useStage('sniperSelection', selector([], [26, 0, 32]));
    const outcomes: unknown[] = [];
    session.useStage('monitors', (ctx) => void outcomes.push(ctx.monitorOutcome));
    let bookedSniper: number[] | undefined;
    session.useStage('bookSpin', (ctx) => {
      bookedSniper ??= ctx.snapshot.find((e) => e.method.name === 'SNIPER')?.base;
    });

    session.onNumber(7); // turns to ghost, SNIPER bet placed before it is still booked
    expect(bookedSniper).toEqual([7, 8]);
    expect(session.state.methods[0].enabled).toBe(false);
    expect(session.state.pendingGhostNumbers).toEqual([26, 0, 32]);
    expect(outcomes[0]).toMatchObject({ ghost: false });

    session.onNumber(0);
    expect(outcomes[1]).toEqual({ hit: true, coverage: 3, ghost: true, ghostNumbers: [26, 0, 32] });
    expect(
      env.lines.some((l) => l.startsWith('[GHOST VIRTUAL] Spin 0') && l.includes('HIT ✅'))
    ).toBe(true);

    session.update((s) => void (s.paused = true));
    session.onNumber(5);
    expect(session.state.pendingGhostNumbers).toEqual([26, 0, 32]); // new ghosts from this spin
    session.useStage('sniperSelection', (ctx) => void (ctx.sniper.ghostNumbers = []));
    session.onNumber(6);
    expect(outcomes).toHaveLength(2);
  });

  it('skips the monitors with no enabled method and no pending ghost numbers', () => {
    const session = seeded([1, 2, 3]);
    const monitors = vi.fn();
    session.useStage('monitors', monitors);
    session.onNumber(4);
    expect(monitors).not.toHaveBeenCalled();
  });
});

describe('paused spins', () => {
  it('move the gap counters on the base sets and book nothing', () => {
    const session = seeded([1, 2, 3], {
      fields: {
        paused: true,
        methods: [
          method('Finale Ace', 'fixed13', [1, 11, 21, 31]),
          method('Finale Duo', 'fixed13', [2, 12])
        ]
      }
    });
    const book = vi.fn();
    session.useStage('bookSpin', book);
    session.onNumber(11);
    session.onNumber(0); // covered through the zero option only: not a base hit
    expect(session.state.gapCounters).toEqual({ 'Finale Ace': 1, 'Finale Duo': 2 });
    expect(book).not.toHaveBeenCalled();
    expect(env.lines).toContain('[PAUSE WIN] Finale Ace: écart reset (numéro propre)');
    expect(env.lines).toContain('[PAUSE MISS] Finale Duo: écart=2');
  });
});

describe('Suiveuse targets and derived values', () => {
  it('every Suiveuse follows the spin, and derived values change only after the handler', () => {
    const session = seeded([], {
      fields: {
        playZero: false,
        playRepetition: true,
        methods: [method('Suiveuse', 'suiveuse', [], true), method('Off', 'suiveuse', [], false)]
      }
    });
    expect(session.state.coveredNumbers).toEqual([]);
    let inside: number[] = [];
    session.useStage('suiveuseFollow', () => session.update((s) => void (s.chipIndex = 1)));
    session.useStage('remoteRecords', (_, s) => void (inside = s.coveredNumbers.slice()));
    session.onNumber(0);
    expect(inside).toEqual([]);
    expect(session.state.chipValue).toBe(0.2);
    expect(session.state.methods.map((m) => m.followTarget)).toEqual([0, 0]);
    // neighbours of 0 within six pockets plus 0 itself
    expect([...session.state.coveredNumbers].sort((a, b) => a - b)).toEqual(
      [0, 3, 4, 2, 12, 15, 19, 21, 26, 28, 32, 35, 7].sort((a, b) => a - b)
    );
  });

  it('recomputes chip value, payout and coverage quality after an update', () => {
    const session = seeded([], {
      fields: {
        playZero: false,
        playRepetition: false,
        methods: [method('A', 'fixed13', [1, 2, 3, 4])]
      }
    });
    session.update((s) => {
      s.chipIndex = 6;
      s.rouletteType = 'lightning';
      s.bonusMultiplier = 50;
      s.hotNumbers = [1, 2];
      s.dormantNumbers = [3];
      s.maxGapAlerts = [1, 2, 3, 4];
    });
    expect(session.state.chipValue).toBe(25);
    expect(session.state.effectivePayout).toBe(1500);
    expect(session.state.coverageQuality).toBeCloseTo(0.5 + 0.2 * 0.5 + 0.15 * 0.25 + 0.15);
    session.update((s) => void (s.rouletteType = 'classic'));
    expect(session.state.effectivePayout).toBe(36);
  });
});
