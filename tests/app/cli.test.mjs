// quillet-cli: invoke, batch and the loopback development server.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { request } from 'node:http';
import { connect } from 'node:net';
import { dirname, join } from 'node:path';
import { after, test } from 'node:test';

import { appPath, sleep } from './harness.mjs';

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

async function serve(...extra) {
  const server = spawn(cli, ['serve', '--port', '0', ...extra], { stdio: ['ignore', 'pipe', 'inherit'] });
  cleanup.push(() => server.kill());
  const [port, token] = await new Promise((resolve) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{32})\n/);
      if (m) resolve([Number(m[1]), m[2]]);
    });
  });
  return { server, port, token };
}

test('serve: loopback only, assets with the policy, same-origin JSON calls only', async () => {
  const { port, token } = await serve();
  const own = `http://127.0.0.1:${port}`;
  const call = (headers, body = '{"cmd":"get_bias_spins_needed","args":{"currentSpins":37}}') =>
    send(port, { method: 'POST', path: '/__invoke', headers: { 'X-Quillet-Token': token, ...headers }, body });

  const page = await send(port, { path: '/settings' });
  assert.equal(page.status, 200);
  assert.match(page.body, /<html lang="fr"/);
  const policy = page.headers['content-security-policy'];
  assert.match(policy, /^default-src 'self'; script-src 'self'( 'sha256-[A-Za-z0-9+/=]+')+; style-src /);
  // One hash for each inline script of the entry page, and no other.
  const inline = [...page.body.matchAll(/<script>[\s\S]*?<\/script>/g)].length;
  assert.equal(policy.match(/'sha256-[A-Za-z0-9+/=]+'/g).length, inline);
  assert.doesNotMatch(policy, /script-src[^;]*(unsafe-inline|https:)/, 'scripts only from the executable');
  for (const directive of ["object-src 'none'", "base-uri 'none'", "form-action 'none'", "frame-src 'none'",
    "frame-ancestors 'none'"])
    assert.ok(policy.includes(directive), directive);
  assert.equal(page.headers['x-frame-options'], 'DENY');
  // The build's deployment settings name no remote project: the page connects nowhere else.
  assert.match(policy, /(^|; )connect-src 'self'(;|$)/);
  assert.equal((await send(port, { path: '/nope' })).status, 404);
  assert.equal((await send(port, { path: '/../../etc/passwd' })).status, 404);

  const ok = await call({ Origin: own, 'Content-Type': 'application/json' });
  assert.deepEqual([ok.status, JSON.parse(ok.body)], [200, { ok: 63 }]);
  const failing = await call({ Origin: own, 'Content-Type': 'application/json' }, '{"cmd":"nope"}');
  assert.deepEqual(JSON.parse(failing.body), { error: 'command nope not found' });

  assert.equal((await call({ Origin: 'http://evil.example', 'Content-Type': 'application/json' })).status, 403);
  assert.equal((await call({ 'Content-Type': 'application/json' })).status, 403, 'no Origin');
  // The media type is compared whole; parameters may follow it.
  for (const [type, status] of [['text/plain', 415], ['application/jsonp', 415], ['application/json-seq', 415],
    ['application/json x', 415], ['application/json; charset=utf-8', 200], ['Application/JSON', 200]])
    assert.equal((await call({ Origin: own, 'Content-Type': type })).status, status, type);
  assert.equal((await call({ Origin: own, 'Content-Type': 'application/json', Host: `evil.example:${port}` })).status, 403);

  // Not reachable on other interfaces.
  const listening = spawnSync('ss', ['-ltnH', `sport = :${port}`], { encoding: 'utf8' });
  if (listening.status === 0) assert.match(listening.stdout, new RegExp(`127\\.0\\.0\\.1:${port}`));
});

test('serve: a call needs this run\'s token, so a forged Origin alone is not enough', async () => {
  const { port, token } = await serve();
  const body = '{"cmd":"get_bias_spins_needed","args":{"currentSpins":37}}';
  // Another local process can write any Origin header it likes.
  const forged = { Origin: `http://127.0.0.1:${port}`, 'Content-Type': 'application/json' };
  const cases = [
    { headers: forged, status: 403 },
    { headers: { ...forged, 'X-Quillet-Token': 'wrong' }, status: 403 },
    { headers: { ...forged, 'X-Quillet-Token': token.replace(/.$/, (c) => (c === '0' ? '1' : '0')) }, status: 403 },
    { headers: { ...forged, 'X-Quillet-Token': token }, status: 200 },
  ];
  for (const c of cases) {
    const r = await send(port, { method: 'POST', path: '/__invoke', headers: c.headers, body });
    assert.equal(r.status, c.status, JSON.stringify(c.headers));
  }
});

test('serve: pointer and window commands only with --allow-pointer', async () => {
  const calls = [
    ['move_mouse', { x: 5, y: 5 }],
    ['click_at_position', { x: 5, y: 5 }],
    ['get_cursor_position', {}],
    ['set_always_on_top', { value: true }],
  ];
  for (const flags of [[], ['--allow-pointer']]) {
    const { port, token } = await serve(...flags);
    const headers = { Origin: `http://127.0.0.1:${port}`, 'Content-Type': 'application/json', 'X-Quillet-Token': token };
    for (const [cmd, args] of calls) {
      const r = JSON.parse((await send(port, { method: 'POST', path: '/__invoke', headers, body: JSON.stringify({ cmd, args }) })).body);
      const refusal = `command ${cmd} is refused: the development server was started without --allow-pointer`;
      if (flags.length === 0) assert.deepEqual(r, { error: refusal });
      else assert.notDeepEqual(r, { error: refusal }, cmd);
    }
  }
});

test('serve: a large or cross-origin body is refused before it is read', async () => {
  const { port, token } = await serve();
  const big = Buffer.alloc(64 * 1024 * 1024, 0x20);
  for (const headers of [
    { Origin: 'http://evil.example', 'Content-Type': 'application/json' },
    { Origin: `http://127.0.0.1:${port}`, 'Content-Type': 'application/json', 'X-Quillet-Token': token },
  ]) {
    const r = await new Promise((resolve) => {
      const req = request(
        { host: '127.0.0.1', port, method: 'POST', path: '/__invoke', headers: { ...headers, 'Content-Length': big.length } },
        (res) => {
          res.resume();
          res.on('end', () => resolve(res.statusCode));
        },
      );
      req.on('error', () => resolve('closed'));
      req.end(big);
    });
    assert.ok(r === 403 || r === 413 || r === 'closed', `refused: ${r}`);
  }
});

// Streams a chunked body of `total` bytes on a raw connection for as long as
// the server reads it; resolves with what it answered and how much was sent.
function streamChunked(port, headers, total) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    const chunk = Buffer.alloc(1024 * 1024, 0x20);
    const framed = Buffer.concat([Buffer.from(`${chunk.length.toString(16)}\r\n`), chunk, Buffer.from('\r\n')]);
    let sent = 0;
    let answer = '';
    const pump = () => {
      while (sent < total && !socket.destroyed) {
        sent += chunk.length;
        if (sent >= total) socket.write(Buffer.concat([framed, Buffer.from('0\r\n\r\n')]));
        else if (!socket.write(framed)) return socket.once('drain', pump);
      }
    };
    socket.on('connect', () => {
      socket.write(`POST /__invoke HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
        Object.entries(headers).map(([k, v]) => `${k}: ${v}\r\n`).join('') + 'Transfer-Encoding: chunked\r\n\r\n');
      pump();
    });
    socket.on('data', (d) => (answer += d));
    socket.on('error', () => {});
    socket.on('close', () => resolve({ answer, sent }));
  });
}

test('serve: a chunked body is refused once it passes the size limit, not read to its end', async () => {
  const { port, token } = await serve();
  const headers = { Origin: `http://127.0.0.1:${port}`, 'Content-Type': 'application/json', 'X-Quillet-Token': token };
  const total = 256 * 1024 * 1024;
  const r = await streamChunked(port, headers, total);
  assert.ok(r.answer === '' || /^HTTP\/1\.1 413 /.test(r.answer), r.answer.slice(0, 200));
  assert.ok(r.sent < total, `the server read all ${r.sent} bytes`);
  // A chunked body within the limit is answered.
  const body = '{"cmd":"get_bias_spins_needed","args":{"currentSpins":37}}';
  const small = await trickle(port, [`POST /__invoke HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
    Object.entries(headers).map(([k, v]) => `${k}: ${v}\r\n`).join('') +
    `Transfer-Encoding: chunked\r\n\r\n${body.length.toString(16)}\r\n${body}\r\n0\r\n\r\n`], 0);
  assert.match(small.answer, /^HTTP\/1\.1 200 [^]*\{"ok":63\}$/);
});

// Sends `parts` one at a time, `gap` ms apart, on a raw connection; resolves
// with when and how the server ended it and what it answered.
function trickle(port, parts, gap, onConnect = () => {}) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.on('connect', onConnect);
    const started = Date.now();
    let answer = '';
    let timer;
    let next = 0;
    const sendNext = () => {
      if (next >= parts.length || socket.destroyed) return;
      socket.write(parts[next++], () => {});
      timer = setTimeout(sendNext, gap);
    };
    socket.on('connect', sendNext);
    socket.on('data', (d) => (answer += d));
    socket.on('error', () => {});
    socket.on('close', () => {
      clearTimeout(timer);
      resolve({ after: Date.now() - started, sent: next, answer });
    });
  });
}

test('serve: a client trickling its request is cut off at the deadline, a normal one is answered', async () => {
  const { port, token } = await serve();
  const body = '{"cmd":"get_bias_spins_needed","args":{"currentSpins":37}}';
  const head = (length) =>
    `POST /__invoke HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: http://127.0.0.1:${port}\r\n` +
    `Content-Type: application/json\r\nX-Quillet-Token: ${token}\r\nContent-Length: ${length}\r\n\r\n`;
  // One byte a second: each read is well within its own timeout, but the
  // request never arrives whole. Headers slowly, then a body slowly.
  const slowHeaders = [...head(body.length)];
  const slowBody = [head(body.length), ...body];
  const cut = await Promise.all([trickle(port, slowHeaders, 1000), trickle(port, slowBody, 1000)]);
  for (const [i, r] of cut.entries()) {
    assert.ok(r.after >= 4000 && r.after < 8000, `case ${i}: closed after ${r.after} ms`);
    assert.ok(r.sent < (i === 0 ? slowHeaders : slowBody).length, `case ${i}: cut off before the end`);
    assert.doesNotMatch(r.answer, /"ok"/, `case ${i}`);
  }
  // Whole at once, on a raw connection as on a browser's.
  const whole = await trickle(port, [head(Buffer.byteLength(body)) + body], 0);
  assert.match(whole.answer, /^HTTP\/1\.1 200 /);
  assert.match(whole.answer, /\{"ok":63\}$/);
  const r = await send(port, {
    method: 'POST',
    path: '/__invoke',
    headers: { Origin: `http://127.0.0.1:${port}`, 'Content-Type': 'application/json', 'X-Quillet-Token': token },
    body,
  });
  assert.deepEqual([r.status, JSON.parse(r.body)], [200, { ok: 63 }]);
});

test('serve: the deadline runs from the accept, so a crowd of slow clients delays a valid call by one deadline at most', async () => {
  const { port, token } = await serve();
  const body = '{"cmd":"get_bias_spins_needed","args":{"currentSpins":37}}';
  const head = `POST /__invoke HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: http://127.0.0.1:${port}\r\n` +
    `Content-Type: application/json\r\nX-Quillet-Token: ${token}\r\nContent-Length: ${body.length}\r\n\r\n`;
  // Far more slow clients than the server has workers, each trickling its
  // headers a byte a second: each holds a worker until its deadline.
  let connected = 0;
  const slow = Array.from({ length: 64 }, () => trickle(port, [...head], 1000, () => connected++));
  while (connected < slow.length) await sleep(10); // all queued before the valid call
  const started = Date.now();
  const valid = await trickle(port, [head + body], 0);
  const waited = Date.now() - started;
  assert.match(valid.answer, /\{"ok":63\}$/);
  // One deadline (5 s) and scheduling, not one per queued slow client.
  assert.ok(waited < 9000, `the valid call was answered after ${waited} ms`);
  const cut = await Promise.all(slow);
  for (const r of cut) assert.ok(r.after < 10000 && !/"ok"/.test(r.answer), `slow client closed after ${r.after} ms`);
});

test('batch: limits and repeated keys are refused with texts that say which', () => {
  const spins = (n) => `[${Array(n).fill(1).join(',')}]`;
  const config = (n) =>
    `{"history":${spins(n)},"initial_capital":100,"chip_value":1,"strategy":"voisins","martingale_type":"none","max_martingale":0,"use_kelly":false,"kelly_safety":0.5,"min_history_for_prediction":0}`;
  const cases = [
    ['{"cmd":"get_bias_spins_needed","cmd":"nope","args":{"currentSpins":5}}', { error: 'invalid request: duplicate field `cmd`' }],
    ['{"cmd":"get_bias_spins_needed","args":{"currentSpins":5,"currentSpins":6}}', { error: 'invalid args for command `get_bias_spins_needed`: duplicate field `currentSpins`' }],
    [`{"cmd":"calculate_all_stats","args":{"history":${spins(100001)}}}`, { error: 'invalid args `history` for command `calculate_all_stats`: too many spins: 100001, the limit is 100000' }],
    [`{"cmd":"run_monte_carlo","args":{"config":${config(10)},"simulations":0}}`, { error: 'invalid args `simulations` for command `run_monte_carlo`: 0 is outside the limits 1 to 100000' }],
    [`{"cmd":"run_monte_carlo","args":{"config":${config(10)},"simulations":1000000000}}`, { error: 'invalid args `simulations` for command `run_monte_carlo`: 1000000000 is outside the limits 1 to 100000' }],
    [`{"cmd":"run_walk_forward","args":{"history":${spins(20000)},"trainWindow":1,"testWindow":1,"stepSize":1}}`, { error: 'run_walk_forward would produce 19999 windows, the limit is 10000' }],
  ];
  // At the size limit exactly (the "\r" of a "\r\n" ending is not part of the line), and one byte over.
  const padded = (size) => {
    const head = '{"cmd":"get_bias_spins_needed","args":{"currentSpins":5,"pad":"';
    return `${head}${'a'.repeat(size - head.length - 3)}"}}`;
  };
  cases.push([`${padded(8388608)}\r`, { ok: 95 }]);
  cases.push([padded(8388609), { error: 'request too large: 8388609 bytes, the limit is 8388608 bytes' }]);
  const r = spawnSync(cli, ['batch'], { input: cases.map((c) => c[0]).join('\n'), encoding: 'utf8', maxBuffer: 1 << 26 });
  const lines = r.stdout.trimEnd().split('\n').map((l) => JSON.parse(l));
  assert.equal(lines.length, cases.length);
  cases.forEach(([, expected], i) => assert.deepEqual(lines[i], expected, cases[i][0].slice(0, 80)));
});

test('batch and invoke refuse input over the size limit as they read it, never holding it whole', async () => {
  // Under an address-space cap far below the input's length, a reader that
  // kept the whole line would run out of memory instead of answering.
  const capped = (...args) =>
    spawn('bash', ['-c', 'ulimit -v 524288 && exec "$0" "$@"', cli, ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  const run = async (child, parts) => {
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    const exited = new Promise((resolve) => child.on('close', (code) => resolve(code)));
    child.stdin.on('error', () => {});
    for (const part of parts) {
      if (child.stdin.destroyed) break; // it stopped reading (it failed)
      if (!child.stdin.write(part))
        await Promise.race([new Promise((resolve) => child.stdin.once('drain', resolve)), exited]);
    }
    child.stdin.end();
    return { status: await exited, stdout, stderr };
  };
  const block = Buffer.alloc(16 * 1024 * 1024, 0x61);
  const gigabyte = Array(64).fill(block);
  const batch = await run(capped('batch'),
    [...gigabyte, '\n{"cmd":"get_bias_spins_needed","args":{"currentSpins":5}}\n']);
  assert.equal(batch.status, 0, batch.stderr);
  assert.deepEqual(batch.stdout.trimEnd().split('\n').map((l) => JSON.parse(l)),
    [{ error: 'request too large: 1073741824 bytes, the limit is 8388608 bytes' }, { ok: 95 }]);
  const invoke = await run(capped('invoke', 'get_bias_spins_needed', '-'), gigabyte);
  assert.deepEqual([invoke.status, invoke.stdout, invoke.stderr],
    [1, '', 'request too large: 1073741824 bytes, the limit is 8388608 bytes\n']);
});
