// A casino lobby read from the screen through the real native commands and
// journal: the short run of ui/scripts/lobby-reading-bench.mjs (120 random
// results at twelve tables drawn in four fonts, arriving at random moments).
// No wrong number in any table's journal; nearly all entered. The times are
// the benchmark's (`make bench` runs 2,000 results and holds each round of
// the twelve tables to 1 s).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const app = process.env.QUILLET_APP ?? path.join(repo, 'build/bin/quillet');
const cli = path.join(path.dirname(app), 'quillet-cli');

test('120 results at 12 tables read from the screen: none wrong, at least 97 % entered', () => {
  const run = spawnSync(
    process.execPath,
    [
      path.join(repo, 'ui/scripts/lobby-reading-bench.mjs'),
      '--results', '120',
      '--cli', cli,
      '--min-share', '97',
      '--check-round', 'off'
    ],
    { cwd: path.join(repo, 'ui'), encoding: 'utf8', timeout: 300_000 }
  );
  process.stdout.write(run.stdout);
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.match(run.stdout, /wrong numbers entered: 0\n/);
});
