// What the page and the window owe each other: commands answered only to the
// app's own top frame, and the page's closing work done before the window goes.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { App, freshHome, outputDir, placementFile } from './harness.mjs';

const running = new Set();
after(() => running.forEach((app) => app.kill()));

const scriptDir = join(outputDir, 'page-bridge');
mkdirSync(scriptDir, { recursive: true });

async function start(name, script) {
  const file = join(scriptDir, `${name}.js`);
  writeFileSync(file, script);
  const home = freshHome();
  const app = new App(home, { QUILLET_TEST_SCRIPT: file });
  running.add(app);
  await app.waitFor(/\[Quillet\] bridge ok 63/);
  const id = await app.windowId();
  return { app, id, home };
}

test('the bridge answers the top frame that holds its key, and no one else', async () => {
  const { app, id } = await start('frames', `(() => {
  const call = { cmd: 'get_bias_spins_needed', args: { currentSpins: 37 } };
  const ask = async (w, key) => {
    const handler = w.webkit?.messageHandlers?.quillet;
    if (!handler) return 'no handler';
    try {
      return await handler.postMessage(key === undefined ? call : { ...call, key });
    } catch (e) {
      return { thrown: String(e) };
    }
  };
  addEventListener('load', async () => {
    const frame = document.createElement('iframe');
    const loaded = new Promise((r) => frame.addEventListener('load', r, { once: true }));
    document.body.append(frame);
    await loaded;
    const inner = frame.contentWindow;
    const answers = {
      top_without_key: await ask(window),
      top_wrong_key: await ask(window, 'f'.repeat(64)),
      top_with_key: await ask(window, window.__quilletBridgeKey),
      frame_key: typeof inner.__quilletBridgeKey,
      frame_without_key: await ask(inner),
    };
    console.log('[probe] answers ' + JSON.stringify(answers));
  });
})();`);
  const answers = JSON.parse((await app.waitFor(/\[probe\] answers (\{.*\})$/m))[1]);
  const refused = JSON.stringify({ error: "command refused: not called by the app's own page" });
  const { frame_without_key: fromFrame, ...rest } = answers;
  assert.deepEqual(rest, {
    top_without_key: refused,
    top_wrong_key: refused,
    top_with_key: '{"ok":63}',
    frame_key: 'undefined',
  });
  // A frame either has no channel at all or is refused.
  assert.ok(fromFrame === refused || fromFrame === 'no handler', JSON.stringify(fromFrame));
  assert.equal(await app.close(id), 0);
  running.delete(app);
});

test('closing the window runs the page\'s session summary and pending writes first', async () => {
  // A signed-in player on the in-memory remote store, three spins entered.
  const { app, id, home } = await start('closing', `(() => {
  window.__quilletMemoryRemote = {
    users: [{ uid: 'player-1', email: 'joueur@example.test', password: 'secret' }],
    signedIn: 'player-1',
  };
  const timer = setInterval(() => {
    const s = window.__quilletSession;
    if (!s || !document.querySelector('[data-testid=number-table]')) return;
    clearInterval(timer);
    for (const n of [17, 0, 32]) s.onNumber(n);
    const done = setInterval(() => {
      if (s.state.tour < 3) return;
      clearInterval(done);
      console.log('[probe] tour ' + s.state.tour);
    }, 50);
  }, 50);
})();`);
  await app.waitFor(/\[probe\] tour 3/);
  assert.doesNotMatch(app.output, /Session sauvegardée/);
  const started = Date.now();
  assert.equal(await app.close(id), 0);
  running.delete(app);
  const closing = app.output.slice(app.output.indexOf('[probe] tour 3'));
  // The summary reached the store (the line follows the awaited write), once.
  assert.match(closing, /\[Firebase\] Session saved to history/);
  assert.equal(closing.match(/\[SESSION\] ✅ Session sauvegardée \(app-close\)/g)?.length, 1, closing);
  assert.doesNotMatch(closing, /did not finish closing in time/);
  assert.ok(Date.now() - started < 4000 + 2000, 'the window went within its grace period');
  assert.ok(existsSync(placementFile(home)), 'the placement is still recorded');
});

test('a page that never finishes its closing work does not keep the window open', async () => {
  const { app, id, home } = await start('stuck', `(() => {
  // Whatever the page installs, its closing work never ends (a promise the
  // page keeps, as one waiting for a network answer would be).
  let resolveLater;
  window.__quilletClosingWork = new Promise((resolve) => (resolveLater = resolve));
  window.__quilletClosingDone = resolveLater;
  Object.defineProperty(window, '__quilletBeforeClose', {
    get: () => () => window.__quilletClosingWork,
    set() {},
    configurable: true,
  });
  addEventListener('load', () => console.log('[probe] closing work installed'));
})();`);
  await app.waitFor(/\[probe\] closing work installed/);
  assert.equal(await app.close(id), 0);
  running.delete(app);
  assert.match(app.output, /\[shell\] the page did not finish closing in time/);
  assert.ok(existsSync(placementFile(home)));
});
