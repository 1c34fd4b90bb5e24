// quillet-cli: invoke, batch and the loopback development server.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { request } from 'node:http';
import { dirname, join } from 'node:path';
import { after, test } from 'node:test';

import { appPath } from './harness.mjs';

const cli = process.env.QUILLET_CLI ?? join(dirname(appPath), 'quillet-cli');
const cleanup = [];
after(() => cleanup.forEach((fn) => fn()));

test('invoke prints the result on stdout or the error text on stderr', () => {
  const cases = [
    { args: ['invoke', 'get_bias_spins_needed', '{"currentSpins":37}'], status: 0, stdout: '63\n', stderr: '' },
    { args: ['invoke', 'get_cursor_position'], status: 0, stdout: /^\[-?\d+,-?\d+\]\n$/, stderr: '' },
    { args: ['invoke', 'MOVE_MOUSE', '{}'], status: 1, stdout: '', stderr: 'command MOVE_MOUSE not found\n' },
    { args: ['invoke', 'move_mouse', '{"x":12.5,"y":1}'], status: 1, stdout: '', stderr: /^invalid args `x` for command `move_mouse`: / },
    { args: ['invoke', 'run_walk_forward', '{}'], status: 1, stdout: '', stderr: 'command run_walk_forward missing required key history\n' },
    { args: ['invoke', 'get_bias_spins_needed', '-'], input: '{"currentSpins":250}', status: 0, stdout: '0\n', stderr: '' },
  ];
  for (const c of cases) {
    const r = spawnSync(cli, c.args, { input: c.input ?? '', encoding: 'utf8', env: { ...process.env, DISPLAY: '' } });
    assert.equal(r.status, c.status, c.args.join(' '));
    for (const stream of ['stdout', 'stderr']) {
      if (c[stream] instanceof RegExp) assert.match(r[stream], c[stream], c.args.join(' '));
      else assert.equal(r[stream], c[stream], c.args.join(' '));
    }
  }
});

test('batch answers exactly one line per request, in order, and survives malformed lines', () => {
  const input = [
    '{"cmd":"get_bias_spins_needed","args":{"currentSpins":5}}',
    'this is not json',
    '{"cmd":"nope","args":{}}',
    '{"cmd":"calculate_kelly_bet","args":{"capital":1000,"numbersPlayed":-3,"confidence":50,"chipValue":1,"safetyFactor":0.25}}',
    '[1,2,3]',
    '{"cmd":"get_bias_spins_needed","args":{"currentSpins":100}}',
  ].join('\n');
  const r = spawnSync(cli, ['batch'], { input, encoding: 'utf8' });
  assert.equal(r.status, 0);
  const lines = r.stdout.trimEnd().split('\n').map((l) => JSON.parse(l));
  assert.equal(lines.length, 6);
  assert.deepEqual(lines[0], { ok: 95 });
  assert.ok(lines[1].error);
  assert.deepEqual(lines[2], { error: 'command nope not found' });
  assert.match(lines[3].error, /^invalid args `numbersPlayed` for command `calculate_kelly_bet`: /);
  assert.ok(lines[4].error);
  assert.deepEqual(lines[5], { ok: 0 });
});

function send(port, { method = 'GET', path = '/', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, method, path, headers }, (res) => {
      let data = '';
      res.on('data', (d) => (data += d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }));
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

test('serve: loopback only, assets with the policy, same-origin JSON calls only', async () => {
  const server = spawn(cli, ['serve', '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  cleanup.push(() => server.kill());
  const port = await new Promise((resolve) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) resolve(Number(m[1]));
    });
  });
  const own = `http://127.0.0.1:${port}`;
  const call = (headers, body = '{"cmd":"get_bias_spins_needed","args":{"currentSpins":37}}') =>
    send(port, { method: 'POST', path: '/__invoke', headers, body });

  const page = await send(port, { path: '/settings' });
  assert.equal(page.status, 200);
  assert.match(page.body, /<html lang="fr"/);
  assert.match(page.headers['content-security-policy'], /^default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-/);
  assert.equal((await send(port, { path: '/nope' })).status, 404);
  assert.equal((await send(port, { path: '/../../etc/passwd' })).status, 404);

  const ok = await call({ Origin: own, 'Content-Type': 'application/json' });
  assert.deepEqual([ok.status, JSON.parse(ok.body)], [200, { ok: 63 }]);
  const failing = await call({ Origin: own, 'Content-Type': 'application/json' }, '{"cmd":"nope"}');
  assert.deepEqual(JSON.parse(failing.body), { error: 'command nope not found' });

  assert.equal((await call({ Origin: 'http://evil.example', 'Content-Type': 'application/json' })).status, 403);
  assert.equal((await call({ 'Content-Type': 'application/json' })).status, 403, 'no Origin');
  assert.equal((await call({ Origin: own, 'Content-Type': 'text/plain' })).status, 415);
  assert.equal((await call({ Origin: own, 'Content-Type': 'application/json', Host: `evil.example:${port}` })).status, 403);

  // Not reachable on other interfaces.
  const listening = spawnSync('ss', ['-ltnH', `sport = :${port}`], { encoding: 'utf8' });
  if (listening.status === 0) assert.match(listening.stdout, new RegExp(`127\\.0\\.0\\.1:${port}`));
});
