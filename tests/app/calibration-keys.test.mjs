// Space and Escape pressed in another window reach the calibration screen as
// native events, and still reach that window; elsewhere nothing is observed.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { after, test } from 'node:test';

import { App, freshHome, sleep, until, x } from './harness.mjs';

const cleanup = [];
after(() => cleanup.forEach((fn) => fn()));

// An ordinary X client that prints the key presses it receives.
async function probeWindow() {
  const proc = spawn('xev', ['-name', 'quillet-key-probe', '-event', 'keyboard', '-geometry', '200x100+10+10'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let output = '';
  proc.stdout.on('data', (d) => (output += d));
  cleanup.push(() => proc.kill());
  let id = '';
  for (let i = 0; i < 100 && !id; i++) {
    try {
      id = x('xdotool', 'search', '--onlyvisible', '--name', '^quillet-key-probe$').split('\n')[0];
    } catch {
      await sleep(100);
    }
  }
  assert.ok(id, 'probe window did not appear');
  x('xdotool', 'windowactivate', '--sync', id);
  return {
    id,
    pressed: (keysym) => new RegExp(`KeyPress event[\\s\\S]*?keysym 0x[0-9a-f]+, ${keysym}\\)`).test(output),
    reset: () => (output = ''),
    stop: () => proc.kill(),
  };
}

async function startAt(path) {
  const app = new App(freshHome(), { QUILLET_START_PATH: path });
  cleanup.push(() => app.kill());
  await app.waitFor(/\[Quillet\] bridge ok 63/);
  await app.settled(await app.windowId());
  // The calibration screen watches the keys once it shows.
  if (path === '/calibration') await app.waitFor(/\[shell\] calibration keys watched/);
  return app;
}

test('on the calibration screen Space and Escape become calibration events without being taken', async () => {
  const app = await startAt('/calibration');
  const probe = await probeWindow();
  x('xdotool', 'key', 'space');
  await app.waitFor(/\[Quillet\] calibration event calibration-confirm/, 5000);
  await until(() => probe.pressed('space'), 'the focused window to receive Space');
  x('xdotool', 'key', 'Escape');
  await app.waitFor(/\[Quillet\] calibration event calibration-cancel/, 5000);
  await until(() => probe.pressed('Escape'), 'the focused window to receive Escape');
  const before = app.output.match(/calibration event/g).length;
  probe.reset();
  x('xdotool', 'key', 'a', 'Return', 'space');
  // Space after the others: once the page reports it, the others were seen.
  await until(() => (app.output.match(/calibration event/g) ?? []).length > before, 'the Space after the other keys');
  await until(() => probe.pressed('Return'), 'the focused window to receive the keys');
  assert.deepEqual(app.output.match(/calibration event \S+/g).slice(before), ['calibration event calibration-confirm'],
    'other keys are not reported');

  // Leaving the screen inside the page (client-side routing) stops the watch.
  const id = await app.windowId();
  const releases = (app.output.match(/calibration keys released/g) ?? []).length;
  x('xdotool', 'mousemove', '--window', id, '30', '26', 'click', '1');
  await until(() => (app.output.match(/calibration keys released/g) ?? []).length > releases, 'the watch to stop');
  x('xdotool', 'windowactivate', '--sync', x('xdotool', 'search', '--onlyvisible', '--name', '^quillet-key-probe$').split('\n')[0]);
  probe.reset();
  x('xdotool', 'key', 'space');
  await until(() => probe.pressed('space'), 'the focused window to receive Space');
  assert.equal(app.output.match(/calibration event/g).length, before + 1, 'no events once back on the main screen');
  probe.stop();
  app.kill();
});

test('on the main screen the keys are not observed', async () => {
  const app = await startAt('/');
  const probe = await probeWindow();
  x('xdotool', 'key', 'space', 'Escape');
  await until(() => probe.pressed('space') && probe.pressed('Escape'), 'the focused window to receive the keys');
  assert.doesNotMatch(app.output, /calibration event/);
  probe.stop();
  app.kill();
});

// The processes started by `pid`, at any depth, with their command names.
function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(entry), { ppid, name });
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (p) => {
    for (const [child, info] of parents) {
      if (info.ppid === p) {
        out.push({ pid: child, name: info.name });
        walk(child);
      }
    }
  };
  walk(pid);
  return out;
}

test('once the page is gone, keys pressed elsewhere are no longer watched or passed on', async () => {
  const app = await startAt('/calibration');
  await app.waitFor(/\[shell\] calibration keys watched/, 5000);
  const probe = await probeWindow();
  x('xdotool', 'key', 'space');
  await app.waitFor(/\[shell\] calibration key calibration-confirm/, 5000);
  const count = (pattern) => (app.output.match(pattern) ?? []).length;
  const passedOn = () => count(/\[shell\] calibration key /g);
  const watched = () => count(/\[shell\] calibration keys watched/g);
  const before = passedOn();
  const watchedBefore = watched();

  // The web process ends (as in a crash) while the calibration screen shows.
  const web = descendants(app.proc.pid).filter((p) => /WebKitWebProces/.test(p.name));
  assert.ok(web.length > 0, 'no web process found');
  for (const p of web) process.kill(p.pid, 'SIGKILL');
  await app.waitFor(/\[shell\] calibration keys released/, 5000);

  x('xdotool', 'windowactivate', '--sync', probe.id);
  probe.reset();
  x('xdotool', 'key', 'space', 'Escape');
  await until(() => probe.pressed('space') && probe.pressed('Escape'), 'the focused window to receive the keys');
  assert.equal(passedOn(), before, 'no key passed on once the page is gone');
  assert.equal(watched(), watchedBefore, 'not watched again without a page');
  probe.stop();
  app.kill();
});
