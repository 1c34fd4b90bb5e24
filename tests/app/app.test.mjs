// The desktop app under Xvfb + openbox: start-up, the page's command
// channel, and the window placement kept across restarts.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, test } from 'node:test';

import { App, freshHome, outputDir, placementFile, until, x } from './harness.mjs';

const running = new Set();
after(() => running.forEach((app) => app.kill()));

async function start(home, env) {
  const app = new App(home, env);
  running.add(app);
  await app.waitFor(/\[Quillet\] bridge ok 63/);
  const id = await app.windowId();
  await app.settled(id);
  return { app, id };
}

async function stop({ app, id }) {
  const code = await app.close(id);
  running.delete(app);
  assert.equal(code, 0, app.output);
}

const COMPACT = /^\{"x":-?\d+,"y":-?\d+,"width":\d+,"height":\d+\}$/;

test('first start: centred 380x520, page answered by the bridge, placement written on close', async () => {
  const home = freshHome();
  const session = await start(home);
  const { inner } = session.app.geometry(session.id);
  assert.equal(inner.width, 380);
  assert.equal(inner.height, 520);
  const screen = x('xdpyinfo').match(/dimensions:\s+(\d+)x(\d+)/).slice(1).map(Number);
  assert.ok(Math.abs(inner.x + inner.width / 2 - screen[0] / 2) <= 40, `not centred: ${JSON.stringify(inner)}`);
  assert.ok(Math.abs(inner.y + inner.height / 2 - screen[1] / 2) <= 40, `not centred: ${JSON.stringify(inner)}`);
  x('import', '-window', 'root', join(outputDir, 'first-start.png'));
  // Every compiled-in file was accepted (style sheets need their bare MIME
  // type) and nothing was refused by the content security policy.
  assert.doesNotMatch(session.app.output, /CONSOLE (SECURITY )?ERROR/);
  assert.match(session.app.output, /\[Quillet\] bridge ok 63/);
  assert.equal(existsSync(placementFile(home)), false, 'moving or waiting must not write the file');
  await stop(session);
  const saved = readFileSync(placementFile(home), 'utf8');
  assert.match(saved, COMPACT);
});

test('placement is restored as the outer rectangle and survives restarts without growing', async () => {
  const home = freshHome();
  const file = placementFile(home);
  mkdirSync(dirname(file), { recursive: true });
  const wanted = '{"x":100,"y":60,"width":500,"height":640}';
  writeFileSync(file, wanted);
  for (let round = 0; round < 3; round++) {
    const session = await start(home);
    const { outer } = session.app.geometry(session.id);
    assert.deepEqual(outer, { x: 100, y: 60, width: 500, height: 640 }, `round ${round}`);
    await stop(session);
    assert.equal(readFileSync(file, 'utf8'), wanted, `round ${round}`);
  }
});

test('a moved window is recorded at close, and only then', async () => {
  const home = freshHome();
  const session = await start(home);
  const before = JSON.stringify(session.app.geometry(session.id));
  x('xdotool', 'windowmove', session.id, '200', '120');
  await until(() => JSON.stringify(session.app.geometry(session.id)) !== before, 'the window to move');
  await session.app.settled(session.id);
  const { outer } = session.app.geometry(session.id);
  assert.equal(existsSync(placementFile(home)), false);
  await stop(session);
  const saved = JSON.parse(readFileSync(placementFile(home), 'utf8'));
  assert.deepEqual(saved, outer);
});

test('an unusable placement file is ignored: the window opens centred at its configured size', async () => {
  for (const content of ['null', '{"x":1,"y":2,"width":-3,"height":4}', '{"x":1.5,"y":2,"width":300,"height":400}', '{"x":1,"y":2}']) {
    const home = freshHome();
    const file = placementFile(home);
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, content);
    const session = await start(home);
    const { inner } = session.app.geometry(session.id);
    assert.deepEqual([inner.width, inner.height], [380, 520], content);
    await stop(session);
    assert.match(readFileSync(file, 'utf8'), COMPACT, 'the close replaces the bad file');
  }
});

test('without a display the app fails with the shell error on stderr', async () => {
  const { spawnSync } = await import('node:child_process');
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const r = spawnSync(process.env.QUILLET_APP ?? join(import.meta.dirname, '../../build/bin/quillet'), [], {
    env,
    encoding: 'utf8',
    timeout: 20000,
  });
  assert.notEqual(r.status, 0);
  assert.match(r.stderr, /^error while running Quillet/m);
});
