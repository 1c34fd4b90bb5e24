import { describe, expect, it } from 'vitest';
import {
  createEvaluation,
  localWalkForward,
  recommendationOf,
  type Evaluation
} from './evaluation';
import type { JsonNative } from '$lib/session/env';
import { testEnv, type TestEnv } from '$test/sessionEnv';

const spins = (n: number, f: (i: number) => number = (i) => (i * 7) % 37) =>
  Array.from({ length: n }, (_, i) => f(i));

function setup(history: number[], native?: JsonNative): { ev: Evaluation; env: TestEnv } {
  const env = testEnv(native);
  const ev = createEvaluation({ native: env.native, logger: env.logger, history: () => history });
  return { ev, env };
}

describe('minimum histories', () => {
  it.each([
    ['runBacktest', 49],
    ['compareStrategies', 49],
    ['runMonteCarlo', 49]
  ] as const)('%s refuses %i spins without calling the native side', async (op, n) => {
    const { ev, env } = setup(spins(n), () => Promise.resolve({}));
    expect(await ev[op]()).toBeNull();
    expect(env.calls).toEqual([]);
    expect(env.lines).toEqual(["[BACKTESTER] Pas assez d'historique (min 50 spins)"]);
    expect(ev.state.backtestPanel.isRunning).toBe(false);
  });

  it.each([
    [99, "[WALK-FORWARD] Pas assez d'historique (min 100 spins)"],
    // Fewer than one training and test slice (200 + 50): the native side has no window.
    [100, "[WALK-FORWARD] Pas assez d'historique pour une fenêtre (min 250 spins)"],
    [249, "[WALK-FORWARD] Pas assez d'historique pour une fenêtre (min 250 spins)"]
  ])('the walk-forward refuses %i spins and leaves its running flag down', async (n, line) => {
    const { ev, env } = setup(spins(n), () => Promise.resolve({}));
    expect(await ev.runWalkForward()).toBeNull();
    expect(env.calls).toEqual([]);
    expect(env.lines).toEqual([line]);
    expect(ev.state.walkForwardRunning).toBe(false);
  });

  it('exactly 50 spins are enough for the three backtest operations', async () => {
    const { ev, env } = setup(spins(50), () => Promise.resolve({ best_strategy: 'markov' }));
    await ev.runBacktest();
    await ev.compareStrategies();
    await ev.runMonteCarlo();
    expect(env.calls.map((c) => c.cmd)).toEqual([
      'run_backtest',
      'compare_strategies',
      'run_monte_carlo'
    ]);
  });
});

describe('what the backtest operations send and keep', () => {
  it('sends the panel settings, a copy of the history and 100 simulations', async () => {
    const history = spins(60);
    const { ev, env } = setup(history, () => Promise.resolve({ simulations: 100 }));
    ev.setPanel({ selectedStrategy: 'voisins', useKelly: false, martingaleType: 'aggressive' });
    await ev.runMonteCarlo();
    const { config, simulations } = env.calls[0].args as {
      config: Record<string, unknown>;
      simulations: number;
    };
    expect(simulations).toBe(100);
    expect(config).toEqual({
      history,
      initial_capital: 300,
      chip_value: 1,
      strategy: 'voisins',
      martingale_type: 'aggressive',
      max_martingale: 10,
      use_kelly: false,
      kelly_safety: 0.2,
      min_history_for_prediction: 20
    });
    expect(config.history).not.toBe(history);
    expect(ev.state.backtestPanel.monteCarloResults).toEqual({ simulations: 100 });
    expect(env.lines[0]).toMatch(/^\[BACKTESTER\] Monte Carlo:/);
  });

  it('the comparison always sends "sniper", whatever strategy is selected', async () => {
    const { ev, env } = setup(spins(60), () => Promise.resolve({ best_strategy: 'tiers' }));
    ev.setPanel({ selectedStrategy: 'orphelins' });
    await ev.compareStrategies();
    expect((env.calls[0].args.config as { strategy: string }).strategy).toBe('sniper');
    expect(ev.state.backtestPanel.selectedStrategy).toBe('orphelins');
    expect(ev.state.backtestPanel.multiResults).toEqual({ best_strategy: 'tiers' });
  });

  it('spins entered while a call runs do not reach it', async () => {
    const history = spins(55);
    let answer!: (v: unknown) => void;
    const { ev, env } = setup(history, () => new Promise((ok) => (answer = ok)));
    const run = ev.runBacktest();
    expect(ev.state.backtestPanel.isRunning).toBe(true);
    history.unshift(3, 4, 5);
    answer({ total_spins: 55 });
    await run;
    expect((env.calls[0].args.config as { history: number[] }).history).toHaveLength(55);
    expect(ev.state.backtestPanel.isRunning).toBe(false);
  });

  it('a failure is logged, returns null, clears isRunning and keeps the other results', async () => {
    let fail = false;
    const { ev, env } = setup(spins(60), (cmd) =>
      fail ? Promise.reject('bridge down') : Promise.resolve({ cmd })
    );
    await ev.runBacktest();
    fail = true;
    expect(await ev.compareStrategies()).toBeNull();
    expect(await ev.runBacktest()).toBeNull();
    expect(ev.state.backtestPanel.isRunning).toBe(false);
    expect(ev.state.backtestPanel.results).toEqual({ cmd: 'run_backtest' });
    expect(env.lines.slice(1)).toEqual([
      '[BACKTESTER] Erreur comparaison: bridge down',
      '[BACKTESTER] Erreur: bridge down'
    ]);
  });

  it('the best strategy is selected and backtested; nothing happens without a comparison', async () => {
    const { ev, env } = setup(spins(60), (cmd) =>
      Promise.resolve(cmd === 'compare_strategies' ? { best_strategy: 'signature' } : { ok: 1 })
    );
    expect(await ev.selectBestStrategy()).toBeNull();
    expect(env.calls).toEqual([]);
    await ev.compareStrategies();
    expect(await ev.selectBestStrategy()).toEqual({ ok: 1 });
    expect(ev.state.backtestPanel.selectedStrategy).toBe('signature');
    expect((env.calls[1].args.config as { strategy: string }).strategy).toBe('signature');
    expect(env.lines).toContain('[BACKTESTER] Stratégie sélectionnée: SIGNATURE');
  });

  it('keeps the settings within their bounds', () => {
    const { ev } = setup([]);
    ev.setPanel({ kellySafety: 0.9, initialCapital: 5 });
    expect(ev.state.backtestPanel).toMatchObject({ kellySafety: 0.5, initialCapital: 10 });
    ev.setPanel({ kellySafety: 0, initialCapital: 20000 });
    expect(ev.state.backtestPanel).toMatchObject({ kellySafety: 0.05, initialCapital: 10000 });
  });
});

describe('walk-forward', () => {
  it('sends its windows and judges the reliability score', async () => {
    const cases = [
      [72.44, '[WALK-FORWARD] Fiabilite: 72.4% - STRATEGIE VALIDEE'],
      [59.96, '[WALK-FORWARD] Fiabilite: 60.0% - STRATEGIE A RISQUE'],
      [undefined, '[WALK-FORWARD] Fiabilite: 0.0% - STRATEGIE A RISQUE']
    ] as const;
    for (const [score, line] of cases) {
      const { ev, env } = setup(spins(250), () =>
        Promise.resolve({ windows: [], aggregate: { reliability_score: score } })
      );
      await ev.runWalkForward();
      expect(env.calls[0]).toEqual({
        cmd: 'run_walk_forward',
        args: {
          history: spins(250),
          strategy: 'sniper',
          trainWindow: 200,
          testWindow: 50,
          stepSize: 25
        }
      });
      expect(env.lines[1]).toBe(line);
      expect(ev.state.walkForwardRunning).toBe(false);
    }
  });

  it.each([
    ['sniper', 'sniper', 'SNIPER (Combinée)'],
    ['markov', 'markov', 'Chaînes de Markov'],
    ['sectors', 'sector', 'Secteurs Chauds'],
    ['signature', 'hot', 'Numéros chauds (« Signature Croupier » n’a pas de validation propre)'],
    ['tiers', 'hot', 'Numéros chauds (« Tiers du Cylindre » n’a pas de validation propre)'],
    ['voisins', 'hot', 'Numéros chauds (« Voisins du Zéro » n’a pas de validation propre)'],
    ['orphelins', 'hot', 'Numéros chauds (« Orphelins » n’a pas de validation propre)']
  ])(
    'the selection %s sends a strategy the native side knows (%s) and the result names it',
    async (selected, sent, label) => {
      const { ev, env } = setup(spins(300), () => Promise.resolve({ windows: [], aggregate: {} }));
      ev.setPanel({ selectedStrategy: selected });
      await ev.runWalkForward();
      expect(env.calls[0].args.strategy).toBe(sent);
      expect(ev.state.walkForwardStrategy).toEqual({ sent, label });
    }
  );

  it('falls back to the local estimate when the native call fails', async () => {
    const history = spins(300);
    const { ev, env } = setup(history, () => Promise.reject('command run_walk_forward not found'));
    const result = await ev.runWalkForward();
    expect(result).toEqual(localWalkForward(history));
    expect(ev.state.walkForwardResult).toEqual(result);
    expect(ev.state.walkForwardStrategy?.label).toBe(
      'Estimation locale : les 7 numéros les plus fréquents'
    );
    expect(env.lines).toEqual(['[WALK-FORWARD] Erreur: command run_walk_forward not found']);
    expect(ev.state.walkForwardRunning).toBe(false);
  });
});

describe('local walk-forward estimate', () => {
  it('below 250 spins: no window, insufficient data', () => {
    expect(localWalkForward(spins(249))).toEqual({
      windows: [],
      aggregate: {
        windows_run: 0,
        avg_profit: 0,
        avg_win_rate: 0,
        consistency: 0,
        reliability_score: 0,
        recommendation: 'INSUFFICIENT_DATA'
      }
    });
  });

  it('exactly 250 spins give one window; ties pick the lower number', () => {
    // The 200 training spins cycle through 0..36: 0..14 fall 6 times each, so the
    // 7 played are 0..6 and 7 (as frequent) is left out. Test: 10 spins on 6, 40 on 7.
    const history = [
      ...Array.from({ length: 200 }, (_, i) => i % 37),
      ...Array.from({ length: 50 }, (_, i) => (i < 10 ? 6 : 7))
    ];
    const { windows, aggregate } = localWalkForward(history);
    expect(windows).toHaveLength(1);
    const w = windows[0];
    expect(w).toMatchObject({ train_start: 0, train_end: 200, test_start: 200, test_end: 250 });
    expect(w.profit).toBe(10 * 28 - 40 * 7);
    expect(w.win_rate).toBe(20);
    expect(w.edge).toBeCloseTo(20 - 700 / 37, 10);
    // profit 0 → profit score 50; edge ≈ 1.08 → edge score ≈ 10.8; consistency 0.
    expect(aggregate.windows_run).toBe(1);
    expect(aggregate.consistency).toBe(0);
    expect(aggregate.reliability_score).toBeCloseTo(0.3 * 50 + 0.2 * (20 - 700 / 37) * 10, 10);
    expect(aggregate.recommendation).toBe('NOT_RECOMMENDED');
  });

  it('a number that keeps falling in training and test scores as strongly recommended', () => {
    // 25 windows' worth of spins, 17 every other spin: each test slice wins 25 of 50.
    const history = spins(400, (i) => (i % 2 === 0 ? 17 : i % 37));
    const { windows, aggregate } = localWalkForward(history);
    expect(windows.map((w) => w.train_start)).toEqual([0, 25, 50, 75, 100, 125, 150]);
    for (const w of windows) expect(w.win_rate).toBeGreaterThanOrEqual(50);
    expect(aggregate.windows_run).toBe(7);
    expect(aggregate.consistency).toBe(100);
    expect(aggregate.avg_profit).toBeGreaterThan(10);
    expect(aggregate.reliability_score).toBe(100);
    expect(aggregate.recommendation).toBe('STRONGLY_RECOMMENDED');
  });

  it.each([
    [75, 'STRONGLY_RECOMMENDED'],
    [70, 'STRONGLY_RECOMMENDED'],
    [60, 'RECOMMENDED'],
    [50, 'CAUTIOUS'],
    [49.9, 'NOT_RECOMMENDED']
  ])('a score of %f is %s', (score, rec) => {
    expect(recommendationOf(score)).toBe(rec);
  });
});
