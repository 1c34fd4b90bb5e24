// Feeds 10,000 spins through the session's spin handler and prints the time per spin.
//
//   npm run bench:spins [-- --spins 10000]
//   npm run bench:spins -- --sniper [--spins 1500]
//
// With --sniper the page's live session runs (catalogue, trackers, SNIPER in
// automatic mode with its gate and monitors, the memory saved every fifth
// spin) on an unlimited history, and the figures are also given for the spins
// entered once the history holds its 500 spins.
//
// The native commands are answered by recorded replies (shapes of the real
// records) without touching the native side, so the figures measure the
// interface's own per-spin work. The clock advances 1.5 s per spin, so every
// spin also runs the full native refresh (four calls from 50 spins) and the
// statistics refresh, whose results are applied before the next spin.
import { createServer } from 'vite';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const argSpins = process.argv.indexOf('--spins');
const SNIPER = process.argv.includes('--sniper');
const SPINS = argSpins > 0 ? Number(process.argv[argSpins + 1]) : SNIPER ? 1500 : 10_000;
const FULL_HISTORY = 500;

const server = await createServer({
  root,
  configFile: false,
  logLevel: 'error',
  server: { middlewareMode: true, hmr: false },
  appType: 'custom'
});

try {
  const { createSession, memoryStorage } = await server.ssrLoadModule('/src/lib/session/index.ts');
  const { createLiveSession } = await server.ssrLoadModule('/src/lib/live.ts');

  // Recorded replies.
  const sector = (hits, total, pct, expected, deviation) => ({
    hits,
    total,
    pct,
    expected,
    deviation
  });
  const replies = {
    get_markov_predictions: {
      predictions: Array.from({ length: 10 }, (_, i) => ({
        number: (i * 7) % 37,
        probability: 0.05,
        count: 1
      })),
      total_transitions: 49,
      last_number_transitions: 2,
      confidence: 34.2
    },
    get_signature_predictions: {
      predictions: [4, 21, 2, 25, 17, 34, 6],
      avg_distance: 1.4,
      std_dev: 9.8,
      consistency: 22.5,
      distance_history: Array.from({ length: 49 }, (_, i) => (i % 37) - 18),
      predicted_distance_range: [-9, 12]
    },
    get_distance_heatmap: {
      distance_counts: Array.from({ length: 37 }, (_, i) => i % 4),
      total_spins: 49,
      hot_distances: [-3, 5, 11],
      avg_distance: 0.6,
      std_dev: 10.2
    },
    detect_bias_full: { total_spins: 50, overall_bias: 'None', recommendation: { action: 'Wait' } },
    calculate_all_stats: {
      hot_numbers: [7, 17, 32],
      cold_numbers: [1, 2, 3],
      dormant_numbers: [1, 2, 3, 5, 8, 11, 13, 16, 20, 24, 27, 30, 33, 36],
      sector_stats: {
        voisins: sector(23, 17, 46, 45.9, 0.1),
        tier: sector(16, 12, 32, 32.4, -0.4),
        orphelins: sector(11, 8, 22, 21.6, 0.4),
        zero: sector(9, 7, 18, 18.9, -0.9)
      },
      number_gaps: Array.from({ length: 37 }, () => ({
        current: 12,
        max: 40,
        avg: 37,
        alert: false
      })),
      max_gap_alerts: [5]
    }
  };

  // Fake clock and timers on that clock.
  let clock = 1_000_000;
  let nextId = 1;
  const tasks = new Map();
  const runDue = () => {
    for (const [id, t] of [...tasks]) {
      if (t.due <= clock) {
        tasks.delete(id);
        t.fn();
      }
    }
  };
  let nativeCalls = 0;
  const env = {
    now: () => clock,
    random: Math.random,
    timers: {
      setTimeout: (fn, ms) => {
        const id = nextId++;
        tasks.set(id, { fn, due: clock + ms });
        return id;
      },
      clearTimeout: (id) => void tasks.delete(id)
    },
    storage: memoryStorage(),
    native: (cmd) => {
      nativeCalls++;
      const r = replies[cmd];
      return r ? Promise.resolve(structuredClone(r)) : Promise.reject(`command ${cmd} not found`);
    },
    logger: { log() {}, warn() {}, error() {} }
  };

  const method = (name, kind, fixedNumbers, enabled) => ({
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
    lastHitTour: 0
  });
  const methods = [
    method('Quillet AI', 'fixedAI', [0, 32, 15, 19, 4, 21, 2, 25, 17, 34, 6, 27, 13], false),
    method('SNIPER', 'sniperAI', [], true),
    method('Suiveuse Pro', 'suiveusePro', [], false),
    method('Suiveuse', 'suiveuse', [], false),
    ...Array.from({ length: 140 }, (_, i) =>
      method(
        `Set ${i}`,
        'fixed13',
        Array.from({ length: 12 }, (_, k) => (i + k * 3) % 37),
        i === 7
      )
    )
  ];
  let session;
  let sniperRuns = 0;
  if (SNIPER) {
    // The page's session: the built-in catalogue with the SNIPER switched on, automatic mode.
    session = createLiveSession(env);
    session.removeHistoryLimit();
    session.update((s) => {
      s.methods.find((m) => m.name === 'SNIPER').enabled = true;
      s.autoSniper = true;
    });
    session.useStage('sniperSelection', () => void sniperRuns++);
  } else {
    session = createSession(env, { fields: { methods } });
    // A stand-in selection so the injection path runs each spin.
    session.useStage('sniperSelection', (ctx, s) => {
      sniperRuns++;
      const base = s.history[0];
      ctx.sniper.numbers = [
        base,
        (base + 1) % 37,
        (base + 5) % 37,
        (base + 9) % 37,
        (base + 11) % 37
      ];
      ctx.sniper.confidence = 42;
    });
  }
  let renders = 0;
  session.subscribe(() => renders++);

  const times = new Float64Array(SPINS);
  // CPU time of the process during each call (less disturbed than wall time on a busy machine).
  const cpu = new Float64Array(SPINS);
  const lengths = new Int32Array(SPINS);
  let rng = 12345;
  const nextSpin = () => {
    rng = (rng * 1103515245 + 12345) >>> 0;
    return rng % 37;
  };
  const heapBefore = process.memoryUsage().heapUsed;
  const settle = () => new Promise((r) => setImmediate(r));
  const wallStart = performance.now();
  for (let i = 0; i < SPINS; i++) {
    const spin = nextSpin();
    const c0 = process.cpuUsage();
    const t0 = performance.now();
    session.onNumber(spin);
    times[i] = performance.now() - t0;
    const c1 = process.cpuUsage(c0);
    cpu[i] = (c1.user + c1.system) / 1000;
    lengths[i] = session.state.history.length;
    await settle();
    clock += 1500;
    runDue();
    await settle();
  }
  const wall = performance.now() - wallStart;
  const heapAfter = process.memoryUsage().heapUsed;

  const sorted = Float64Array.from(times).sort();
  const mean = times.reduce((a, b) => a + b, 0) / SPINS;
  const pct = (p) => sorted[Math.min(SPINS - 1, Math.floor(p * SPINS))];
  const ms = (x) => `${x.toFixed(4)} ms`;
  console.log(`spins:                ${SPINS}`);
  console.log(`onNumber mean:        ${ms(mean)}  (target < 1 ms)`);
  console.log(`onNumber median:      ${ms(pct(0.5))}`);
  console.log(`onNumber p99:         ${ms(pct(0.99))}`);
  const worstAt = times.indexOf(sorted[SPINS - 1]);
  const warm = Float64Array.from(times.subarray(100)).sort();
  console.log(`onNumber worst:       ${ms(sorted[SPINS - 1])}  (spin #${worstAt + 1})`);
  console.log(`spins above 1 ms:     ${times.filter((t) => t > 1).length}`);
  if (SPINS > 100) console.log(`worst after 100 spins: ${ms(warm[warm.length - 1])}`);
  console.log(
    `wall time per spin:   ${ms(wall / SPINS)}  (includes refresh replies and their application)`
  );
  console.log(`native calls:         ${nativeCalls}`);
  console.log(`selection runs:       ${sniperRuns}`);
  console.log(`history length:       ${session.state.history.length}, tour ${session.state.tour}`);
  if (SNIPER) {
    const full = times.filter((_, i) => lengths[i] >= FULL_HISTORY);
    const fullCpu = cpu.filter((_, i) => lengths[i] >= FULL_HISTORY);
    if (full.length > 0) {
      const avg = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
      const worst = (xs) => xs.reduce((a, b) => Math.max(a, b), 0);
      const fullMean = avg(full);
      console.log(`at a ${FULL_HISTORY}-spin history: ${full.length} spins`);
      console.log(`  mean:               ${ms(fullMean)}  (target < 1 ms)`);
      console.log(`  median:             ${ms(Float64Array.from(full).sort()[full.length >> 1])}`);
      console.log(`  worst:              ${ms(worst(full))}`);
      console.log(`  CPU time mean:      ${ms(avg(fullCpu))}, worst ${ms(worst(fullCpu))}`);
      if (fullMean >= 1) process.exitCode = 1;
    }
    console.log(`memory record saved:  ${env.storage.getItem('sniperV4') !== null}`);
  }
  console.log(`heap growth:          ${((heapAfter - heapBefore) / 1048576).toFixed(1)} MiB`);
  console.log(`renders notified:     ${renders}`);
  if (mean >= 1) {
    console.log('mean above target');
    process.exitCode = 1;
  }
} finally {
  await server.close();
}
