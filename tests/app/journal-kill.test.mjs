// A spin the window shows survives the end of the app's whole process group
// (a crash, a logout, a power cut): SIGKILL to the group right after a spin
// is painted, over several rounds in one home, and every painted spin is
// there at the next start, once, in order.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { App, freshHome, measureDevServerPage, outputDir, sleep, x } from './harness.mjs';

const running = new Set();
after(() => running.forEach((app) => app.killGroup()));

// After every change of the history strip, once the frame that shows it is
// painted: the tour and the strip's numbers (newest first) on the console.
const PAINT_PROBE = `(() => {
  addEventListener('DOMContentLoaded', () => {
    let last = '';
    const report = () => {
      const strip = document.querySelector('[data-testid=history-strip]');
      const tour = document.querySelector('[data-testid=tour]');
      if (!strip || !tour) return;
      const numbers = [...strip.querySelectorAll('[data-number]')].map((e) => e.getAttribute('data-number'));
      const line = tour.textContent.trim() + ' ' + numbers.join(',');
      if (line === last) return;
      last = line;
      requestAnimationFrame(() => requestAnimationFrame(() => console.log('[painted] ' + line)));
    };
    new MutationObserver(report).observe(document.body, { subtree: true, childList: true, characterData: true });
    report();
  });
})();`;

async function cellCentres() {
  return measureDevServerPage(async (page) => {
    const at = {};
    for (let n = 0; n <= 36; n++) {
      const box = await page.locator(`[data-testid=number-table] [data-number="${n}"]`).boundingBox();
      at[n] = { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
    }
    return at;
  });
}

function spinsOf(n, seed) {
  let v = seed;
  return Array.from({ length: n }, () => {
    v = (v * 1103515245 + 12345) % 2147483648;
    return v % 37;
  });
}

/** The newest `[painted]` line after `from` in the output, as { tour, strip }. */
function paintedAfter(app, from) {
  const lines = [...app.output.slice(from).matchAll(/\[painted\] #(\d+) ([\d,]*)/g)];
  if (lines.length === 0) return null;
  const m = lines[lines.length - 1];
  return { tour: Number(m[1]), strip: m[2] === '' ? [] : m[2].split(',').map(Number) };
}

async function waitPainted(app, from, tour, timeoutMs = 10000) {
  const start = Date.now();
  while (Date.now() - start < timeoutMs) {
    const p = paintedAfter(app, from);
    if (p && p.tour === tour) return p;
    await sleep(5);
  }
  throw new Error(`tour #${tour} never painted; output:\n${app.output.slice(-3000)}`);
}

test('every painted spin is back after the process group is killed, round after round', async (t) => {
  const at = await cellCentres();
  const dir = join(outputDir, 'journal-kill');
  mkdirSync(dir, { recursive: true });
  const probe = join(dir, 'probe.js');
  writeFileSync(probe, PAINT_PROBE);
  const home = freshHome();
  const spins = spinsOf(36, 9);
  const painted = [];
  const rounds = [3, 9, 1, 7, 5];
  let next = 0;
  for (let round = 0; round <= rounds.length; round++) {
    const app = new App(home, { QUILLET_TEST_SCRIPT: probe }, { detached: true });
    running.add(app);
    await app.waitFor(/\[Quillet\] bridge ok 63/);
    const id = await app.windowId();
    // Start-up done: the journal has been read and what it held beyond the stored state entered.
    await app.waitFor(/\[JOURNAL\] (Ouvert|Journal des spins indisponible)/);
    const shown = await waitPainted(app, 0, painted.length);
    const back = app.output.match(/(\d+) spins récupérés/);
    t.diagnostic(`round ${round}: ${back ? back[1] : 0} spins brought back from the journal`);
    assert.deepEqual(shown.strip, painted.slice().reverse(), `round ${round}: the spins shown at start`);
    // And nothing more comes in after them (a spin entered twice).
    await sleep(800);
    assert.deepEqual(paintedAfter(app, 0), shown, `round ${round}: the start-up is over`);
    if (round === rounds.length) {
      await app.killGroup();
      break;
    }
    for (let k = 0; k < rounds[round]; k++) {
      const n = spins[next++];
      const from = app.output.length;
      x('xdotool', 'mousemove', '--window', id, String(at[n].x), String(at[n].y), 'click', '1');
      await waitPainted(app, from, painted.length + 1);
      painted.push(n);
    }
    // Right after the last spin was painted.
    await app.killGroup();
    running.delete(app);
  }
});
