// The player's data is theirs alone: the app's folders and files, its own
// (placement, spin journal) and the web view's (local storage, caches), are
// readable by their owner only.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readdirSync, lstatSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';

import { App, freshHome, outputDir, sleep } from './harness.mjs';

const running = new Set();
after(() => running.forEach((app) => app.kill()));

function walk(dir) {
  const found = [];
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    const info = lstatSync(full);
    found.push({ path: full, info });
    if (info.isDirectory()) found.push(...walk(full));
  }
  return found;
}

async function until(condition, what, timeoutMs = 30000) {
  const start = Date.now();
  while (!condition()) {
    if (Date.now() - start > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

test('the data and cache folders and every file in them are for the owner only', async () => {
  const home = freshHome();
  const data = join(home, 'data');
  const cache = join(home, 'cache');
  // A folder an earlier version left open to others.
  mkdirSync(join(data, 'quillet'), { recursive: true });
  chmodSync(join(data, 'quillet'), 0o755);
  const script = join(outputDir, 'private-files.js');
  writeFileSync(script, `localStorage.setItem('quillet_private_probe', 'x'.repeat(1000));
console.log('[probe] stored');`);
  const app = new App(home, { XDG_DATA_HOME: data, XDG_CACHE_HOME: cache, QUILLET_TEST_SCRIPT: script });
  running.add(app);
  await app.waitFor(/\[probe\] stored/);
  const id = await app.windowId();
  // The web view writes its local storage some time after the page does.
  await until(() => walk(join(data, 'quillet')).some((f) => /localstorage/i.test(f.path)), 'the local storage file');
  assert.equal(await app.close(id), 0);
  running.delete(app);

  const found = [...walk(data), ...walk(cache)];
  for (const file of ['window_position.json', 'journal.sqlite3'])
    assert.ok(found.some((f) => f.path.endsWith(join('halvex', file))), `${file} was written`);
  const open = found
    .filter((f) => !f.info.isSymbolicLink() && (f.info.mode & 0o077) !== 0)
    .map((f) => `${(f.info.mode & 0o777).toString(8)} ${f.path.slice(home.length)}`);
  assert.deepEqual(open, []);
});
