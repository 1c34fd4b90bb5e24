// Bets only on the table calibrated, on a real X display: the calibration's
// pictures of the stand-in casino table (tests/app/casino-table.c) are found
// again after its window moved, and "Miser" clicks the cells at their new
// places; over a covered table it clicks nothing.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';

import { App, freshHome, outputDir, placementFile, sleep, x } from './harness.mjs';
import { buildCasinoTable, cellCentre } from './casino-table.mjs';

const cleanup = [];
after(() => cleanup.forEach((fn) => fn()));

/** A casino-table window; its presses, and its place on the screen. */
function casinoTable(binary, at) {
  const table = { presses: [] };
  const proc = spawn(binary, [String(at.x), String(at.y)], { stdio: ['ignore', 'pipe', 'inherit'] });
  cleanup.push(() => proc.kill());
  table.kill = () => proc.kill();
  let buffer = '';
  table.ready = new Promise((resolve) => {
    proc.stdout.on('data', (chunk) => {
      buffer += chunk;
      let nl;
      while ((nl = buffer.indexOf('\n')) >= 0) {
        const [kind, a, b, c] = buffer.slice(0, nl).split(' ');
        buffer = buffer.slice(nl + 1);
        if (kind === 'ready') resolve(a);
        if (kind === 'press') table.presses.push({ cell: a, x: Number(b), y: Number(c) });
      }
    });
  });
  table.origin = async () => {
    const id = await table.ready;
    await sleep(400); // let the window manager settle the frame
    const info = x('xwininfo', '-id', id);
    const num = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
    return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y') };
  };
  table.move = async (dx, dy) => {
    const id = await table.ready;
    x('xdotool', 'windowmove', '--relative', id, String(dx), String(dy));
    await sleep(400);
  };
  return table;
}

// At the page's start: the calibration given, then, once the bridge is there,
// the pictures of the table round its captured points as the calibration
// screen keeps them, stored with it, and the page loaded again with them.
function probeScript(config) {
  return `(() => {
  const cfg = ${JSON.stringify(config)};
  const stored = JSON.parse(localStorage.getItem('halvex_calibration') || 'null');
  if (!stored || !stored.marks) {
    localStorage.setItem('halvex_calibration', JSON.stringify(cfg.calibration));
    const keep = setInterval(async () => {
      const call = window.__quilletInvoke;
      if (typeof call !== 'function') return;
      clearInterval(keep);
      const record = { ...cfg.calibration, marks: {} };
      for (const [key, p] of Object.entries(cfg.points))
        record.marks[key] = await call('capture_table_mark', p);
      localStorage.setItem('halvex_calibration', JSON.stringify(record));
      console.log('[probe] marks ' + Object.keys(record.marks).length);
      location.reload();
    }, 50);
    return;
  }
  let sessionDone = false;
  let last = null;
  setInterval(() => {
    const bet = document.querySelector('[data-testid=bet]');
    if (bet) {
      const r = bet.getBoundingClientRect();
      const text = JSON.stringify({ x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) });
      if (text !== last) console.log('[probe] bet ' + (last = text));
    }
    const notice = document.querySelector('[data-testid=notice]')?.textContent;
    if (notice) console.log('[probe] notice ' + JSON.stringify(notice));
    if (!sessionDone && window.__quilletSession && bet) {
      sessionDone = true;
      const s = window.__quilletSession;
      s.update((st) => { st.methods = cfg.session.methods; Object.assign(st, cfg.session.fields); });
      console.log('[probe] covered ' + JSON.stringify([...s.state.coveredNumbers].sort((a, b) => a - b)));
    }
  }, 100);
})();`;
}

let binary;
before(() => {
  binary = buildCasinoTable(join(outputDir, 'table-moved'));
});

async function startApp(name, config) {
  const home = freshHome();
  const file = placementFile(home);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, '{"x":880,"y":60,"width":380,"height":520}');
  const script = join(outputDir, 'table-moved', `${name}.js`);
  writeFileSync(script, probeScript(config));
  const app = new App(home, { QUILLET_TEST_SCRIPT: script });
  cleanup.push(() => app.kill());
  await app.waitFor(/\[probe\] marks \d+/);
  await app.waitFor(/\[probe\] covered /);
  const id = await app.windowId();
  await sleep(800);
  const info = x('xwininfo', '-id', id);
  const num = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
  const origin = { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y') };
  await app.waitFor(/\[probe\] bet /);
  const bet = JSON.parse([...app.output.matchAll(/\[probe\] bet (\{[^}]*\})/g)].at(-1)[1]);
  return { app, bet: { x: origin.x + bet.x, y: origin.y + bet.y } };
}

const click = (p) => x('xdotool', 'mousemove', String(p.x), String(p.y), 'click', '1');

async function setUp(name) {
  const casino = casinoTable(binary, { x: 10, y: 60 });
  const o = await casino.origin();
  const at = (cell) => ({ x: o.x + cellCentre(cell).x, y: o.y + cellCentre(cell).y });
  const numbers = {};
  for (let n = 0; n <= 36; n++) numbers[n] = at(`n${n}`);
  const points = { 'chip:1': at('chip:1'), doubler: at('doubler') };
  for (const n of [0, 1, 3, 10, 12, 19, 21, 28, 30, 34, 36]) points[`number:${n}`] = at(`n${n}`);
  const method = {
    name: 'Test', kind: 'fixed13', fixedNumbers: [5, 14, 27], enabled: true, hits: 0, misses: 0,
    stakeSpent: 0, followTarget: null, currentGap: 0, maxGap: 0, lastHitTour: 0,
  };
  const page = await startApp(name, {
    calibration: { chips: { 1: at('chip:1') }, numbers, doubler: at('doubler'), clickDelay: 0.1 },
    points,
    session: { methods: [method], fields: { chipIndex: 3, martingaleLevel: 1, playZero: false, playRepetition: false } },
  });
  return { casino, page, origin: o };
}

test('a table moved by about (37, 23) px: the chips go to the cells at their new places', async () => {
  const { casino, page, origin } = await setUp('moved');
  await casino.move(37, 23);
  const moved = await casino.origin();
  const dx = moved.x - origin.x;
  const dy = moved.y - origin.y;
  assert.ok(dx !== 0 || dy !== 0, 'the window moved');
  casino.presses.length = 0;
  click(page.bet);
  await page.app.waitFor(/\[Quillet\] === FIN MISE ===/, 20000);
  await sleep(500);
  assert.deepEqual(
    casino.presses.map((p) => p.cell),
    ['chip:1', 'n5', 'n14', 'n27'],
    page.app.output.split('\n').filter((l) => l.includes('[Quillet]')).join('\n'),
  );
  await page.app.waitFor(
    new RegExp(`\\[probe\\] notice "Table déplacée de ${dx}, ${dy} px : positions ajustées\\. Mise placée`),
  );
  x('import', '-window', 'root', join(outputDir, 'table-moved.png'));
  page.app.kill();
  casino.kill();
});

test('a table partly covered by another window: nothing is clicked', async () => {
  const { casino, page } = await setUp('covered');
  // A second table over the right half of the first one.
  const cover = casinoTable(binary, { x: 340, y: 60 });
  await cover.origin();
  casino.presses.length = 0;
  click(page.bet);
  await page.app.waitFor(/\[probe\] notice "Aucune mise placée : La table a changé : recalibrez\."/, 20000);
  await sleep(500);
  assert.deepEqual(casino.presses, []);
  assert.deepEqual(cover.presses, []);
  page.app.kill();
  cover.kill();
  casino.kill();
});
