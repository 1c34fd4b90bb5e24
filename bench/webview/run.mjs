// Spin benchmark of the desktop app against a bare WebKitGTK host (run by
// scripts/bench-spins-app.sh inside a private X server). Both windows get
// the same clicks from spin-driver.js; prints per-spin click -> painted frame
// figures, the simulation's achieved pace, the web process's memory and the
// stored record's save time.
//   node bench/webview/run.mjs APP BARE_HOST [ROUNDS]
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [app, bare, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg ?? 1);
// A shorter run where the machine is busy: BENCH_SPINS (2,050 by default)
// and BENCH_PARTS, a comma-separated choice of spins, paint, pace, memory.
// BENCH_PAINT_CSS: a style sheet to weigh in the paint part (trying a change
// of the look), instead of one that hides the page. The spin-ab part (only
// when asked for) weighs a change on real spins: BENCH_SPIN_CSS, a style
// sheet, and BENCH_SPIN_QUIET=1, the console's lines dropped.
const spinsPerRun = Number(process.env.BENCH_SPINS ?? 2050);
const parts = new Set((process.env.BENCH_PARTS ?? 'spins,paint,pace,memory').split(','));
const driver = readFileSync(join(here, 'spin-driver.js'), 'utf8');
const spinCss = process.env.BENCH_SPIN_CSS;
const spinQuiet = process.env.BENCH_SPIN_QUIET === '1';
// Both hosts paint in the app's renderer mode: the app turns WebKitGTK's
// DMA-BUF renderer off for itself unless told otherwise, and a bare host
// left with it on idles at a third of a core and waits a frame to paint.
const renderer = {
  WEBKIT_DISABLE_DMABUF_RENDERER: process.env.WEBKIT_DISABLE_DMABUF_RENDERER ?? '1'
};
if (parts.has('spin-ab') && !spinCss && !spinQuiet) {
  console.error('spin-ab: give BENCH_SPIN_CSS or BENCH_SPIN_QUIET=1, the change to weigh');
  process.exit(2);
}

// The web content processes started by `pid` (WebKit names them
// "WebKitWebProcess"; the kernel keeps the first 15 characters).
function webProcesses(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const comm = readFileSync(`/proc/${entry}/comm`, 'utf8').trim();
      if (ppid === pid && comm.startsWith('WebKitWebProces')) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// The app's processes: itself and every process it started.
function processTree(pid) {
  const all = [pid];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid)
        all.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return all;
}

// CPU time (user + system) of the processes, ms: a measure of the work per
// spin that a loaded machine disturbs less than the wall-clock latency.
function cpuMs(pids) {
  let ticks = 0;
  for (const p of pids) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(f[11]) + Number(f[12]);
    } catch {
      // gone meanwhile
    }
  }
  return (ticks * 1000) / 100;
}

function pssMb(pids) {
  let kb = 0;
  for (const p of pids) {
    const m = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m);
    if (m) kb += Number(m[1]);
  }
  return Math.round(kb / 102.4) / 10;
}

// Runs one host with the driver and ARGS; returns the steps' answers (and
// the web process memory at the driver's marks).
function run(binary, args, timeoutMs = 15 * 60_000) {
  const home = mkdtempSync(join(tmpdir(), 'quillet-bench-'));
  const script = join(home, 'driver.js');
  writeFileSync(script, `const ARGS = ${JSON.stringify(args)};\n${driver}`);
  const proc = spawn(binary, [], {
    env: { ...process.env, ...renderer, XDG_DATA_HOME: home, QUILLET_BENCH_SCRIPT: script },
    stdio: ['ignore', 'pipe', 'pipe']
  });
  const steps = [];
  let cpuBefore = 0;
  let buffer = '';
  let errors = '';
  proc.stderr.on('data', (d) => (errors += d));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => finish(new Error(`timed out: ${binary} ${JSON.stringify(args)}`)),
      timeoutMs
    );
    const finish = (err) => {
      clearTimeout(timer);
      proc.kill('SIGTERM');
      setTimeout(() => rmSync(home, { recursive: true, force: true }), 500);
      if (err) reject(err);
      else resolve(steps);
    };
    proc.on('exit', () => {
      if (steps.at(-1) !== 'done')
        finish(new Error(`${binary} exited early:\n${errors.slice(-2000)}`));
    });
    proc.stdout.on('data', (d) => {
      buffer += d;
      let i;
      while ((i = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, i);
        buffer = buffer.slice(i + 1);
        const m = line.match(/^\[shell\] bench-step (.*)$/);
        if (!m) continue;
        if (m[1].startsWith('failed')) return finish(new Error(line));
        if (m[1] === 'done') {
          steps.push('done');
          return finish();
        }
        const answer = JSON.parse(m[1]);
        const cpu = cpuMs(processTree(proc.pid));
        if (answer.to) answer.cpu_per_spin = (cpu - cpuBefore) / (answer.to - answer.from + 1);
        cpuBefore = cpu;
        if (answer.mark) answer.pss_mb = pssMb(webProcesses(proc.pid));
        steps.push(answer);
      }
    });
  });
}

const fmt = (w) =>
  `cpu/spin ${w.cpu_per_spin.toFixed(1).padStart(5)}  median ${w.median.toFixed(1).padStart(5)}  p95 ${w.p95.toFixed(1).padStart(5)}  mean ${w.mean
    .toFixed(1)
    .padStart(
      5
    )} | work median ${w.work_median.toFixed(1)} p95 ${w.work_p95.toFixed(1)}: script ${w.script.toFixed(1)}  style+layout ${w.style_layout.toFixed(1)}  paint ${w.paint.toFixed(1)}  (waiting for the frame ${w.frame_wait.toFixed(1)})`;

console.log('Per spin, click -> painted frame, ms (WebKitGTK, Xvfb, software paint)');
console.log(
  `Renderer of both hosts: WEBKIT_DISABLE_DMABUF_RENDERER=${renderer.WEBKIT_DISABLE_DMABUF_RENDERER} (the app's own mode)`
);
const results = {};
for (let r = 0; parts.has('spins') && r < rounds; r++) {
  for (const [name, binary, args] of [
    ['bare page', bare, { kind: 'bare', scenario: 'default', run: 'spins', spins: spinsPerRun }],
    [
      'app, default session',
      app,
      { kind: 'app', scenario: 'default', run: 'spins', spins: spinsPerRun }
    ],
    [
      'app, auto SNIPER + AI',
      app,
      { kind: 'app', scenario: 'auto', run: 'spins', spins: spinsPerRun }
    ]
  ]) {
    const steps = await run(binary, args);
    const windows = steps.filter((w) => w.median !== undefined);
    (results[name] ??= []).push(windows);
    console.log(`\n${name}${rounds > 1 ? ` (round ${r + 1})` : ''}`);
    for (const w of windows) console.log(`  spins ${`${w.from}-${w.to}`.padEnd(9)} ${fmt(w)}`);
  }
}
const medianOf = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
// Spins 500 to 2,050: the first 50 warm up.
const steady = (name, key) =>
  medianOf(results[name].flatMap((ws) => ws.filter((w) => w.from >= 500).map((w) => w[key])));
if (parts.has('spins'))
  console.log('\nRatio to the bare page, spins 500-2050 (target: median <= 2, p95 <= 3)');
for (const name of parts.has('spins') ? ['app, default session', 'app, auto SNIPER + AI'] : []) {
  const ratio = (key) => (steady(name, key) / steady('bare page', key)).toFixed(2);
  console.log(
    `  ${name.padEnd(24)} median ${ratio('median')}x  p95 ${ratio('p95')}x  CPU per spin ${ratio('cpu_per_spin')}x  (work without the frame wait: median ${ratio('work_median')}x, p95 ${ratio('work_p95')}x)`
  );
}

if (parts.has('paint')) {
  const css = process.env.BENCH_PAINT_CSS;
  const [answer] = await run(app, { kind: 'app', scenario: 'default', run: 'paint', paintCss: css });
  const { built, extra } = answer.whole_window_ms;
  const line = (name, s) =>
    `  ${name.padEnd(34)} mean ${s.mean.toFixed(2)}  median ${s.median.toFixed(1)}  p95 ${s.p95.toFixed(1)}`;
  console.log('\nA repaint of the whole window (app, after 60 spins), ms');
  console.log(line('as built', built));
  console.log(line(css ? 'with BENCH_PAINT_CSS' : 'page hidden (what any repaint costs)', extra));
}

if (parts.has('spin-ab')) {
  const change = [spinCss && 'BENCH_SPIN_CSS', spinQuiet && 'console quiet'].filter(Boolean);
  console.log(
    `\nA spin as built and with ${change.join(' and ')}, in alternate blocks of ten (300 spins each, after 500), ms`
  );
  const line = (name, s) =>
    `    ${name.padEnd(10)} work median ${s.work_median.toFixed(1)} mean ${s.work_mean.toFixed(2)} p95 ${s.work_p95.toFixed(1)}: script ${s.script.toFixed(2)}  paint ${s.paint.toFixed(2)}  | click -> paint median ${s.median.toFixed(1)}`;
  for (const scenario of ['default', 'auto']) {
    const [answer] = await run(app, { kind: 'app', scenario, run: 'spin-ab', spinCss, spinQuiet });
    console.log(`  app, ${scenario === 'auto' ? 'auto SNIPER + AI' : 'default session'}`);
    console.log(line('as built', answer.built));
    console.log(line('changed', answer.changed));
  }
}

if (parts.has('pace')) console.log('\nSimulation, requested -> achieved period, ms');
for (const [name, binary, kind] of parts.has('pace')
  ? [
      ['bare page timer chain', bare, 'bare'],
      ['app simulation', app, 'app']
    ]
  : []) {
  const [answer] = await run(binary, { kind, scenario: 'default', run: 'pace' });
  const cells = Object.entries(answer.requested_to_achieved_ms).map(
    ([ms, got]) =>
      `${ms} -> ${got < 0 ? 'stopped' : got.toFixed(1)} (${got < 0 ? '' : `${(((got - ms) / ms) * 100).toFixed(0)} %`})`
  );
  console.log(`  ${name.padEnd(24)} ${cells.join('   ')}`);
  for (const [ms, text] of Object.entries(answer.shown ?? {}))
    console.log(`    panel at ${ms} ms: ${text ?? '(no pace shown: within 10 %)'}`);
}

if (parts.has('memory')) {
  console.log('\nMemory and stored record (app, default session)');
  const memory = await run(app, { kind: 'app', scenario: 'default', run: 'memory' }, 30 * 60_000);
  const at = (mark) => memory.find((a) => a.mark === mark)?.pss_mb;
  const save = memory.find((a) => a.save_ms_median !== undefined);
  console.log(
    `  web process PSS: ${at(1000)} MB after 1,000 spins, ${at(5000)} MB after 5,000 (${(((at(5000) - at(1000)) / at(1000)) * 100).toFixed(1)} %)`
  );
  console.log(
    `  stored record, save of a spin at 5,000 spins: median ${save.save_ms_median} ms, mean ${save.save_ms_mean} ms, p95 ${save.save_ms_p95} ms (record ${save.record_chars} characters, head ${save.head_chars ?? save.record_chars})`
  );
  if (save.later_ms_median !== undefined)
    console.log(
      `  the SNIPER session's write left for later (at most once a second): median ${save.later_ms_median} ms, p95 ${save.later_ms_p95} ms`
    );
}
