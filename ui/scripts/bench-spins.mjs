// Feeds 10,000 spins through the live session's spin handler and prints the time per spin.
//
//   npm run bench:spins [-- --spins 10000]
//
// The native commands are answered by recorded replies (shapes of the real
// records) without touching the native side, so the figures measure the
// interface's own per-spin work. The clock advances 1.5 s per spin, so every
// spin also runs the full native refresh (four calls from 50 spins) and the
// statistics refresh, whose results are applied before the next spin. The session is
// the page's (`createLiveSession`: betting methods, counters, local trackers) with
// the history unlimited, so from spin 500 on every spin runs on a 500-spin history;
// the SNIPER, a fixed set, the Suiveuse and the Suiveuse Pro are played.
import { createServer } from 'vite';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const argSpins = process.argv.indexOf('--spins');
const SPINS = argSpins > 0 ? Number(process.argv[argSpins + 1]) : 10_000;

const server = await createServer({
  root,
  configFile: false,
  logLevel: 'error',
  server: { middlewareMode: true, hmr: false },
  appType: 'custom',
  resolve: { alias: { $lib: path.resolve(root, 'src/lib') } }
});

try {
  const { memoryStorage } = await server.ssrLoadModule('/src/lib/session/index.ts');
  const { createLiveSession } = await server.ssrLoadModule('/src/lib/live.ts');
  const { builtInCatalogue } = await server.ssrLoadModule('/src/lib/engine/index.ts');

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

  const methods = builtInCatalogue();
  for (const m of methods)
    if (['SNIPER', 'Lucky 13', 'Suiveuse', 'Suiveuse Pro'].includes(m.name)) m.enabled = true;
  const session = createLiveSession(env, { fields: { methods, limitHistory: false } });
  let sniperRuns = 0;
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
  let renders = 0;
  session.subscribe(() => renders++);

  const times = new Float64Array(SPINS);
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
    const t0 = performance.now();
    session.onNumber(spin);
    times[i] = performance.now() - t0;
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
  if (SPINS > 500) {
    const full = times.subarray(500);
    const fullMean = full.reduce((a, b) => a + b, 0) / full.length;
    console.log(`mean, 500-spin history: ${ms(fullMean)}  (spins 501..${SPINS}, target < 1 ms)`);
  }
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
  console.log(
    `trackers:             ${session.state.markovTable.totalTransitions} transitions, ` +
      `${session.state.trackedNumbers.length} tracked numbers`
  );
  console.log(`heap growth:          ${((heapAfter - heapBefore) / 1048576).toFixed(1)} MiB`);
  console.log(`renders notified:     ${renders}`);
  if (mean >= 1) {
    console.log('mean above target');
    process.exitCode = 1;
  }
} finally {
  await server.close();
}
