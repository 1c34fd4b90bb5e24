import { describe, expect, it } from 'vitest';
import { extractFeatures } from './hitCalibration';
import {
  EdgeMonitors,
  EMPTY_ATTRIBUTES,
  type MonitorInput,
  type PredictionAttributes
} from './monitors';

function logger() {
  const lines: string[] = [];
  return { lines, log: (...a: unknown[]) => void lines.push(a.join(' ')), warn() {}, error() {} };
}

const attrs: PredictionAttributes = {
  mode: 'sector',
  confidence: 80,
  activeSignals: ['sector', 'momentum', 'cluster'],
  category: 'SECTEUR',
  features: extractFeatures({ sectorZ: 2 }),
  hadNumbers: true
};

function input(over: Partial<MonitorInput> = {}): MonitorInput {
  return {
    hit: false,
    coverage: 7,
    ghost: false,
    snapshotKinds: ['sniperAI'],
    history: [5, 24],
    tour: 10,
    attributes: attrs,
    ...over
  };
}

/** Everything the monitors step can move, as plain data. */
function snapshot(
  m: EdgeMonitors,
  counters: { consecutiveWins: number; consecutiveLosses: number }
) {
  return JSON.parse(
    JSON.stringify({
      posterior: [m.posterior.alpha, m.posterior.beta, m.posterior.expectedHitRate],
      sprt: [m.sprt.logLR, m.sprt.observations],
      cusum: [m.cusum.observations, m.cusum.targetEMA],
      thompson: m.thompson.arms,
      calibration: [m.calibrator.totalUpdates, m.calibrator.bias],
      validator: m.validator.signals,
      malus: m.malus.entries,
      counters
    })
  );
}

describe('monitors step', () => {
  it.each([
    { name: 'only Suiveuse Pro', kinds: ['suiveusePro'] },
    { name: 'no method at all', kinds: [] }
  ])('$name: live outcomes change nothing, ghost outcomes are recorded', ({ kinds }) => {
    const m = new EdgeMonitors(logger());
    const counters = { consecutiveWins: 2, consecutiveLosses: 0 };
    const before = snapshot(m, counters);
    expect(m.update(input({ snapshotKinds: kinds }), counters).recorded).toBe(false);
    expect(snapshot(m, counters)).toEqual(before);

    const r = m.update(
      input({ snapshotKinds: kinds, ghost: true, hit: true, coverage: 9 }),
      counters
    );
    expect(r.recorded).toBe(true);
    expect([m.posterior.alpha, m.posterior.expectedHitRate]).toEqual([3, 9 / 37]);
    expect(m.sprt.observations).toBe(1);
    expect(counters).toEqual({ consecutiveWins: 3, consecutiveLosses: 0 });
  });

  it('updates every monitor in turn for a live miss', () => {
    const log = logger();
    const m = new EdgeMonitors(log);
    const counters = { consecutiveWins: 4, consecutiveLosses: 0 };
    m.update(input(), counters);
    expect([m.posterior.alpha, m.posterior.beta, m.posterior.expectedHitRate]).toEqual([
      2,
      3,
      7 / 37
    ]);
    expect(m.thompson.arms.SECTEUR).toEqual({ alpha: 2, beta: 9, totalPulls: 1 });
    expect(m.calibrator.totalUpdates).toBe(1);
    expect(m.sprt.observations).toBe(1);
    expect(m.cusum.observations).toBe(1);
    // The mode counts once as the mode and once as an active signal; "cluster" has no entry.
    expect(m.validator.signals.sector.count).toBe(2);
    expect(m.validator.signals.momentum.count).toBe(1);
    expect(m.validator.signals.sector.brierSum).toBeCloseTo(2 * 0.64, 12);
    expect(m.malus.multiplier('SECTEUR')).toBeCloseTo(0.93, 12);
    expect(counters).toEqual({ consecutiveWins: 0, consecutiveLosses: 1 });
  });

  it('before the first selection the attributes are empty: no Thompson, calibration, validator or malus', () => {
    const m = new EdgeMonitors(logger());
    const counters = { consecutiveWins: 0, consecutiveLosses: 0 };
    m.update(input({ attributes: EMPTY_ATTRIBUTES, hit: true }), counters);
    expect(m.thompson.arms.PATTERN.totalPulls).toBe(0);
    expect(m.calibrator.totalUpdates).toBe(0);
    expect(Object.values(m.validator.signals).every((e) => e.count === 0)).toBe(true);
    expect(m.malus.entries.PATTERN.hits).toBe(0);
    expect(m.posterior.alpha).toBe(3);
    expect(counters.consecutiveWins).toBe(1);
  });

  it('signals of a prediction without numbers are not validated, the mode is', () => {
    const m = new EdgeMonitors(logger());
    m.update(input({ attributes: { ...attrs, hadNumbers: false } }), {
      consecutiveWins: 0,
      consecutiveLosses: 0
    });
    expect(m.validator.signals.sector.count).toBe(1);
    expect(m.validator.signals.momentum.count).toBe(0);
  });

  it('a CUSUM alarm logs and resets the posterior softly, the SPRT, the CUSUM and the arms', () => {
    const log = logger();
    const m = new EdgeMonitors(log);
    const counters = { consecutiveWins: 0, consecutiveLosses: 0 };
    // 39 quiet observations on a history of two equal spins (distance 0)...
    for (let i = 0; i < 39; i++) m.update(input({ history: [5, 5], hit: i % 3 === 0 }), counters);
    expect(m.cusum.isChangeDetected()).toBe(false);
    m.cusum.upperSum = 100; // a large accumulated shift
    m.thompson.arms.PATTERN.alpha = 5;
    const posterior = [m.posterior.alpha, m.posterior.beta];
    const r = m.update(input({ history: [5, 5], hit: true, tour: 77 }), counters);
    expect(r.cusumAlarm).toBe(true);
    expect(log.lines).toContain('[CUSUM v11.0] DEALER CHANGE DETECTED at spin 77! Resetting...');
    expect(m.posterior.alpha).toBeCloseTo(2 + (posterior[0] + 1 - 2) * 0.5, 12);
    expect(m.posterior.beta).toBeCloseTo(2 + (posterior[1] - 2) * 0.5, 12);
    expect([m.sprt.logLR, m.sprt.observations]).toEqual([0, 0]);
    expect([m.cusum.upperSum, m.cusum.lastAlarmAt]).toEqual([0, 40]);
    expect(m.thompson.arms.PATTERN.alpha).toBe(3);
  });

  it('the CUSUM waits for two spins in the history', () => {
    const m = new EdgeMonitors(logger());
    m.update(input({ history: [5] }), { consecutiveWins: 0, consecutiveLosses: 0 });
    expect(m.cusum.observations).toBe(0);
  });
});

describe('SPRT gate', () => {
  it.each([
    { name: 'warm-up below 20 observations', beta: 15, logLR: 5, want: 'warmup' },
    { name: 'edge', beta: 16, logLR: 2.8, want: 'edge' },
    { name: 'random', beta: 16, logLR: -1.6, want: 'random' },
    { name: 'undecided', beta: 16, logLR: 0.2, want: 'undecided' }
  ])('$name', ({ beta, logLR, want }) => {
    const m = new EdgeMonitors(logger());
    m.posterior.beta = beta + 2;
    m.posterior.alpha = 2;
    m.sprt.logLR = logLR;
    expect(m.gate([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11], 40).decision).toBe(want);
  });

  it('writes one line per decision; the random rate uses 7 numbers for an empty pick', () => {
    const log = logger();
    const m = new EdgeMonitors(log);
    m.posterior.alpha = 4;
    m.posterior.beta = 20;
    m.sprt.logLR = -0.5;
    const v = m.gate([], 22);
    expect(v.randomRate).toBe(7 / 37);
    m.logGate(v, [], true);
    const lb = (4 / 24 - 1.28 * Math.sqrt((4 * 20) / (24 * 24 * 25))) * 100;
    expect(log.lines.at(-1)).toBe(
      `[SPRT v11.0] UNDECIDED: betting live [DEFENSIVE] (LB90=${lb.toFixed(1)}% vs random=18.9%, logLR=-0.50)`
    );
    m.logGate({ ...v, decision: 'random', logLR: -1.6 }, [3, 26], false);
    expect(log.lines.at(-1)).toBe(
      '[SPRT v13.3] 👻 GHOST: H0 accepted (logLR=-1.60) → observation sans mise (virtual: 3, 26)'
    );
    m.logGate({ ...v, decision: 'edge', logLR: 3 }, [3], false);
    expect(log.lines.at(-1)).toBe('[SPRT v11.0] EDGE CONFIRMED: logLR=3.00 > 2.77 -> betting live');
    m.logGate({ ...v, decision: 'warmup', observations: 12.5 }, [3], false);
    expect(log.lines.at(-1)).toBe('[SPRT v11.0] Warmup: 12.5/20 observations');
  });
});

describe('reset table', () => {
  type Part =
    | 'posterior'
    | 'sprt'
    | 'cusum'
    | 'thompson'
    | 'calibration'
    | 'validator'
    | 'malus'
    | 'learning';

  /** Monitors with every part moved away from its start. */
  function busy(): EdgeMonitors {
    const m = new EdgeMonitors(logger());
    const counters = { consecutiveWins: 0, consecutiveLosses: 0 };
    for (let i = 0; i < 30; i++) {
      m.update(
        input({
          history: [i % 37, (i * 7) % 37],
          hit: i % 4 === 0,
          attributes: { ...attrs, confidence: 90 }
        }),
        counters
      );
      m.learning.update(i % 37, (i + 3) % 37, [1, 2, 3]);
    }
    m.cusum.lastAlarmAt = 3;
    return m;
  }

  function state(m: EdgeMonitors): Record<Part, string> {
    return {
      posterior: JSON.stringify([m.posterior.alpha, m.posterior.beta]),
      sprt: JSON.stringify([m.sprt.logLR, m.sprt.observations]),
      cusum: JSON.stringify([m.cusum.observations, m.cusum.lastAlarmAt, m.cusum.targetEMA]),
      thompson: JSON.stringify(m.thompson.arms),
      calibration: JSON.stringify([m.calibrator.bias, m.calibrator.totalUpdates]),
      validator: JSON.stringify(m.validator.signals),
      malus: JSON.stringify(m.malus.entries),
      learning: JSON.stringify([m.learning.signatureDistances, m.learning.predictionHistory])
    };
  }

  it.each<{ event: string; run: (m: EdgeMonitors) => void; changed: Part[] }>([
    {
      event: 'CUSUM alarm',
      run: (m) => m.onCusumAlarm(),
      changed: ['posterior', 'sprt', 'cusum', 'thompson']
    },
    {
      event: 'dealer change',
      run: (m) => m.onDealerChange(),
      changed: ['posterior', 'malus', 'learning']
    },
    {
      event: 'resetSniperSession',
      run: (m) => m.resetForSniperSession(),
      changed: ['posterior', 'sprt', 'cusum', 'thompson', 'calibration', 'validator']
    },
    {
      event: 'startNewSession',
      run: (m) => m.resetForNewSession(),
      changed: [
        'posterior',
        'sprt',
        'cusum',
        'thompson',
        'calibration',
        'validator',
        'malus',
        'learning'
      ]
    },
    {
      event: 'resetSessionCounters',
      run: (m) => m.resetForCounters(),
      changed: ['malus', 'learning']
    }
  ])('$event resets exactly its columns', ({ run, changed }) => {
    const m = busy();
    const before = state(m);
    const rate = m.posterior.expectedHitRate;
    run(m);
    const after = state(m);
    const moved = (Object.keys(before) as Part[]).filter((k) => before[k] !== after[k]);
    expect(moved.sort()).toEqual([...changed].sort());
    expect(m.posterior.expectedHitRate).toBe(rate); // never reset
  });

  it('full resets restore the start values; the dealer change only empties the distances', () => {
    const m = busy();
    m.resetForNewSession();
    expect([m.posterior.alpha, m.posterior.beta]).toEqual([2, 2]);
    expect(m.calibrator.bias).toBe(-0.5);
    expect(m.cusum.observations).toBe(0);
    expect(m.learning.totalSpins).toBe(0);
    const d = busy();
    const outcomes = d.learning.predictionHistory.length;
    d.onDealerChange();
    expect(d.learning.signatureDistances).toEqual([]);
    expect(d.learning.predictionHistory).toHaveLength(outcomes);
  });
});
