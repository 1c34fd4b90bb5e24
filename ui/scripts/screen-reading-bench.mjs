// Results read from a drawn casino window, end to end: a results display
// (tests/app/casino-results.c) shows random winning numbers in four fonts
// (a condensed bold, a bold, a serif, a monospace), sizes 14 to 48 px, on red,
// black and green cells or as coloured digits on a dark strip, one number
// alone or a strip of eight, animated between results. The page's own reader
// (src/lib/automation/screenReading.ts, "Automatique" mode, polling every
// 300 ms) reads it through `quillet-cli batch` and enters what it reads.
//
//   node scripts/screen-reading-bench.mjs [--results N] [--seed S] [--block B]
//        [--cli PATH] [--min-share PCT] [--check-latency on|off]
//
// Prints the wrong numbers entered (must be 0), the results entered twice
// (must be 0), the share entered (at least --min-share, 99.5 % by default),
// the time from a number starting to appear to its entry (each within 1 s),
// and the time per native call. Exits 1 when a figure misses its mark.
// Needs an X display (runs itself under scripts/with-display.sh otherwise).
import { spawn } from 'node:child_process';
import { rmSync, existsSync } from 'node:fs';
import path from 'node:path';
import {
  batchCaller,
  buildCasino,
  cliPath as cliOption,
  lineProcess,
  moduleServer,
  option,
  percentile,
  repo,
  sleep
} from './reading-bench-kit.mjs';

const total = Number(option('--results', '2000'));
const seed = Number(option('--seed', '7'));
const block = Number(option('--block', '25'));
const minShare = Number(option('--min-share', '99.5'));
// Off in the short run of the tests: times are the benchmark's to report.
const checkLatency = option('--check-latency', 'on') !== 'off';
const cliPath = cliOption();
const LATENCY_LIMIT_MS = 1000;
const WAIT_MS = 2500; // after a number is drawn whole, how long its entry is awaited

async function lane(mod, layout, count, random, casinoBinary, y, times, out) {
  const casino = lineProcess(casinoBinary, ['20', String(y)]);
  await casino.expect('ready');
  const caller = batchCaller(cliPath, [], times);
  const spins = { history: [], tour: 0 };
  let entries = [];
  const enter = (n) => {
    entries.push({ n, at: Date.now() });
    spins.history = [n, ...spins.history].slice(0, 50);
    spins.tour++;
  };
  const pick = () => Math.floor(random() * 37);
  let done = 0;
  let previous = null;
  while (done < count) {
    const font = Math.floor(random() * 4);
    const size = 14 + Math.floor(random() * 35);
    const cells = random() < 0.6 ? 1 : 0;
    casino.send(`style ${layout} ${font} ${size} ${cells}`);
    const [, x, yy, width, height, n] = (await casino.expect('area')).line.split(' ').map(Number);
    const initial = Array.from({ length: 8 }, pick);
    previous = initial[0];
    casino.send(`set ${initial.join(' ')}`);
    await casino.expect('set');
    const reader = new mod.ScreenResultReader(
      {
        native: caller.native,
        timers: {
          setTimeout: (fn, ms) => setTimeout(fn, ms),
          clearTimeout: (h) => clearTimeout(h)
        },
        logger: { log() {}, warn() {}, error() {} },
        enter,
        spins: () => spins
      },
      {
        first: { x, y: yy },
        second: { x: x + width - 1, y: yy + height - 1 },
        layout,
        count: n,
        newest: 'left',
        mode: 'auto',
        enabled: true
      }
    );
    reader.start();
    // The shown results settle as known (the first call also loads the recogniser).
    const before = caller.answered();
    while (caller.answered() < before + 3) await sleep(20);
    entries = [];
    for (let k = 0; k < block && done < count; k++, done++) {
      const number = pick();
      casino.send(`push ${number}`);
      const appear = await casino.expect('appear');
      const shown = await casino.expect('shown');
      const deadline = shown.at + WAIT_MS;
      while (
        Date.now() < deadline &&
        !entries.some((e) => e.n === number && e.at >= appear.at - 50)
      )
        await sleep(20);
      await sleep(150); // a second entry of the same result would come now
      const mine = entries;
      entries = [];
      const right = mine.filter((e) => e.n === number);
      out.push({
        layout,
        font,
        size,
        cells,
        number,
        // A wrong entry with the time since the number started to appear, and
        // the result before (a late entry of it would show as its number).
        wrong: mine.filter((e) => e.n !== number).map((e) => `${e.n} at +${e.at - appear.at} ms`),
        previous,
        entered: right.length > 0,
        twice: Math.max(0, right.length - 1),
        latency: right.length ? right[0].at - appear.at : null,
        status: reader.state.status
      });
      previous = number;
    }
    reader.stop();
  }
  casino.stop();
  caller.stop();
}

async function main() {
  if (!existsSync(cliPath)) {
    console.error(`screen-reading-bench: ${cliPath} is missing (build it or pass --cli)`);
    process.exit(2);
  }
  const { work, binary: casinoBinary } = buildCasino('casino-results');
  const server = await moduleServer();
  const results = [];
  const times = {};
  const started = Date.now();
  try {
    const mod = await server.ssrLoadModule('/src/lib/automation/screenReading.ts');
    // The replay's seeded source, so that a seed draws the same results everywhere.
    const { mulberry32: generator } = await server.ssrLoadModule('/src/lib/replay/random.ts');
    const single = Math.ceil(total / 2);
    await Promise.all([
      lane(mod, 'single', single, generator(seed), casinoBinary, 20, times, results),
      lane(mod, 'strip', total - single, generator(seed + 1), casinoBinary, 300, times, results)
    ]);
  } finally {
    await server.close();
    rmSync(work, { recursive: true, force: true });
  }

  const entered = results.filter((r) => r.entered);
  const wrong = results.reduce((s, r) => s + r.wrong.length, 0);
  const twice = results.reduce((s, r) => s + r.twice, 0);
  const latencies = entered.map((r) => r.latency).sort((a, b) => a - b);
  const late = latencies.filter((l) => l > LATENCY_LIMIT_MS).length;
  const share = (100 * entered.length) / results.length;
  const ms = (v) => `${Math.round(v)} ms`;
  const callFigures = (cmd) => {
    const t = (times[cmd] ?? []).slice().sort((a, b) => a - b);
    if (!t.length) return `${cmd}: no calls`;
    const mean = t.reduce((s, v) => s + v, 0) / t.length;
    return `${cmd}: ${t.length} calls, mean ${mean.toFixed(1)} ms, 95th ${percentile(t, 0.95).toFixed(1)} ms, max ${t[t.length - 1].toFixed(1)} ms`;
  };
  const byLayout = (l) => {
    const rs = results.filter((r) => r.layout === l);
    return `${rs.filter((r) => r.entered).length}/${rs.length}`;
  };
  console.log(
    `screen reading: ${results.length} random results on a drawn casino window (single ${byLayout('single')}, strip ${byLayout('strip')} entered), ${Math.round((Date.now() - started) / 1000)} s`
  );
  console.log(`  wrong numbers entered: ${wrong}`);
  console.log(`  results entered twice: ${twice}`);
  console.log(`  entered in automatic mode: ${entered.length} (${share.toFixed(2)} %)`);
  console.log(
    `  time from appearing to entry: median ${ms(percentile(latencies, 0.5))}, 95th ${ms(percentile(latencies, 0.95))}, max ${ms(latencies[latencies.length - 1] ?? 0)}; over 1 s: ${late}`
  );
  console.log(`  ${callFigures('read_screen_number')}`);
  console.log(`  ${callFigures('read_screen_strip')} (8 cells)`);
  console.log(
    `  first call of a process (loads the recogniser): ${(times.first ?? []).map(ms).join(', ')}`
  );
  const fonts = [
    'DejaVu Sans Condensed Bold',
    'DejaVu Sans Bold',
    'DejaVu Serif',
    'DejaVu Sans Mono'
  ];
  const missed = results.filter((r) => !r.entered || r.wrong.length || r.twice);
  for (const r of missed.slice(0, 15)) {
    console.log(
      `  missed: ${r.layout} ${fonts[r.font]} ${r.size} px ${r.cells ? 'cells' : 'digits'}: ${r.number}` +
        (r.wrong.length
          ? ` (entered ${r.wrong.join(', ')}; the result before: ${r.previous})`
          : '') +
        (r.twice ? ' (twice)' : '') +
        ` [${r.status}]`
    );
  }
  const ok = wrong === 0 && twice === 0 && share >= minShare && (!checkLatency || late === 0);
  if (!ok) console.log('screen reading: FAILED');
  process.exit(ok ? 0 : 1);
}

if (!process.env.DISPLAY) {
  const child = spawn(
    path.join(repo, 'scripts/with-display.sh'),
    [process.execPath, ...process.argv.slice(1)],
    {
      stdio: 'inherit'
    }
  );
  child.on('exit', (code) => process.exit(code ?? 1));
} else {
  await main();
}
