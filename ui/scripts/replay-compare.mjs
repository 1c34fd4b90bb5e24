// Replay outputs over a fixed set of cases, to check that a change of structure
// leaves the session's behaviour untouched.
//
//   node scripts/replay-compare.mjs --out DIR          run every case, write DIR/<case>.jsonl
//   node scripts/replay-compare.mjs --against DIR      run every case, compare with DIR byte for byte
//   [--spins N]  spins per case (default 500)
//   [--logs]     also write / compare the session's log lines (DIR/<case>.log)
//
// Each case is a seeded random history replayed from a starting state: a fresh
// session, automatic SNIPER and AI switched on, changed bankroll settings, and
// stored records restored through `--state`. Histories and records are built
// here from fixed seeds, so the cases are the same on every run. Native commands
// are answered as by `npm run replay` (QUILLET_CLI or ../build/bin/quillet-cli).
// Exit code 0: all equal (or written); 1: a difference, reported with its first line.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { tmpdir } from 'node:os';
import path from 'node:path';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

function parseArgs(argv) {
  const o = { out: null, against: null, spins: 500, logs: false };
  for (let i = 0; i < argv.length; i++) {
    const v = argv[i + 1];
    if (argv[i] === '--out') ((o.out = v), i++);
    else if (argv[i] === '--against') ((o.against = v), i++);
    else if (argv[i] === '--spins') ((o.spins = Number(v)), i++);
    else if (argv[i] === '--logs') o.logs = true;
    else {
      process.stderr.write(`replay-compare: unknown option ${argv[i]}\n`);
      process.exit(2);
    }
  }
  if ((o.out === null) === (o.against === null) || !Number.isInteger(o.spins) || o.spins < 1) {
    process.stderr.write(
      'usage: replay-compare.mjs (--out DIR | --against DIR) [--spins N] [--logs]\n'
    );
    process.exit(2);
  }
  return o;
}

/** Small seeded generator (mulberry32), independent of the code under test. */
function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** A history with a mild bias towards one wheel sector, so the engine has something to find. */
function spins(seed, count) {
  const r = rng(seed);
  const sector = [0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6];
  const out = [];
  for (let i = 0; i < count; i++)
    out.push(r() < 0.15 ? sector[Math.floor(r() * sector.length)] : Math.floor(r() * 37));
  return out;
}

const method = (name, kind, fixedNumbers, enabled, extra = {}) => ({
  name,
  kind,
  fixedNumbers,
  enabled,
  hits: 0,
  misses: 0,
  stakeSpent: 0,
  followTarget: null,
  currentGap: 0,
  maxGap: 0,
  lastHitTour: 0,
  ...extra
});

/** A record as the page stores it after a while of play. */
function restoredRecord(seed, variant) {
  const history = spins(seed, 50).reverse();
  return {
    history,
    tour: 73,
    totalReturn: 41.5,
    paused: false,
    lastSpun: history[0],
    capitalOrigin: 300,
    capitalCurrent: 287.4,
    capitalMax: 312.2,
    capitalMin: 270.1,
    // Wide limits keep the session booking; the lightning case stops early and observes.
    stopGain: variant === 'lightning' ? 25 : 5000,
    stopLoss: variant === 'lightning' ? -80 : -5000,
    martingaleLevel: 2,
    chipIndex: 2,
    rouletteType: variant === 'lightning' ? 'lightning' : 'classic',
    currentSessionProfit: -12.6,
    lastCapital: 289.4,
    lastReturn: 0,
    lastBet: 2,
    methods: [
      method('Quillet AI', 'halvexAI', [0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13], true),
      method('SNIPER', 'sniperAI', [4, 21, 2, 25, 17], true, { hits: 4, misses: 19 }),
      method('Suiveuse Pro', 'suiveusePro', [], variant === 'suiveusePro'),
      method('Suiveuse', 'suiveuse', [], variant !== 'suiveusePro', { followTarget: history[0] }),
      method('Tiers Classic', 'fixed13', [5, 8, 10, 11, 13, 16, 23, 24, 27, 30, 33, 36], true, {
        hits: 9,
        misses: 21,
        currentGap: 3,
        maxGap: 8,
        lastHitTour: 70
      })
    ],
    trackedNumbers: variant === 'suiveusePro' ? [{ n: history[1], chips: 2, tour: 71 }] : [],
    suiveuseTours: 5,
    suiveuseMaxChips: 10,
    suiveuseKeepWinners: variant === 'suiveusePro',
    playZero: variant !== 'lightning',
    playRepetition: true,
    limitHistory: true,
    maxHistorySize: 100,
    martingaleType: variant === 'lightning' ? 'aggressive' : 'classic'
  };
}

/** name, seed, replay arguments, stored record (or null). */
function cases(count) {
  const list = [];
  for (const seed of [1, 7, 2024]) {
    list.push([`fresh-s${seed}`, seed, [], null]);
    list.push([
      `auto-s${seed}`,
      seed,
      ['--auto-sniper', 'on', '--ai-auto', 'on', '--ai-learning', 'on'],
      null
    ]);
  }
  list.push([
    'settings-s3',
    3,
    [
      '--setting',
      'martingaleMax=8',
      '--setting',
      'totalStakeCap=5',
      '--setting',
      'observationSpins=6',
      '--setting',
      'lossAlertAfter=3',
      '--setting',
      'autoPauseAfter=5',
      '--setting',
      'sessionMaxLoss=-120',
      '--ai-learning',
      'on'
    ],
    null
  ]);
  list.push(['sniper-off-s5', 5, ['--auto-sniper', 'off'], null]);
  for (const [name, seed, variant] of [
    ['restored-s11', 11, 'plain'],
    ['restored-pro-s12', 12, 'suiveusePro'],
    ['restored-lightning-s13', 13, 'lightning']
  ])
    list.push([name, seed, ['--ai-auto', 'on'], restoredRecord(seed, variant)]);
  list.push([
    'restored-settings-s14',
    14,
    ['--ai-learning', 'on', '--setting', 'martingaleMax=12', '--setting', 'autoPauseAfter=6'],
    restoredRecord(14, 'plain')
  ]);
  return list.map(([name, seed, args, record]) => ({
    name,
    seed,
    args,
    record,
    history: spins(seed * 1000 + 17, count)
  }));
}

const options = parseArgs(process.argv.slice(2));
const scratch = mkdtempSync(path.join(tmpdir(), 'replay-compare-'));
const dir = path.resolve(options.out ?? options.against);
if (options.out) mkdirSync(dir, { recursive: true });
let differences = 0;
let total = 0;
try {
  for (const c of cases(options.spins)) {
    const args = ['scripts/replay.mjs', '--seed', String(c.seed), ...c.args];
    if (c.record) {
      const file = path.join(scratch, `${c.name}.json`);
      writeFileSync(file, JSON.stringify(c.record));
      args.push('--state', file);
    }
    const run = spawnSync(process.execPath, args, {
      cwd: root,
      input: c.history.join(' '),
      encoding: 'utf8',
      maxBuffer: 1 << 30,
      env: options.logs ? { ...process.env, QUILLET_REPLAY_LOG: '1' } : process.env
    });
    if (run.status !== 0) {
      process.stderr.write(`${c.name}: replay failed (${run.status})\n${run.stderr}\n`);
      process.exit(1);
    }
    total += c.history.length;
    const outputs = [[`${c.name}.jsonl`, run.stdout]];
    // The timing line is the only one that changes from run to run.
    if (options.logs) outputs.push([`${c.name}.log`, run.stderr.replace(/^\[replay\] .*\n/gm, '')]);
    for (const [name, text] of outputs) {
      const file = path.join(dir, name);
      if (options.out) {
        writeFileSync(file, text);
        process.stdout.write(`${name}: ${c.history.length} spins written\n`);
        continue;
      }
      if (!existsSync(file)) {
        process.stdout.write(`${name}: no reference in ${dir}\n`);
        differences++;
        continue;
      }
      const want = readFileSync(file, 'utf8');
      if (want === text) {
        process.stdout.write(`${name}: ${c.history.length} spins identical\n`);
        continue;
      }
      differences++;
      const a = want.split('\n');
      const b = text.split('\n');
      const i = a.findIndex((line, k) => line !== b[k]);
      process.stdout.write(
        `${name}: DIFFERS at line ${i + 1}\n  was: ${a[i]?.slice(0, 400)}\n  now: ${b[i]?.slice(0, 400)}\n`
      );
    }
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
process.stdout.write(
  `${total} spins in ${cases(1).length} cases: ` +
    (options.out
      ? `written to ${dir}\n`
      : differences
        ? `${differences} differ\n`
        : 'all identical\n')
);
process.exit(differences ? 1 : 0);
