// The pin in the header keeps the window above others through the window
// manager, and a second press returns it to normal stacking.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { App, appPath, freshHome, sleep, x } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const cleanup = [];
after(() => cleanup.forEach((fn) => fn()));

// Where the pin sits in a 380x520 page, measured in Chromium against the
// development server (same interface, same layout rules).
async function pinCentre() {
  const { chromium } = await import(join(here, '../../ui/node_modules/playwright-core/index.mjs'));
  const cli = process.env.QUILLET_CLI ?? join(dirname(appPath), 'quillet-cli');
  const server = spawn(cli, ['serve', '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  cleanup.push(() => server.kill());
  const url = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (m) resolve(m[0]);
    });
    server.on('exit', () => reject(new Error('dev server exited')));
  });
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 380, height: 520 } });
    await page.goto(url);
    const box = await page.getByTestId('pin').boundingBox();
    return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
  } finally {
    await browser.close();
    server.kill();
  }
}

function above(id) {
  return /_NET_WM_STATE_ABOVE/.test(x('xprop', '-id', id, '_NET_WM_STATE'));
}

test('the pin sets and clears the always-on-top state; a new start begins without it', async () => {
  const pin = await pinCentre();
  const home = freshHome();
  for (let round = 0; round < 2; round++) {
    const app = new App(home);
    cleanup.push(() => app.kill());
    await app.waitFor(/\[Quillet\] bridge ok 63/);
    const id = await app.windowId();
    await sleep(500);
    assert.equal(above(id), false, 'starts in normal stacking');
    if (round === 1) {
      await app.close(id);
      break;
    }
    x('xdotool', 'mousemove', '--window', id, String(pin.x), String(pin.y), 'click', '1');
    await sleep(700);
    assert.equal(above(id), true, 'pinned');
    x('xdotool', 'mousemove', '--window', id, String(pin.x), String(pin.y), 'click', '1');
    await sleep(700);
    assert.equal(above(id), false, 'unpinned');
    x('xdotool', 'mousemove', '--window', id, String(pin.x), String(pin.y), 'click', '1');
    await sleep(700);
    assert.equal(above(id), true, 'pinned again before closing');
    assert.equal(await app.close(id), 0);
  }
});
