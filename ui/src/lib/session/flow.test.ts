import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSession, type Session } from './session';
import {
  SPIN_STAGES,
  STAGE_NAMES,
  STAGE_OWNERS,
  SpinFlow,
  type StageName,
  type StageOwner
} from './flow';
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
  for (const name of STAGE_NAMES)
    session.useStage(STAGE_OWNERS[name], name, () => void ran.push(name));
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
        'aiSpinStart',
        'methodSnapshot',
        'aiSnapshotReading',
        'recordSpin',
        'localTrackers',
        'nativeRefresh',
        'sessionLearning',
        'autoSniper',
        'bookOrObserve',
        'aiOutcome',
        'bookSpin',
        'advanceStakeLevel',
        'applySpinNet',
        'checkStopLimits',
        'monitors',
        'promoteGhosts',
        'lossRules',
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
        'aiSpinStart',
        'methodSnapshot',
        'aiSnapshotReading',
        'recordSpin',
        'localTrackers',
        'nativeRefresh',
        'sessionLearning',
        'autoSniper',
        'bookOrObserve',
        'observeSpin',
        'pausedGapCounters',
        'promoteGhosts',
        'lossRules',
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
    session.useStage('staking', 'applySpinNet', (ctx) => void (ctx.booking.net = -1.3));
    session.onNumber(0); // 10th spin
    expect(ran).toEqual([
      'sniperAttributes',
      'aiSpinStart',
      'aiPrediction',
      'methodSnapshot',
      'aiSnapshotReading',
      'aiLearning',
      'recordSpin',
      'localTrackers',
      'nativeRefresh',
      'sessionLearning',
      'bookOrObserve',
      'aiOutcome',
      'bookSpin',
      'applySpinNet',
      'checkStopLimits',
      'queuePnlEntry',
      'monitors',
      'suiveuseProTracking',
      'promoteGhosts',
      'lossRules',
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
    session.useStage('sniper', 'sessionLearning', (_, s) => void (s.methods[0].enabled = false));
    session.useStage(
      'staking',
      'bookSpin',
      (ctx) => void (booked = ctx.snapshot.map((e) => e.full).flat())
    );
    session.onNumber(11);
    expect(booked).toEqual([1, 11, 5]);
    expect(session.state.history.slice(0, 2)).toEqual([11, 5]);
  });
});

describe('busy flag', () => {
  it('drops a spin entered while one is being processed', () => {
    const session = seeded([]);
    let inner = 0;
    session.useStage('staking', 'bookSpin', () => {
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
    session.useStage('sniper', 'sessionLearning', () => {
      throw new Error('boom');
    });
    session.useStage('session', 'suiveuseFollow', later);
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
    session.useStage('remote', 'remoteRecords', (ctx) => {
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
    session.useStage('staking', 'bookSpin', book);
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
    session.useStage('session', 'suiveuseFollow', () =>
      session.update((s) => void (s.chipIndex = 1))
    );
    session.useStage('remote', 'remoteRecords', (_, s) => void (inside = s.coveredNumbers.slice()));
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

describe('stage owners', () => {
  it('refuses a handler from a subsystem that does not own the stage', () => {
    const session = createSession(env);
    const plug = (owner: StageOwner, stage: StageName) =>
      session.useStage(owner as never, stage as never, () => {});
    expect(() => plug('ai', 'bookSpin')).toThrow(
      'spin stage "bookSpin" belongs to staking; ai cannot plug into it'
    );
    expect(() => plug('session', 'sniperSelection')).toThrow(/belongs to sniper/);
    expect(() => plug('staking', 'bookSpin')).not.toThrow();
  });

  it('gives every stage one owner, and built-in parts only to the session', () => {
    for (const def of SPIN_STAGES) expect(STAGE_OWNERS[def.name]).toBe(def.owner);
    expect(() => new SpinFlow({ monitors: () => {} } as never, env.logger)).toThrow(
      'spin stage "monitors" belongs to sniper, not the session'
    );
  });

  it('refuses a state field that is already there', () => {
    const session = createSession(env);
    session.provideState({ martingaleMax: 4 });
    expect(() => session.provideState({ martingaleMax: 6 })).toThrow(
      'state field "martingaleMax" is already provided'
    );
    expect(() => session.provideState({ history: [] } as never)).toThrow(/"history"/);
    expect(session.state.martingaleMax).toBe(4);
  });
});
