// Table automation on a real X display: the calibration screen captures
// positions over another window, and "Miser" clicks the calibrated cells of
// a stand-in casino table (tests/app/casino-table.c), which records every
// press with its position and the server's time.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';

import { App, freshHome, outputDir, placementFile, settledFrame, sleep, until, x } from './harness.mjs';
import { buildCasinoTable, cellCentre } from './casino-table.mjs';

const cleanup = [];
after(() => cleanup.forEach((fn) => fn()));

class CasinoTable {
  constructor(binary) {
    this.presses = [];
    this.waiters = [];
    this.proc = spawn(binary, ['10', '60'], { stdio: ['ignore', 'pipe', 'inherit'] });
    cleanup.push(() => this.proc.kill());
    let buffer = '';
    this.ready = new Promise((resolve) => {
      this.proc.stdout.on('data', (chunk) => {
        buffer += chunk;
        let nl;
        while ((nl = buffer.indexOf('\n')) >= 0) {
          const line = buffer.slice(0, nl);
          buffer = buffer.slice(nl + 1);
          const [kind, a, b, c, d] = line.split(' ');
          if (kind === 'ready') resolve(a);
          if (kind === 'press') {
            this.presses.push({ cell: a, x: Number(b), y: Number(c), t: Number(d) });
            for (const w of this.waiters.splice(0)) w();
          }
        }
      });
    });
  }

  async start() {
    this.id = await this.ready;
    const { inner } = await settledFrame(this.id);
    this.origin = { x: inner.x, y: inner.y };
  }

  /** Screen position of a cell's centre. */
  at(cell) {
    const c = cellCentre(cell);
    return { x: this.origin.x + c.x, y: this.origin.y + c.y };
  }

  nextPress(timeoutMs = 10000) {
    return Promise.race([
      new Promise((resolve) => this.waiters.push(resolve)),
      sleep(timeoutMs).then(() => {
        throw new Error(`no press within ${timeoutMs} ms; presses so far: ${JSON.stringify(this.presses)}`);
      }),
    ]);
  }
}

// A script run at the start of the page: prepares local storage, sets up the
// session when asked, and reports element rectangles, the capture overlay and
// the stored calibration on the console.
function probeScript(config) {
  return `(() => {
  const cfg = ${JSON.stringify(config)};
  if (cfg.calibration === null) localStorage.removeItem('halvex_calibration');
  else if (cfg.calibration) localStorage.setItem('halvex_calibration', JSON.stringify(cfg.calibration));
  const seen = {};
  const steady = {};
  const report = (key, value) => {
    const text = JSON.stringify(value);
    if (seen[key] === text) return;
    seen[key] = text;
    console.log('[probe] ' + key + ' ' + text);
  };
  let sessionDone = !cfg.session;
  let focused = !cfg.focus;
  setInterval(() => {
    if (!focused && document.querySelector(cfg.focus)) {
      focused = true;
      document.querySelector(cfg.focus).focus();
      console.log('[probe] focused ' + cfg.focus);
    }
    for (const [name, selector] of Object.entries(cfg.rects || {})) {
      const el = document.querySelector(selector);
      if (!el) continue;
      el.scrollIntoView({ block: 'nearest' });
      const r = el.getBoundingClientRect();
      const centre = { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
      report('rect:' + name, centre);
      // Four ticks in a row at the same place: the layout holds there.
      const text = JSON.stringify(centre);
      steady[name] = steady[name]?.text === text ? { text, ticks: steady[name].ticks + 1 } : { text, ticks: 1 };
      if (steady[name].ticks >= 4) report('steady:' + name, centre);
    }
    report('position', document.querySelector('[data-testid=capture-position]')?.textContent.trim() ?? null);
    report('paused', document.querySelector('[data-testid=pause]')?.classList.contains('paused') ?? null);
    report('overlay', document.querySelector('[data-testid=capture-overlay]') ? 'on' : 'off');
    report('notice', document.querySelector('[data-testid=notice]')?.textContent ?? null);
    report('stored', JSON.parse(localStorage.getItem('halvex_calibration') || 'null'));
    if (!sessionDone && window.__quilletSession && document.querySelector('[data-testid=bet]')) {
      sessionDone = true;
      const s = window.__quilletSession;
      s.update((st) => { st.methods = cfg.session.methods; });
      for (const n of cfg.session.spins) s.onNumber(n);
      s.update((st) => Object.assign(st, cfg.session.fields));
      report('covered', [...s.state.coveredNumbers].sort((a, b) => a - b));
    }
  }, 50);
})();`;
}

let casino;
let scriptDir;

before(async () => {
  scriptDir = join(outputDir, 'table-automation');
  mkdirSync(scriptDir, { recursive: true });
  casino = new CasinoTable(buildCasinoTable(scriptDir));
  await casino.start();
});

async function startApp(name, path, config) {
  const home = freshHome();
  const file = placementFile(home);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, '{"x":880,"y":60,"width":380,"height":520}');
  const script = join(scriptDir, `${name}.js`);
  writeFileSync(script, probeScript(config));
  const app = new App(home, { QUILLET_START_PATH: path, QUILLET_TEST_SCRIPT: script });
  cleanup.push(() => app.kill());
  await app.waitFor(/\[Quillet\] bridge ok 63/);
  const id = await app.windowId();
  const origin = (await settledFrame(id)).inner;
  return {
    app,
    id,
    // Screen position of an element the probe reports, once the layout has
    // settled (the status bar under the screen appears with the first spin
    // and the probe scrolls again): its latest place, held for a few ticks.
    async element(name) {
      const latest = (kind) => app.output.match(new RegExp(`\\[probe\\] ${kind}:${name} (\\{[^}]*\\})(?![^]*\\[probe\\] ${kind}:${name} )`))?.[1];
      const r = JSON.parse(await until(() => latest('steady') === latest('rect') && latest('rect'), `the place of ${name} to hold`));
      return { x: origin.x + r.x, y: origin.y + r.y };
    },
    /** The newest stored record once `test` holds for it. */
    async stored(test, timeoutMs = 5000) {
      const start = Date.now();
      while (Date.now() - start < timeoutMs) {
        const all = [...app.output.matchAll(/\[probe\] stored (.*)$/gm)];
        if (all.length) {
          const record = JSON.parse(all.at(-1)[1]);
          if (test(record)) return record;
        }
        await sleep(50);
      }
      throw new Error(`stored record never matched; output:\n${app.output}`);
    },
    overlay: () => [...app.output.matchAll(/\[probe\] overlay (\S+)/g)].at(-1)?.[1],
  };
}

const click = (p) => x('xdotool', 'mousemove', String(p.x), String(p.y), 'click', '1');

// Moves the pointer and waits until the capture screen shows that position
// (its polls of the pointer have seen it).
async function pointAt(page, p) {
  x('xdotool', 'mousemove', String(p.x), String(p.y));
  await page.app.waitFor(new RegExp(`\\[probe\\] position "X: ${p.x}, Y: ${p.y}"`), 10000);
}

async function waitOverlay(page, state) {
  for (let i = 0; i < 100 && page.overlay() !== `"${state}"`; i++) await sleep(50);
  assert.equal(page.overlay(), `"${state}"`);
}

test('calibration: a position captured over another window with Space is stored; Escape cancels', async () => {
  const page = await startApp('calibration', '/calibration', {
    calibration: null,
    focus: '[data-chip="1"]',
    rects: {
      chip1: '[data-chip="1"]',
      chip5: '[data-chip="5"]',
      next: '[data-testid=calibration-next]',
      point10: '[data-point="10"]',
    },
  });
  await waitOverlay(page, 'off');

  // Chip 1, from the keyboard: Return on its focused card in Quillet, which
  // keeps the keyboard focus while Space confirms.
  await page.app.waitFor(/\[probe\] focused/);
  x('xdotool', 'key', 'Return');
  await waitOverlay(page, 'on');
  const chip1 = casino.at('chip:1');
  await pointAt(page, chip1);
  x('xdotool', 'key', 'space');
  let record = await page.stored((r) => r && r.chips && r.chips['1']);
  assert.deepEqual(record.chips, { 1: chip1 });
  await sleep(400); // a window in which no capture may start: only its time can pass
  assert.equal(page.overlay(), '"off"', 'the Space that confirmed must not start another capture');

  // Escape: nothing is stored.
  click(await page.element('chip5'));
  await waitOverlay(page, 'on');
  const chip5 = casino.at('chip:5');
  await pointAt(page, chip5);
  x('xdotool', 'key', 'Escape');
  await waitOverlay(page, 'off');
  await sleep(300); // a window in which nothing may be stored: only its time can pass
  record = await page.stored(() => true);
  assert.deepEqual(Object.keys(record.chips), ['1']);

  // A key point, confirmed while the casino window has the keyboard focus.
  click(await page.element('next'));
  const point10 = await page.element('point10');
  click(point10);
  await waitOverlay(page, 'on');
  x('xdotool', 'windowactivate', '--sync', casino.id);
  const n10 = casino.at('n10');
  await pointAt(page, n10);
  x('xdotool', 'key', 'space');
  record = await page.stored((r) => r.numbers && r.numbers['10']);
  assert.deepEqual(record.numbers, { 10: n10 });
  assert.deepEqual(Object.keys(record.chips), ['1']);
  await waitOverlay(page, 'off');
  assert.match(page.app.output, /\[Calibration\] Need all 10 key points for interpolation/);
  assert.deepEqual(casino.presses, [], 'capturing never clicks the casino window');
  page.app.kill();
});

test('"Miser" clicks the planned cells in order, paced, skipping an uncalibrated number; a second press adds nothing', async (t) => {
  const D = 250;
  const numbers = {};
  for (let n = 0; n <= 36; n++) if (n !== 23) numbers[n] = casino.at(`n${n}`);
  const calibration = {
    chips: { 0.1: casino.at('chip:0.1'), 1: casino.at('chip:1') },
    numbers,
    doubler: casino.at('doubler'),
    clickDelay: D / 1000,
  };
  const method = {
    name: 'Test', kind: 'fixed13', fixedNumbers: [5, 12, 23], enabled: true, hits: 0, misses: 0,
    stakeSpent: 0, followTarget: null, currentGap: 0, maxGap: 0, lastHitTour: 0,
  };
  const page = await startApp('placement', '/', {
    calibration,
    rects: { bet: '[data-testid=bet]', pause: '[data-testid=pause]' },
    // Zero and the repeated number join the method's numbers: 0, 5, 12, 17, 23.
    // Chip 0.10 at level 3 on 5 numbers stays under the 2 € cap: 3 chips each.
    session: { methods: [method], spins: [17], fields: { chipIndex: 0, martingaleLevel: 3 } },
  });
  await page.app.waitFor(/\[probe\] covered \[0,5,12,17,23\]/);
  await page.app.waitFor(/\[Quillet\] Calibration chargée/);
  const bet = await page.element('bet');
  casino.presses.length = 0;

  click(bet);
  await page.app.waitFor(/\[Quillet\] === DEBUT MISE ===/);
  // Press "Miser" again right after a click on the table: the page waits at
  // least D before its next click, so this press never races one of its own.
  while (casino.presses.length < 2) await casino.nextPress();
  click(bet);
  await page.app.waitFor(/\[Quillet\] ❌ Mise déjà en cours\.\.\./);
  await page.app.waitFor(/\[Quillet\] === FIN MISE ===/, 20000);
  await sleep(1000); // a window in which no click may follow: only its time can pass

  const expected = ['chip:0.1', 'n0', 'n5', 'n12', 'n17', 'doubler', 'n0', 'n5', 'n12', 'n17'];
  assert.deepEqual(
    casino.presses.map((p) => p.cell),
    expected,
    page.app.output.split('\n').filter((l) => l.includes('[Quillet]')).join('\n'),
  );
  for (const p of casino.presses) assert.deepEqual({ x: p.x, y: p.y }, casino.at(p.cell), p.cell);
  const gaps = casino.presses.slice(1).map((p, i) => p.t - casino.presses[i].t);
  t.diagnostic(`D = ${D} ms; gaps between presses (ms): ${gaps.join(', ')}`);
  for (const [i, gap] of gaps.entries()) assert.ok(gap >= D, `gap ${i} is ${gap} ms`);
  assert.ok(gaps[0] >= 2 * D, `after the chip: ${gaps[0]} ms`);
  assert.ok(gaps[4] >= D + 1.5 * D, `before the doubler: ${gaps[4]} ms`);
  assert.ok(gaps[5] >= 2 * D + D, `after the doubler: ${gaps[5]} ms`);
  assert.match(page.app.output, /\[Quillet\] ⚠️ Numéro 23 non calibré/);
  assert.match(page.app.output, /\[Quillet\] ✅ Mise terminée: 8 clics numéros 1 doublements/);
  // The player is told what was left out.
  await page.app.waitFor(/\[probe\] notice "Mise partielle : 4 numéros × 3 jetons de 0,10 € ; non calibré, non misé : 23\."/);
  x('import', '-window', 'root', join(outputDir, 'table-automation.png'));

  // Paused, the session books nothing: "Miser" clicks nothing and says so.
  const placed = casino.presses.length;
  click(await page.element('pause'));
  await page.app.waitFor(/\[probe\] paused true/, 10000);
  click(await page.element('bet'));
  await page.app.waitFor(/\[Quillet\] ❌ Session non misée \(paused\): aucun clic\./);
  await page.app.waitFor(/\[probe\] notice "Aucune mise placée : la session est en pause/);
  await sleep(1000); // a window in which no click may come: only its time can pass
  assert.equal(casino.presses.length, placed, 'nothing clicked while paused');
  page.app.kill();
});
