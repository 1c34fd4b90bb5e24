import { describe, expect, it } from 'vitest';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { mulberry32 } from './random';
import { parseReplayArgs, parseSpins, ReplayInputError } from './options';
import { virtualEnv } from './clock';
import { runReplay, spinTime, REPLAY_START_MS } from './run';
import type { ReplayLine } from './line';

describe('mulberry32', () => {
  it.each([
    [1, [0.6270739405881613, 0.002735721180215478, 0.5274470399599522]],
    [-1, [0.8964226141106337, 0.189478256739676]],
    [2 ** 32 + 1, [0.6270739405881613]]
  ])('seed %d gives the reference draws', (seed, draws) => {
    const next = mulberry32(seed);
    expect(draws.map(() => next())).toEqual(draws);
  });
});

describe('command line and input', () => {
  it('reads every option', () => {
    expect(
      parseReplayArgs([
        '--seed',
        '42',
        '--state',
        'f.json',
        '--auto-sniper',
        'off',
        '--ai-auto',
        'on',
        '--ai-learning',
        'off',
        '--setting',
        'martingaleMax=6',
        '--setting',
        'totalStakeCap=2.5'
      ])
    ).toEqual({
      seed: 42,
      stateFile: 'f.json',
      autoSniper: false,
      aiAuto: true,
      aiLearning: false,
      settings: [
        ['martingaleMax', 6],
        ['totalStakeCap', 2.5]
      ]
    });
    expect(parseReplayArgs([]).seed).toBe(1);
  });

  it.each([
    [['--seed', '1.5'], /--seed expects an integer/],
    [['--seed'], /--seed needs a value/],
    [['--auto-sniper', 'yes'], /"on" or "off"/],
    [['--setting', 'martingaleMax'], /NAME=VALUE/],
    [['--setting', 'nope=1'], /unknown setting "nope"/],
    [['--setting', 'martingaleMax=abc'], /expects a number/],
    [['--verbose'], /unknown option/]
  ])('rejects %j', (argv, message) => {
    expect(() => parseReplayArgs(argv)).toThrow(ReplayInputError);
    expect(() => parseReplayArgs(argv)).toThrow(message);
  });

  it('reads spins separated by any whitespace and names the first bad one', () => {
    expect(parseSpins(' 0\n36\t5  12\n')).toEqual([0, 36, 5, 12]);
    expect(parseSpins('')).toEqual([]);
    for (const [text, bad] of [
      ['1 2 37', 'spin 3: "37"'],
      ['1 -1', 'spin 2: "-1"'],
      ['4.5', 'spin 1: "4.5"'],
      ['1 x', 'spin 2: "x"']
    ])
      expect(() => parseSpins(text)).toThrow(bad);
  });
});

describe('virtual clock', () => {
  it('runs due timers in order, waits for native replies and the calls they start', async () => {
    const seen: string[] = [];
    const env = virtualEnv({
      start: 1000,
      random: () => 0,
      native: async (cmd) => {
        seen.push(`${cmd}@${env.now()}`);
        return {};
      },
      logger: { log() {}, warn() {}, error() {} }
    });
    env.timers.setTimeout(() => seen.push(`b@${env.now()}`), 200);
    const cancelled = env.timers.setTimeout(() => seen.push('never'), 50);
    env.timers.setTimeout(() => {
      seen.push(`a@${env.now()}`);
      void env
        .native('get_cursor_position', {})
        .then(() => env.timers.setTimeout(() => seen.push(`c@${env.now()}`), 10));
    }, 100);
    env.timers.setTimeout(() => seen.push('late'), 5000);
    env.timers.clearTimeout(cancelled);
    await env.settle(2000);
    expect(seen).toEqual(['a@1100', 'get_cursor_position@1100', 'c@1110', 'b@1200']);
    expect(env.now()).toBe(2000);
    expect(env.pendingNative).toBe(0);
  });
});

describe('replay on a scripted native side', () => {
  it('spin k enters at its time; the refresh of one spin is cached for the next', async () => {
    const calls: [string, number][] = [];
    const lines: ReplayLine[] = [];
    const { session } = await runReplay({
      spins: Array.from({ length: 16 }, (_, i) => (i * 7) % 37),
      options: parseReplayArgs([]),
      native: async (cmd, args) => {
        const h = (args.history ?? args.spins) as number[];
        calls.push([cmd, h.length]);
        if (cmd === 'get_markov_predictions')
          return {
            predictions: [],
            total_transitions: h.length - 1,
            last_number_transitions: 0,
            confidence: 0
          };
        if (cmd === 'calculate_all_stats')
          return {
            hot_numbers: [h[0]],
            cold_numbers: [],
            dormant_numbers: [],
            sector_stats: {},
            number_gaps: [],
            max_gap_alerts: []
          };
        return {
          distance_counts: [],
          total_spins: h.length,
          hot_distances: [],
          avg_distance: 0,
          std_dev: 0
        };
      },
      onLine: (l) => lines.push(l)
    });
    expect(lines.map((l) => l.tour)).toEqual(Array.from({ length: 16 }, (_, i) => i + 1));
    // A native refresh at every spin (2 s apart), a statistics refresh after each from 5 spins.
    expect(calls.filter(([c]) => c === 'get_markov_predictions').map(([, n]) => n)).toEqual([
      15, 16
    ]);
    expect(calls.filter(([c]) => c === 'calculate_all_stats').map(([, n]) => n)).toEqual(
      Array.from({ length: 12 }, (_, i) => i + 5)
    );
    expect(session.state.analysisCache.markov?.total_transitions).toBe(15);
    expect(session.state.hotNumbers).toEqual([session.state.history[0]]);
    expect(session.state.analysisCache.lastUpdate).toBe(spinTime(15));
    expect(REPLAY_START_MS).toBe(1_700_000_000_000);
  });
});

describe('replay of the SNIPER in automatic mode', () => {
  const spins = [17, 4, 21, 4, 9, 30, 0, 26, 17, 8, 12, 33, 4, 5, 19, 22, 31, 0, 3, 17, 25];
  const replay = async (seed: number) => {
    const lines: ReplayLine[] = [];
    await runReplay({
      spins,
      options: parseReplayArgs(['--seed', String(seed)]),
      // Stops out of reach: the session books every spin, so the monitors see each one.
      storedState: { stopGain: 1e6, stopLoss: -1e6 },
      native: async (cmd) => Promise.reject(`${cmd} unavailable`),
      onLine: (l) => lines.push(l)
    });
    return lines;
  };

  it('fills the SNIPER, gate, posterior, SPRT, Thompson and consecutive keys', async () => {
    const lines = await replay(3);
    expect(lines[1].sniper).toBeNull(); // fewer than 3 spins
    expect(lines[2].sniper).toMatchObject({ numbers: expect.any(Array), mode: expect.any(String) });
    expect(lines[2].sniper!.numbers).toHaveLength(11);
    expect(lines[2].gate).toBe('warmup');
    // The SNIPER switched itself on at spin 3: from spin 4 its outcomes feed the monitors.
    expect(lines[2].posterior).toEqual([2, 2]);
    const [a, b] = lines[3].posterior;
    expect(a + b).toBe(5);
    expect(lines[3].consecutive_wins + lines[3].consecutive_losses).toBe(1);
    expect(lines[3].sprt_llr).not.toBe(0);
    const pulls = (l: ReplayLine) => l.thompson.reduce((s, [x, y]) => s + x + y, 0);
    expect(pulls(lines[3])).toBe(pulls(lines[2]) + 1);
    expect(lines.at(-1)!.posterior.reduce((x, y) => x + y, 0)).toBe(4 + spins.length - 3);
  });

  it('the same seed gives the same lines', async () => {
    expect(await replay(11)).toEqual(await replay(11));
  });
});

describe('replay of the bankroll', () => {
  it('fills the money keys and takes the loss-management settings (one given switches it on)', async () => {
    const lines: ReplayLine[] = [];
    const { session } = await runReplay({
      spins: [5, 8, 9, 32],
      options: parseReplayArgs([
        '--auto-sniper',
        'off',
        '--setting',
        'martingaleMax=6',
        '--setting',
        'sessionMaxLoss=-3'
      ]),
      storedState: {
        playZero: false,
        playRepetition: false,
        methods: [{ name: 'Diamant Zéro', kind: 'fixed13', enabled: true }]
      },
      native: () => Promise.reject(new Error('no native side')),
      onLine: (l) => lines.push(l)
    });
    expect(session.state.martingaleMax).toBe(6);
    expect(session.state.sessionMaxLossEnabled).toBe(true);
    expect(session.state.autoPauseEnabled).toBe(false);
    // −1,30 at x1, −2,60 at x2: −3,90 is past the session limit of −3 → stopped
    expect(
      lines.map((l) => [l.capital, l.net_profit, l.session_profit, l.level, l.loss_sum, l.paused])
    ).toEqual([
      [298.7, -1.3, -1.3, 2, 1.3, false],
      [296.1, -3.9, -3.9, 1, 0, true],
      [296.1, -3.9, -3.9, 1, 0, true],
      [296.1, -3.9, -3.9, 1, 0, true]
    ]);
    expect(lines.at(-1)?.total_return).toBe(0);
  });
});

describe('AI method in the replay', () => {
  const spins = [17, 4, 21, 4, 9, 30, 0, 26, 17, 8, 12, 33, 4, 5, 19, 22, 31, 0, 3, 17, 25, 6];
  const replay = async (args: string[]) => {
    const lines: ReplayLine[] = [];
    const { session } = await runReplay({
      spins,
      options: parseReplayArgs(args),
      native: () => Promise.reject(new Error('no native side')),
      onLine: (l) => lines.push(l)
    });
    return { lines, session };
  };

  it('--ai-auto on regenerates the AI method every 10 spins and shows the numbers', async () => {
    const { lines, session } = await replay(['--ai-auto', 'on']);
    const refreshed = lines.filter((l) => l.ai.generated !== null).map((l) => l.tour);
    expect(refreshed).toEqual([10, 20]);
    expect(lines[9].ai.generated).toHaveLength(13);
    expect(lines[9].ai.quality).toEqual(expect.any(Number));
    const ai = session.state.methods.find((m) => m.name === 'Quillet AI')!;
    expect(ai.fixedNumbers).toEqual(lines[19].ai.generated);
    // From the refresh on, the AI method is played and booked.
    expect(lines[10].methods.find((m) => m.name === 'Quillet AI')).toMatchObject({ enabled: true });
    expect(lines.every((l) => l.ai.weights === null)).toBe(true);
    const off = await replay([]);
    expect(off.lines.every((l) => l.ai.generated === null)).toBe(true);
  });

  it('--ai-learning on moves the weights after a generation, the same for the same input', async () => {
    const a = await replay(['--ai-auto', 'on', '--ai-learning', 'on']);
    expect(a.lines[9].ai.weights).toMatchObject({ REP: 10, SEC: 4 });
    expect(a.lines[10].ai.weights).not.toEqual(a.lines[9].ai.weights);
    const b = await replay(['--ai-auto', 'on', '--ai-learning', 'on']);
    expect(JSON.stringify(b.lines)).toBe(JSON.stringify(a.lines));
  });
});

const uiRoot = path.resolve(import.meta.dirname, '../../..');
const cli = process.env.QUILLET_CLI ?? path.resolve(uiRoot, '../build/bin/quillet-cli');

function replayCli(stdin: string, args: string[] = []) {
  const r = spawnSync(process.execPath, ['scripts/replay.mjs', ...args], {
    cwd: uiRoot,
    input: stdin,
    encoding: 'utf8',
    env: { ...process.env, QUILLET_CLI: cli },
    timeout: 120_000
  });
  return { code: r.status, stdout: r.stdout, stderr: r.stderr };
}

const KEYS = [
  'tour',
  'spin',
  'history_len',
  'covered',
  'sniper',
  'gate',
  'ghost',
  'capital',
  'net_profit',
  'session_profit',
  'total_return',
  'level',
  'loss_sum',
  'paused',
  'consecutive_losses',
  'consecutive_wins',
  'tracked',
  'methods',
  'posterior',
  'sprt_llr',
  'thompson',
  'tracker',
  'ai'
];

describe.skipIf(!existsSync(cli))(
  'replay tool through quillet-cli batch',
  { timeout: 120_000 },
  () => {
    const spins = [17, 4, 21, 4, 9, 30, 0, 26, 17, 8, 12, 33, 4, 5, 19, 22, 31, 0, 3, 17, 25];
    const dir = mkdtempSync(path.join(tmpdir(), 'replay-'));
    const stateFile = path.join(dir, 'state.json');
    writeFileSync(
      stateFile,
      JSON.stringify({
        tour: 3,
        // Stops out of reach: every spin is booked.
        stopGain: 1e6,
        stopLoss: -1e6,
        suiveuseTours: 3,
        methods: [
          { name: 'Suiveuse Pro', kind: 'suiveusePro', enabled: true },
          { name: 'Douzaine Or', kind: 'fixed13', enabled: true, hits: 2 }
        ],
        trackedNumbers: [{ n: 36, chips: 1, tour: 0 }]
      })
    );

    it('prints one line per spin with every key, the same for the same seed', () => {
      const a = replayCli(spins.join(' '), ['--seed', '5', '--state', stateFile]);
      expect(a.stderr).toBe('');
      expect(a.code).toBe(0);
      const lines = a.stdout
        .trim()
        .split('\n')
        .map((l) => JSON.parse(l) as ReplayLine);
      expect(lines).toHaveLength(spins.length);
      for (const l of lines) expect(Object.keys(l)).toEqual(KEYS);
      expect(lines.map((l) => l.spin)).toEqual(spins);
      expect(lines.at(-1)).toMatchObject({ tour: 3 + spins.length, history_len: spins.length });

      // The stored chips caught up before the first spin: 36 was added at tour 0, 3 tours per chip.
      const first = lines[0];
      expect(first.tracked[0]).toEqual([36, 2, 0]);
      expect(first.tracked[1]).toEqual([17, 1, 4]);
      const covered = lines[5].covered;
      expect(covered).toEqual([...covered].sort((x, y) => x - y));
      const dozen = lines.at(-1)!.methods.find((m) => m.name === 'Douzaine Or')!;
      const dozenHits = spins.filter((n) => n >= 1 && n <= 12).length;
      expect(dozen.hits).toBeGreaterThanOrEqual(2 + dozenHits);
      expect(dozen.hits + dozen.misses).toBe(2 + spins.length);
      // The signature tracker predicts from the 11th spin.
      expect(lines[9].tracker.consistency).toBe(0);
      expect(lines[10].tracker.avg).toEqual(expect.any(Number));

      const b = replayCli(spins.join(' '), ['--seed', '5', '--state', stateFile]);
      expect(b.stdout).toBe(a.stdout);
    });

    it('stops on a bad spin with exit code 2 and prints nothing', () => {
      const r = replayCli('1 2 40 3');
      expect(r.code).toBe(2);
      expect(r.stdout).toBe('');
      expect(r.stderr).toContain('spin 3: "40" is not an integer from 0 to 36');
    });

    it('rejects a state file that is not JSON with exit code 2', () => {
      const bad = path.join(dir, 'bad.json');
      writeFileSync(bad, '{not json');
      const r = replayCli('1 2', ['--state', bad]);
      expect(r.code).toBe(2);
      expect(r.stderr).toContain('is not JSON');
    });
  }
);
