// A casino lobby read from the screen, end to end: a drawn lobby
// (tests/app/casino-lobby.c) shows twelve tables, each its strip of six
// recent results in a style of its own (four fonts, 14 to 24 px, cells or
// coloured digits), new results arriving at each table at random moments and
// animating while others do. The page's lobby reader
// (src/lib/automation/lobbyReading.ts) reads the twelve areas in turn through
// `quillet-cli batch --journal` and writes each new number to its table's
// journal, as the app does.
//
//   node scripts/lobby-reading-bench.mjs [--results N] [--seed S] [--cli PATH]
//        [--min-share PCT] [--check-round on|off]
//
// Compares each table's journal with the results drawn at that table and
// prints the wrong numbers entered (must be 0), the share entered (at least
// --min-share, 99.5 % by default), and the time of a reading round of the
// twelve tables (each table must be read at least once a second). Exits 1
// when a figure misses its mark. Needs an X display (runs itself under
// scripts/with-display.sh otherwise).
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
const seed = Number(option('--seed', '11'));
const minShare = Number(option('--min-share', '99.5'));
const checkRound = option('--check-round', 'on') !== 'off';
const cliPath = cliOption();
const TABLES = 12;
const ROUND_LIMIT_MS = 1000;
// Each table gets a new result this long after its last one, at random.
const GAP_MIN_MS = 2500;
const GAP_MAX_MS = 4500;

async function main() {
  if (!existsSync(cliPath)) {
    console.error(`lobby-reading-bench: ${cliPath} is missing (build it or pass --cli)`);
    process.exit(2);
  }
  const { work, binary: lobbyBinary } = buildCasino('casino-lobby');
  const server = await moduleServer();
  const times = {};
  const rounds = [];
  const drawn = Array.from({ length: TABLES }, () => []);
  const started = Date.now();
  let journals = [];
  let stats = null;
  try {
    const mod = await server.ssrLoadModule('/src/lib/automation/lobbyReading.ts');
    const { mulberry32 } = await server.ssrLoadModule('/src/lib/replay/random.ts');
    const random = mulberry32(seed);
    const pick = () => Math.floor(random() * 37);

    const lobby = lineProcess(lobbyBinary, ['10', '10']);
    await lobby.expect('ready');
    lobby.send('areas');
    const areas = [];
    for (let i = 0; i < TABLES; i++) {
      const [, t, x, y, width, height, count] = (await lobby.expect('area')).line
        .split(' ')
        .map(Number);
      areas.push({
        name: `Table ${t + 1}`,
        area: { x, y, width, height },
        layout: 'strip',
        count,
        newest: 'left'
      });
    }
    for (let i = 0; i < TABLES; i++) {
      lobby.send(`set ${i} ${Array.from({ length: 6 }, pick).join(' ')}`);
      await lobby.expect('set');
    }
    // "appear" and "shown" lines are the drawing's own news: kept aside.
    lobby.listen(({ line }) => line.startsWith('appear') || line.startsWith('shown'));

    const caller = batchCaller(cliPath, ['--journal', path.join(work, 'journal.sqlite3')], times);
    const reader = new mod.LobbyReader(
      {
        native: caller.native,
        timers: {
          setTimeout: (fn, ms) => setTimeout(fn, ms),
          clearTimeout: (h) => clearTimeout(h)
        },
        logger: { log() {}, warn: (...a) => console.log('  reader:', ...a), error() {} },
        now: () => Date.now(),
        append: async (table, number, enteredAt) => {
          await caller.native('journal_append', {
            table,
            number,
            source: 'écran',
            enteredAt,
            session: 'banc'
          });
        },
        sessionTable: () => '',
        onRound: (ms) => rounds.push(ms)
      },
      areas
    );
    reader.start();
    // What is shown at start settles as known (the first call also loads the recogniser).
    while (rounds.length < 3) await sleep(20);

    // Each table's results at its own pace, until `total` have been drawn in all.
    let pushed = 0;
    const next = Array.from({ length: TABLES }, () => Date.now() + random() * GAP_MAX_MS);
    while (pushed < total) {
      const now = Date.now();
      let soonest = 0;
      for (let i = 1; i < TABLES; i++) if (next[i] < next[soonest]) soonest = i;
      if (next[soonest] > now) {
        await sleep(Math.min(20, next[soonest] - now));
        continue;
      }
      const n = pick();
      lobby.send(`push ${soonest} ${n}`);
      drawn[soonest].push(n);
      pushed++;
      next[soonest] = now + GAP_MIN_MS + random() * (GAP_MAX_MS - GAP_MIN_MS);
    }
    await sleep(3000); // the last results are read and written
    reader.stop();
    await reader.idle();
    stats = reader.stats;
    for (let i = 0; i < TABLES; i++) {
      const r = await caller.native('journal_read', { table: `Table ${i + 1}`, newest: 100000 });
      journals.push(r.spins.map((s) => s.number).reverse());
    }
    lobby.stop();
    caller.stop();
  } finally {
    await server.close();
    rmSync(work, { recursive: true, force: true });
  }

  // Each journal against the results drawn at its table, in order: an entry
  // that matches no later result is a wrong number.
  let entered = 0;
  let wrong = 0;
  const perTable = [];
  for (let i = 0; i < TABLES; i++) {
    const want = drawn[i];
    let at = 0;
    let mine = 0;
    for (const n of journals[i] ?? []) {
      const found = want.indexOf(n, at);
      if (found < 0) {
        wrong++;
        continue;
      }
      at = found + 1;
      mine++;
    }
    entered += mine;
    perTable.push(`${mine}/${want.length}`);
  }
  const share = (100 * entered) / Math.max(1, total);
  const sorted = rounds.slice(3).sort((a, b) => a - b);
  const longest = sorted[sorted.length - 1] ?? 0;
  const ms = (v) => `${Math.round(v)} ms`;
  const callFigures = (cmd) => {
    const t = (times[cmd] ?? []).slice().sort((a, b) => a - b);
    if (!t.length) return `${cmd}: no calls`;
    const mean = t.reduce((s, v) => s + v, 0) / t.length;
    return `${cmd}: ${t.length} calls, mean ${mean.toFixed(1)} ms, 95th ${percentile(t, 0.95).toFixed(1)} ms, max ${t[t.length - 1].toFixed(1)} ms`;
  };
  console.log(
    `lobby reading: ${total} random results at ${TABLES} tables of a drawn lobby, ${Math.round((Date.now() - started) / 1000)} s`
  );
  console.log(`  wrong numbers entered: ${wrong}`);
  console.log(`  entered into the right journal: ${entered} (${share.toFixed(2)} %)`);
  console.log(`  by table: ${perTable.join(', ')}`);
  console.log(
    `  reading round of the ${TABLES} tables: ${sorted.length} rounds, median ${ms(percentile(sorted, 0.5))}, 95th ${ms(percentile(sorted, 0.95))}, max ${ms(longest)}`
  );
  console.log(`  ${callFigures('read_screen_strip')} (6 cells)`);
  console.log(`  ${callFigures('journal_append')}`);
  if (stats?.error) console.log(`  last error: ${stats.error}`);
  const ok = wrong === 0 && share >= minShare && (!checkRound || longest <= ROUND_LIMIT_MS);
  if (!ok) console.log('lobby reading: FAILED');
  process.exit(ok ? 0 : 1);
}

if (!process.env.DISPLAY) {
  const child = spawn(
    path.join(repo, 'scripts/with-display.sh'),
    [process.execPath, ...process.argv.slice(1)],
    { stdio: 'inherit' }
  );
  child.on('exit', (code) => process.exit(code ?? 1));
} else {
  await main();
}
