// Results read from a drawn casino window by the page's reader through the
// real native commands: the short run of ui/scripts/screen-reading-bench.mjs
// (50 random results, single number and strip, four fonts, 14 to 48 px).
// No wrong number and no result twice; nearly all entered. The times are the
// benchmark's (`make bench` runs 2,000 results and holds each to 1 s).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const app = process.env.QUILLET_APP ?? path.join(repo, 'build/bin/quillet');
const cli = path.join(path.dirname(app), 'quillet-cli');

test('50 results read from the screen: none wrong, none twice, at least 96 % entered', () => {
  const run = spawnSync(
    process.execPath,
    [
      path.join(repo, 'ui/scripts/screen-reading-bench.mjs'),
      '--results', '50',
      '--block', '25',
      '--cli', cli,
      '--min-share', '96',
      '--check-latency', 'off'
    ],
    { cwd: path.join(repo, 'ui'), encoding: 'utf8', timeout: 300_000 }
  );
  process.stdout.write(run.stdout);
  assert.equal(run.status, 0, run.stdout + run.stderr);
  assert.match(run.stdout, /wrong numbers entered: 0\n/);
  assert.match(run.stdout, /results entered twice: 0\n/);
});
