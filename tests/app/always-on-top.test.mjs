// The pin in the header keeps the window above others through the window
// manager, and a second press returns it to normal stacking.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';

import { App, freshHome, measureDevServerPage, until, x } from './harness.mjs';

const cleanup = [];
after(() => cleanup.forEach((fn) => fn()));

// Where the pin sits in a 380x520 page, measured in Chromium against the
// development server (same interface, same layout rules).
async function pinCentre() {
  return measureDevServerPage(async (page) => {
    const box = await page.getByTestId('pin').boundingBox();
    return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
  });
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
    await app.settled(id);
    assert.equal(above(id), false, 'starts in normal stacking');
    if (round === 1) {
      await app.close(id);
      break;
    }
    x('xdotool', 'mousemove', '--window', id, String(pin.x), String(pin.y), 'click', '1');
    await until(() => above(id) === true, 'pinned');
    x('xdotool', 'mousemove', '--window', id, String(pin.x), String(pin.y), 'click', '1');
    await until(() => above(id) === false, 'unpinned');
    x('xdotool', 'mousemove', '--window', id, String(pin.x), String(pin.y), 'click', '1');
    await until(() => above(id) === true, 'pinned again before closing');
    assert.equal(await app.close(id), 0);
  }
});
